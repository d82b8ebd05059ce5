// How soon a load stops once it is cancelled (TLoadCancel), the figure
// behind the main window's Cancel and its quit during a load.
//
// A program of MILLRUNE_BENCH_LINES lines (10,000,000 by default: short
// straight moves with an arc every few dozen lines) is loaded with the tick
// check on a thread of its own, as the main window loads; the flag is raised
//   - CancelDuringParse: one second into the load (the parse is under way);
//   - CancelDuringPlan: 200 ms into the plan pass (parse and compile done).
// Counters: StopMs, from the raise to Load's return (the load's last line
// or record and the freeing of its blocks and records); FreeMs, freeing the
// cancelled program's lines after that (the window's worker does it before
// it ends). Targets: each well under a second, so that the window shows the
// program before within 1 s of Cancel and a quit during a load ends within
// 2 s.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_env.h"
#include "config/Settings.h"
#include "gcode/GCodeProgram.h"

namespace {

using TClockType = std::chrono::steady_clock;

constexpr int64_t DefaultLines = 10000000;
constexpr int ArcEvery = 37;

// Rows of 1 mm steps along X, 1 mm apart; every ArcEvery-th step is a half
// circle of radius 0.5 mm.
std::vector<std::string> MakeProgram(int64_t count)
{
    constexpr int64_t RowSteps = 1000;
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count));
    lines.push_back("G21 G90 G17 G1 Z-0.5 F900");
    for (int64_t n = 1; static_cast<int64_t>(lines.size()) < count; ++n) {
        const std::string x = std::to_string(n % RowSteps);
        const std::string y = std::to_string(n / RowSteps % 1000);
        if (n % RowSteps == 0)
            lines.push_back("G1 X0 Y" + y);
        else if (n % ArcEvery == 0)
            lines.push_back("G2 X" + x + " Y" + y + " I0.5 J0");
        else
            lines.push_back("G1 X" + x + " Y" + y);
    }
    return lines;
}

double MsSince(TClockType::time_point start)
{
    return std::chrono::duration<double, std::milli>(TClockType::now() - start).count();
}

// Loads the lines on a thread and raises the flag when `raiseAt` says so
// (it runs on this thread and returns once it is time); reports StopMs and FreeMs.
template <typename TRaiseAt>
void MeasureCancel(benchmark::State& state, TRaiseAt raiseAt)
{
    RestoreDefaultSettings();
    const TDevicePosition origin{};
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<TGCodeProgram>();
        program->Lines = MakeProgram(BenchLines(DefaultLines));
        TLoadCancel cancel;
        std::promise<void> compiled;
        std::future<void> compiledFuture = compiled.get_future();
        state.ResumeTiming();

        const TClockType::time_point start = TClockType::now();
        std::thread loader([&] {
            const TLoadCancel::TScope scope(cancel);
            program->Load(&program->Lines, &origin, true, true, [&] { compiled.set_value(); });
        });
        raiseAt(start, compiledFuture);
        const TClockType::time_point raised = TClockType::now();
        cancel.Request();
        loader.join();
        const double stopMs = MsSince(raised);
        const TClockType::time_point freeing = TClockType::now();
        const bool stopped = program->LineCount() == 0;
        program.reset();
        const double freeMs = MsSince(freeing);

        state.counters["StopMs"] = stopMs;
        state.counters["FreeMs"] = freeMs;
        if (!stopped)
            state.SkipWithError("the load ended before the flag was raised");
    }
}

void BM_CancelDuringParse(benchmark::State& state)
{
    MeasureCancel(state, [](TClockType::time_point start, std::future<void>&) {
        std::this_thread::sleep_until(start + std::chrono::seconds(1));
    });
}

void BM_CancelDuringPlan(benchmark::State& state)
{
    MeasureCancel(state, [](TClockType::time_point, std::future<void>& compiled) {
        compiled.wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
}

}  // namespace

BENCHMARK(BM_CancelDuringParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CancelDuringPlan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
