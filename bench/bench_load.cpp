// Load and tick-walk benchmark of the G-code interpreter.
//
// Generates a realistic program of MILLRUNE_BENCH_LINES lines (1,000,000 by
// default): short straight moves as CAM output writes them (0.05 to 1.5 mm,
// mostly X/Y, a Z step now and then, feed changes), an arc every few dozen
// lines and a drilling cycle every thousand. It measures
//   - ParseCompile: parse and compile (Load without the estimate);
//   - Load: the whole Load including the estimate (check off, as macros load);
//   - LoadChecked: Load with the tick check (as the main window reloads);
//   - Estimate/0 and /1: the plan and the estimate, without and with the check;
//   - EstimateAlone/0 and /1: the run-time estimate by itself on the planned
//     program, and on the picture converter's laser raster of the same size
//     (a travel move, "M04", one burn and "M05" for every four lines: the
//     estimate counts the packets, flushes and spindle switches of each);
//   - WalkTicks: the run's tick walk, its callback packing ticks as the runner does;
//   - WalkStops: the tick walk of a zigzag whose every move comes to rest, on
//     the bench board and at one tick a 30 ms packet;
//   - WalkVertices: the tool-path view's vertex walk (target: under 0.3 s);
//   - StartStepRangeCheck: the walk Start makes for moves out of step range.
// Counters: lines per second, ticks per second, the heap the loaded program
// holds per source line (mallinfo2), the heap growth during the walk (the
// walk keeps one bounded tick buffer), and the process's peak resident size.
//
// Targets on one core: parse+compile >= 1,000,000 lines/s; whole Load >=
// 300,000 lines/s; at most 200 bytes per source line plus a bounded tick
// buffer. LoadCheckedHugeSlowMove: G1 X1000000 F0 with the tick check, well
// under a second.
//
// The bounds of a load: LoadWild loads programs that ask for much work from
// a few lines (circles of 1 km radius, deep peck drilling, a million tiny
// circles, four million tiny arcs) as the main window does, and shows
// whether each loaded, how much of the work budget its compile took and the
// line a refusal names; LoadEarlyRefusal times the refusal, while it
// compiles, of a ten-million-line program whose tick check could never fit
// the budget; CheckTicks times the tick check
// alone (TGCodeProgram::CheckTicks) of the 19 circles and of the
// million-line program; CheckRecordLength shows that the check's time per
// record does not grow with the record's length (0.1 mm to 10 m).
//
// The read of a program file (ReadProgramFileLines, the first phase of the
// main window's load): ReadCancel times how long a read goes on once its
// stop is asked (from another thread, as the window's Cancel asks it) in a
// file of MILLRUNE_BENCH_READ_MB megabytes (292 by default) of the program
// above; ReadPeak reads a file of that size made of 1000-character comment
// lines, as UTF-8 (/0) and with one code-page-1252 byte on its first line
// (/1), in a child process of its own, and shows the growth of its peak
// resident size against the file and the lines' measure (the budget's).

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_env.h"
#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"
#include "platform/MessageLog.h"
#include "platform/NumText.h"
#include "platform/Text.h"
#include "platform/ProgramMemory.h"
#include "platform/TextFile.h"
#include "tools/ImageEngrave.h"

namespace {

constexpr int64_t DefaultLines = 1000000;
constexpr int ArcEvery = 37;  // an arc every few dozen lines
constexpr int CycleEvery = 1000;  // a short drilling pattern every thousand lines
constexpr int FeedChangeEvery = 50;
constexpr int ZStepEvery = 200;

// A typical board: 20 ticks in a 10 ms packet, up to 254 steps per tick.
class TBenchMachine : public TInterpreterMachine
{
public:
    int GetDeviceTicksPerPacket() override { return TicksPerPacket; }
    int GetDeviceMaxStepsPerTick() override { return MaxStepsPerTick; }
    double GetDevicePacketPeriod() override { return PacketMs; }
    int GetDevicePacketPeriodCeil() override { return PacketMs; }

    int TicksPerPacket = 20;
    int MaxStepsPerTick = 254;
    int PacketMs = 10;
};

std::string Coord(char axis, double value) { return std::string(1, axis) + FormatFixed(value, 4); }

std::vector<std::string> MakeProgram(int64_t count)
{
    std::mt19937 random(1234567);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count));
    lines.push_back("(bench program)");
    lines.push_back("G21 G90 G17");
    lines.push_back("G0 Z5");
    lines.push_back("G0 X0 Y0");
    lines.push_back("M3 S12000");
    lines.push_back("G1 Z-0.5 F300");
    double x = 0.0;
    double y = 0.0;
    double z = -0.5;
    double heading = 0.0;
    int64_t n = 0;
    while (static_cast<int64_t>(lines.size()) < count) {
        ++n;
        // Keep the tool path inside a 200 mm square.
        heading += (unit(random) - 0.5) * 0.6;
        if (x > 100 || x < -100 || y > 100 || y < -100)
            heading = std::atan2(-y, -x);
        const double length = 0.05 + 1.45 * unit(random) * unit(random);
        if (n % CycleEvery == 0 && static_cast<int64_t>(lines.size()) + 6 < count) {
            lines.push_back("G0 Z2");
            lines.push_back("G81 " + Coord('X', x) + " " + Coord('Y', y) + " Z-3 R1 F150");
            lines.push_back(Coord('X', x + 5));
            lines.push_back(Coord('X', x + 10));
            lines.push_back("G80");
            lines.push_back("G1 " + Coord('Z', z) + " F300");
            continue;
        }
        if (n % ArcEvery == 0) {
            // A fillet: a quarter of a circle of radius 0.5 to 3 mm, turning left.
            const double r = 0.5 + 2.5 * unit(random);
            const double cx = x - r * std::sin(heading);
            const double cy = y + r * std::cos(heading);
            const double i = cx - x;
            const double j = cy - y;
            heading += 1.5707963267948966;
            x = cx + r * std::sin(heading);
            y = cy - r * std::cos(heading);
            lines.push_back("G3 " + Coord('X', x) + " " + Coord('Y', y) + " " + Coord('I', i) + " " + Coord('J', j));
            continue;
        }
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        std::string line = "G1 " + Coord('X', x) + " " + Coord('Y', y);
        if (n % ZStepEvery == 0) {
            z = -0.2 - 2.0 * unit(random);
            line += " " + Coord('Z', z);
        }
        if (n % FeedChangeEvery == 0)
            line += " F" + std::to_string(600 + static_cast<int>(unit(random) * 900));
        lines.push_back(line);
    }
    lines.push_back("G0 Z5");
    lines.push_back("M5");
    lines.push_back("M30");
    return lines;
}

const std::vector<std::string>& Program()
{
    static const std::vector<std::string> lines = MakeProgram(BenchLines(DefaultLines));
    return lines;
}

// Bytes allocated: from the heap and (large blocks) mapped on their own.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double PeakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

struct TBenchSetUp
{
    TBenchSetUp()
    {
        RestoreDefaultSettings();
        SetInterpreterMachine(&Machine);
    }
    ~TBenchSetUp() { SetInterpreterMachine(nullptr); }
    TBenchMachine Machine;
};

// The benchmark program parsed and compiled once; held: the heap it keeps.
std::unique_ptr<TGCodeProgram> CompiledProgram(size_t* held = nullptr)
{
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = Program();
    const TDevicePosition origin{};
    const size_t before = HeapInUse();
    program->ParseAndCompile(&program->Lines, &origin, true);
    if (held != nullptr)
        *held = HeapInUse() - before;
    return program;
}

void SetLineCounters(benchmark::State& state, size_t heapHeld)
{
    const double lines = static_cast<double>(Program().size());
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["heap B/line"] = static_cast<double>(heapHeld) / lines;
    state.counters["peak RSS MB"] = PeakResidentBytes() / 1048576.0;
}

// Runs one Load flavour per iteration on a fresh program object; the
// program's construction and destruction are not timed.
template <typename TLoad>
void MeasureLoad(benchmark::State& state, TLoad load)
{
    TBenchSetUp setUp;
    const std::vector<std::string>& lines = Program();
    const TDevicePosition origin{};
    size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<TGCodeProgram>();
        program->Lines = lines;
        const size_t before = HeapInUse();
        state.ResumeTiming();
        load(*program, origin);
        state.PauseTiming();
        held = HeapInUse() - before;
        program.reset();
        state.ResumeTiming();
    }
    SetLineCounters(state, held);
}

void BM_ParseCompile(benchmark::State& state)
{
    MeasureLoad(state, [](TGCodeProgram& program, const TDevicePosition& origin) {
        program.ParseAndCompile(&program.Lines, &origin, true);
    });
}

void BM_Load(benchmark::State& state)
{
    MeasureLoad(state, [](TGCodeProgram& program, const TDevicePosition& origin) {
        benchmark::DoNotOptimize(program.Load(&program.Lines, &origin, true, false));
    });
}

void BM_LoadChecked(benchmark::State& state)
{
    MeasureLoad(state, [](TGCodeProgram& program, const TDevicePosition& origin) {
        benchmark::DoNotOptimize(program.Load(&program.Lines, &origin, true, true));
    });
}

// Load's phases after compiling, on a compiled program: the plan and the
// estimate, and with the tick check that makes and sums every tick.
void BM_Estimate(benchmark::State& state)
{
    TBenchSetUp setUp;
    auto program = CompiledProgram();
    const bool check = state.range(0) != 0;
    for (auto _ : state) {
        program->PlanSpeeds();
        int64_t ms = program->EstimateTotalTime();
        if (check && !program->CheckTicks())
            ms = 0;
        benchmark::DoNotOptimize(ms);
    }
    SetLineCounters(state, 0);
    state.counters.erase("heap B/line");
}

// The picture converter's program for a striped picture with as many lines
// as the benchmark program: rows of dashes, one burn for every four lines.
std::vector<std::string> LaserRasterProgram(size_t lines)
{
    const int columns = 200;
    const int rows = std::max(1, static_cast<int>(lines / (4 * (columns / 8))));
    std::vector<uint8_t> mask(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column)
            mask[static_cast<size_t>(row) * columns + static_cast<size_t>(column)] = (column + row) / 4 % 2 == 0;
    TEngraveParams params;
    params.Spot = 0.1;
    std::vector<std::string> program;
    std::string error;
    if (!GenerateImageGCode(mask, columns, rows, params, program, error))
        program.clear();
    return program;
}

void BM_EstimateAlone(benchmark::State& state)
{
    TBenchSetUp setUp;
    std::unique_ptr<TGCodeProgram> program;
    if (state.range(0) == 0) {
        program = CompiledProgram();
    } else {
        program = std::make_unique<TGCodeProgram>();
        program->Lines = LaserRasterProgram(Program().size());
        const TDevicePosition origin{};
        program->ParseAndCompile(&program->Lines, &origin, true);
    }
    program->PlanSpeeds();
    for (auto _ : state)
        benchmark::DoNotOptimize(program->EstimateTotalTime());
    const double lines = static_cast<double>(program->Lines.size());
    state.counters["lines/s"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["estimate s"] = static_cast<double>(program->EstimateTotalTime()) / 1000.0;
}

// What the runner's callback does with the ticks, without the board: copy
// them into a packet buffer of 20 ticks.
struct TPacker
{
    TStepTick Buffer[20];
    int Fill = 0;
    int64_t Ticks = 0;
    int64_t Packets = 0;
    size_t HeapBase = 0;
    size_t HeapPeak = 0;

    bool Pack(const TTickList& ticks)
    {
        auto& packer = *this;
        for (const TStepTick& tick : ticks.Ticks) {
            packer.Buffer[packer.Fill++] = tick;
            if (packer.Fill == 20) {
                benchmark::DoNotOptimize(packer.Buffer);
                packer.Fill = 0;
                // Heap growth is sampled once every 4096 packets.
                if ((++packer.Packets & 4095) == 0)
                    packer.HeapPeak = std::max(packer.HeapPeak, HeapInUse() - packer.HeapBase);
            }
        }
        packer.Ticks += ticks.Count();
        return true;
    }
};

void BM_WalkTicks(benchmark::State& state)
{
    TBenchSetUp setUp;
    size_t held = 0;
    auto program = CompiledProgram(&held);
    TPacker packer;
    for (auto _ : state) {
        packer = TPacker{};
        packer.HeapBase = HeapInUse();
        benchmark::DoNotOptimize(program->WalkTicks([&packer](uint32_t, const TGCodeLine&, const TTickList& ticks, bool,
                                                              TTickWalk&) { return packer.Pack(ticks); },
                                                    -1, false));
    }
    SetLineCounters(state, held);
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(packer.Ticks), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["walk heap growth KB"] = static_cast<double>(packer.HeapPeak) / 1024.0;
}

// The tick walk of a program whose every move comes to rest (a zigzag of
// short feeds, each turning back): every record settles its last ticks
// together. Arg 0: the bench board (20 ticks a 10 ms packet); n > 0: one
// tick a packet of n ms, 480 steps a tick, where a move lasts few ticks.
void BM_WalkStops(benchmark::State& state)
{
    TBenchSetUp setUp;
    if (state.range(0) > 0) {
        setUp.Machine.TicksPerPacket = 1;
        setUp.Machine.PacketMs = static_cast<int>(state.range(0));
        setUp.Machine.MaxStepsPerTick = 480;
    }
    std::mt19937 random(7654321);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = {"G21 G90 G1 F1200"};
    double x = 0.0;
    for (int64_t i = 0; i < BenchLines(DefaultLines) / 10; ++i) {
        x = (i % 2 == 0 ? 1.0 : -1.0) * (0.1 + unit(random) * 2.0);
        program->Lines.push_back("G1 " + Coord('X', x) + " " + Coord('Y', unit(random) * 0.5));
    }
    const TDevicePosition origin{};
    program->ParseAndCompile(&program->Lines, &origin, true);
    TPacker packer;
    for (auto _ : state) {
        packer = TPacker{};
        benchmark::DoNotOptimize(program->WalkTicks([&packer](uint32_t, const TGCodeLine&, const TTickList& ticks, bool,
                                                              TTickWalk&) { return packer.Pack(ticks); },
                                                    -1, false));
    }
    const double moves = static_cast<double>(program->Lines.size() - 1);
    state.counters["moves/s"] = benchmark::Counter(moves, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ticks/s"] =
        benchmark::Counter(static_cast<double>(packer.Ticks), benchmark::Counter::kIsIterationInvariantRate);
}

// The vertex walk of the tool-path view over the loaded program.

void BM_WalkVertices(benchmark::State& state)
{
    TBenchSetUp setUp;
    auto program = CompiledProgram();
    int64_t vertices = 0;
    for (auto _ : state) {
        vertices = 0;
        program->WalkVertices(
            [&vertices](int32_t, const TGCodeBlock& target) {
                ++vertices;
                benchmark::DoNotOptimize(target.Coord[0]);
            },
            -1);
    }
    SetLineCounters(state, 0);
    state.counters.erase("heap B/line");
    state.counters["vertices"] = static_cast<double>(vertices);
}

// G1 X1000000 F0 crawls at 0.001 step per tick for 320 billion ticks: its
// Load with the tick check makes only the ramps and the ends of the cruise
// (target: well under a second).
void BM_LoadCheckedHugeSlowMove(benchmark::State& state)
{
    TBenchSetUp setUp;
    const TDevicePosition origin{};
    for (auto _ : state) {
        TGCodeProgram program;
        program.Lines = {"G1 X1000000 F0"};
        benchmark::DoNotOptimize(program.Load(&program.Lines, &origin, true, true));
    }
}

// One line of chained moves of 100 bytes per program line (100 MB for the
// million-line program): Load refuses it once the expansion budget is spent,
// while it parses (targets: under 5 s and under 1 GB of peak resident size;
// run each on its own, --benchmark_filter=ChainedLine/0, for the peak). The
// argument picks the move: 0 "G1X1", 1 "G1X1Y2", 2 "G1 X1 Y2 " (with spaces).
void BM_LoadChainedLine(benchmark::State& state)
{
    TBenchSetUp setUp;
    const TDevicePosition origin{};
    constexpr const char* Moves[] = {"G1X1", "G1X1Y2", "G1 X1 Y2 "};
    const std::string move = Moves[state.range(0)];
    std::string line;
    const int64_t bytes = BenchLines(DefaultLines) * 100;
    line.reserve(static_cast<size_t>(bytes));
    while (static_cast<int64_t>(line.size() + move.size()) <= bytes)
        line += move;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<TGCodeProgram>();
        program->Lines = {line};
        state.ResumeTiming();
        program->Load(&program->Lines, &origin, true, false);
        refused = program->LineCount() == 0;
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    state.counters["line MB"] = static_cast<double>(line.size()) / 1048576.0;
    state.counters["refused"] = refused ? 1.0 : 0.0;
    state.counters["peak RSS MB"] = PeakResidentBytes() / 1048576.0;
}

// The benchmark program five times over (5,000,000 lines by default, with
// an arc every few dozen lines): it loads within the expansion budget.
void BM_LoadFiveFold(benchmark::State& state)
{
    TBenchSetUp setUp;
    const TDevicePosition origin{};
    const std::vector<std::string> lines = MakeProgram(BenchLines(DefaultLines) * 5);
    int32_t records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto program = std::make_unique<TGCodeProgram>();
        program->Lines = lines;
        state.ResumeTiming();
        program->Load(&program->Lines, &origin, true, false);
        records = program->LineCount();
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["loaded"] = records > 0 ? 1.0 : 0.0;
    state.counters["peak RSS MB"] = PeakResidentBytes() / 1048576.0;
}

// Programs from the wild and from an attacker, each a few lines that ask
// for much work, loaded as the main window loads (with the tick check):
//   0: 19 full circles of 1 km radius (426 bytes; 100,000 chords each);
//   1: 300 holes of a drilling cycle with 10,000 pecks each (G83);
//   2: 1,000,000 circles of 0.1 mm radius (9 chords each; refused by the
//      tick check at the work budget);
//   3: 1,000 full circles of 1 km radius (refused at the work budget);
//   4: 4,000,000 quarter circles of 1 um radius (one chord each: refused
//      at the expansions' byte budget, with the line where it runs out).
// Counters: whether the program loaded, its records (chords and moves
// included), the work its parse and compile took as a share of the
// budget, the line a refusal names (0: none) and the peak resident size.
// Below the full size (MILLRUNE_BENCH_LINES under 1,000,000, as CI runs it)
// each program is cut to a few of its circles or holes.
std::vector<std::string> WildProgram(int64_t kind)
{
    const bool full = BenchLines(DefaultLines) >= DefaultLines;
    std::vector<std::string> lines;
    switch (kind) {
    case 0:
        lines.assign(full ? 19 : 1, "G2 X0 Y0 I1000000 J0");
        lines.insert(lines.begin(), "G1 X0 Y0 F1500");
        break;
    case 1:
        lines = {"G0 Z5", "G83 X0 Y0 Z-100 R0 Q0.01 F300"};
        for (int hole = 1; hole < (full ? 300 : 3); ++hole)
            lines.push_back("X" + std::to_string(hole));
        break;
    case 2:
        lines.assign(full ? 1000001 : 20001, "G2 X0.1 Y0 I-0.1 J0");
        lines[0] = "G1 X0.1 Y0 F1500";
        break;
    case 3: lines.assign(full ? 1000 : 2, "G2 X0 Y0 I1000000 J0"); break;
    default:
        // There and back: a quarter clockwise, a quarter counter-clockwise.
        for (int64_t arc = 0; arc < (full ? 4000000 : 20000); ++arc)
            lines.push_back(arc % 2 == 0 ? "G2 X0.001 Y0.001 I0.001 J0" : "G3 X0 Y0 I0 J-0.001");
        break;
    }
    return lines;
}

// The line a refusal in the log names ("Line 123: ..."); 0 when none does.
int64_t RefusedLine()
{
    std::vector<TLogEntry> entries;
    MainLogQueue().Drain(entries, LogCapacity);
    int64_t line = 0;
    for (const TLogEntry& entry : entries) {
        const std::string text = Utf16ToUtf8(entry.text, LogTextUnits);
        if (entry.kind == lkError && text.starts_with("Line ") && text.ends_with("not loaded"))
            line = std::atoll(text.c_str() + 5);
    }
    return line;
}

int64_t RecordsOf(const TGCodeProgram& program)
{
    int64_t records = program.LineCount();
    for (int32_t i = 0; i < program.LineCount(); ++i)
        if (const TGCodeProgram* sub = program.SubProgramAt(i))
            records += RecordsOf(*sub) - 1;
    return records;
}

// A program of the lines, not yet loaded, with the log emptied of what the
// last load wrote.
std::unique_ptr<TGCodeProgram> Unloaded(const std::vector<std::string>& lines)
{
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = lines;
    MainLogQueue().Clear();
    return program;
}

void BM_LoadWild(benchmark::State& state)
{
    TBenchSetUp setUp;
    const TDevicePosition origin{};
    const std::vector<std::string> lines = WildProgram(state.range(0));
    int64_t records = 0;
    int64_t workLeft = 0;
    int64_t refusedAt = 0;
    MainLogQueue().SetOpen(true);
    for (auto _ : state) {
        state.PauseTiming();
        auto program = Unloaded(lines);
        state.ResumeTiming();
        program->Load(&program->Lines, &origin, true, true);
        state.PauseTiming();
        records = RecordsOf(*program);
        workLeft = program->WorkLeft;
        refusedAt = RefusedLine();
        program.reset();
        state.ResumeTiming();
    }
    state.counters["loaded"] = records > 0 ? 1.0 : 0.0;
    state.counters["records"] = static_cast<double>(records);
    state.counters["compile work %"] =
        records > 0 ? 100.0 * static_cast<double>(MaxLoadWork - workLeft) / static_cast<double>(MaxLoadWork) : 0.0;
    state.counters["refused at line"] = static_cast<double>(refusedAt);
    state.counters["peak RSS MB"] = PeakResidentBytes() / 1048576.0;
}

// Ten times the benchmark's length (10,000,000 lines by default) of 1 mm
// moves with a half circle of 1.5 mm radius (47 chords) every 40 lines,
// loaded as the main window loads it (with the tick check). Its compile
// would take 92% of the work budget; the ticks its check is certain to make
// take it past the budget, so it is refused while it compiles, before it
// is shown, instead of by the check after the plan and the estimate.
// Counters: the line the refusal names, whether the compiled program had
// records when Load said it was compiled (shown: 0 for a refusal while
// compiling), and the peak resident size.
void BM_LoadEarlyRefusal(benchmark::State& state)
{
    TBenchSetUp setUp;
    const int64_t count = BenchLines(DefaultLines) * 10;
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(count));
    lines.push_back("G1 X0 Y0 F1500");
    bool right = false;  // the moves run at X 0 or at X 3
    while (static_cast<int64_t>(lines.size()) < count) {
        if (lines.size() % 40 == 0) {
            lines.push_back(right ? "G2 X0 Y0 I-1.5 J0" : "G2 X3 Y0 I1.5 J0");
            right = !right;
            continue;
        }
        lines.push_back(std::string(right ? "G1 X3" : "G1 X0") + (lines.size() % 2 == 0 ? " Y1" : " Y0"));
    }
    lines.push_back(right ? "G1 X3 Y0" : "G1 X0 Y0");
    const TDevicePosition origin{};
    int64_t refusedAt = 0;
    int32_t shown = 0;
    MainLogQueue().SetOpen(true);
    for (auto _ : state) {
        state.PauseTiming();
        auto program = Unloaded(lines);
        TGCodeProgram& loading = *program;
        state.ResumeTiming();
        program->Load(&program->Lines, &origin, true, true, [&] { shown = loading.LineCount(); });
        state.PauseTiming();
        program->DropRefused();
        refusedAt = RefusedLine();
        program.reset();
        state.ResumeTiming();
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["refused at line"] = static_cast<double>(refusedAt);
    state.counters["shown"] = shown > 0 ? 1.0 : 0.0;
    state.counters["peak RSS MB"] = PeakResidentBytes() / 1048576.0;
}

// What Start adds before a run: the walk of every move with the offsets in
// force for targets and moves beyond the step range
// (TGCodeProgram::StepRangeRefusal), on the benchmark program.
void BM_StartStepRangeCheck(benchmark::State& state)
{
    TBenchSetUp setUp;
    auto program = CompiledProgram();
    bool clear = true;
    for (auto _ : state)
        clear = program->StepRangeRefusal().empty() && clear;
    SetLineCounters(state, 0);
    state.counters["clear"] = clear ? 1.0 : 0.0;
}

// The tick check alone (TGCodeProgram::CheckTicks) of the 19 circles, and of
// the million-line program.
void BM_CheckTicks(benchmark::State& state)
{
    TBenchSetUp setUp;
    std::unique_ptr<TGCodeProgram> program;
    if (state.range(0) == 0) {
        program = std::make_unique<TGCodeProgram>();
        program->Lines = WildProgram(0);
        const TDevicePosition origin{};
        program->Load(&program->Lines, &origin, true, false);
    } else {
        program = CompiledProgram();
        program->PlanSpeeds();
    }
    const int64_t records = RecordsOf(*program);
    bool passed = true;
    for (auto _ : state)
        passed = program->CheckTicks() && passed;
    state.counters["records"] = static_cast<double>(records);
    state.counters["ns/record"] =
        benchmark::Counter(static_cast<double>(records) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["passed"] = passed ? 1.0 : 0.0;
}

// The tick check's cost per record over the record's length (argument:
// tenths of a mm): 2,000 moves of that length back and forth at 1500 mm/min,
// each from rest to rest (second argument 0), or the 100,000 chords of a
// full circle, of that length each, flowing at speed (1; the chords of an
// arc are 0.1 mm long up to 100,000 of them, longer beyond; chords of 1 m
// would make a circle beyond the reach of 320 pulses per mm). The time per
// record stays the same from 0.1 mm to 10 m.
void BM_CheckRecordLength(benchmark::State& state)
{
    TBenchSetUp setUp;
    const double length = static_cast<double>(state.range(0)) / 10.0;
    const bool chords = state.range(1) != 0;
    std::vector<std::string> lines{"G1 X0 Y0 F1500"};
    if (chords) {
        const double radius = 100000.0 * length / (2.0 * 3.141592653589793);
        lines.push_back("G2 X0 Y0 I" + FormatFixed(radius, 4) + " J0");
    } else {
        for (int move = 0; move < 1000; ++move) {
            lines.push_back("G1 X" + FormatFixed(length, 4));
            lines.push_back("G1 X0");
        }
    }
    TGCodeProgram program;
    program.Lines = lines;
    const TDevicePosition origin{};
    program.Load(&program.Lines, &origin, true, false);
    const int64_t records = RecordsOf(program);
    for (auto _ : state)
        benchmark::DoNotOptimize(program.CheckTicks());
    state.counters["mm"] = length;
    state.counters["records"] = static_cast<double>(records);
    state.counters["ns/record"] =
        benchmark::Counter(static_cast<double>(records) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---- the read of a program file ----

int64_t ReadBenchBytes() { return EnvNumber("MILLRUNE_BENCH_READ_MB", 292) << 20; }

// A file of about `bytes` bytes in the temporary folder, made once per name:
// the benchmark program's lines over and over, or long comment lines.
std::string BenchReadFile(const char* name, bool comments, bool codePage)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("millrune_bench_" + std::to_string(::getpid()) + "_" + name);
    if (std::filesystem::exists(path))
        return path.string();
    std::ofstream file(path, std::ios::binary);
    const int64_t bytes = ReadBenchBytes();
    int64_t written = 0;
    const std::string comment = "(" + std::string(998, 'c') + ")\n";
    if (codePage)
        file << "(Fr\xE4sen)\n";
    while (written < bytes) {
        if (comments) {
            file << comment;
            written += int64_t(comment.size());
            continue;
        }
        for (const std::string& line : Program()) {
            file << line << '\n';
            written += int64_t(line.size()) + 1;
        }
    }
    return path.string();
}

struct TRemoveReadFiles
{
    ~TRemoveReadFiles()
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ignored))
            if (entry.path().filename().string().rfind("millrune_bench_" + std::to_string(::getpid()) + "_", 0) == 0)
                std::filesystem::remove(entry.path(), ignored);
    }
} RemoveReadFiles;

// The stop is asked once the read is under way (its first piece read, at a
// moment that varies with each iteration); the time is from the asking to
// the read's return.
void BM_ReadCancel(benchmark::State& state)
{
    const std::string path = BenchReadFile("cancel.nc", false, false);
    std::mt19937 random(7);
    double worst = 0.0;
    for (auto _ : state) {
        std::atomic<int> looks{0};
        std::atomic<bool> stop{false};
        std::vector<std::string> lines;
        std::string error;
        std::thread reader([&] {
            ReadProgramFileLines(path, lines, error, ProgramMemoryBudget(), "G-code", [&] {
                looks.fetch_add(1);
                return stop.load();
            });
        });
        while (looks.load() < 2)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        const auto asked = std::chrono::steady_clock::now();
        stop.store(true);
        reader.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst ms"] = worst * 1000.0;
    state.counters["file MB"] = double(ReadBenchBytes()) / 1048576.0;
}

// Resident bytes now (Linux: pages of /proc/self/statm).
double ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

void BM_ReadPeak(benchmark::State& state)
{
    const bool codePage = state.range(0) == 1;
    const std::string path = BenchReadFile(codePage ? "peak1252.nc" : "peak.nc", true, codePage);
    double figures[3] = {};  // peak growth, lines' measure, seconds
    for (auto _ : state) {
        int channel[2];
        if (::pipe(channel) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(channel[0]);
            const double before = ResidentBytes();
            const auto start = std::chrono::steady_clock::now();
            std::vector<std::string> lines;
            std::string error;
            const bool read = ReadProgramFileLines(path, lines, error);
            double out[3] = {PeakResidentBytes() - before, 0.0,
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
            int64_t text = 0;
            for (const std::string& line : lines)
                text += int64_t(line.size());
            out[1] = read ? double(ProgramMemoryBytes(int64_t(lines.size()), text)) : -1.0;
            [[maybe_unused]] const auto written = ::write(channel[1], out, sizeof out);
            ::_exit(read ? 0 : 1);
        }
        ::close(channel[1]);
        const auto got = ::read(channel[0], figures, sizeof figures);
        ::close(channel[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (got != sizeof figures || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the read failed");
            return;
        }
        state.SetIterationTime(figures[2]);
    }
    state.counters["file MB"] = double(std::filesystem::file_size(path)) / 1048576.0;
    state.counters["lines' measure MB"] = figures[1] / 1048576.0;
    state.counters["peak RSS growth MB"] = figures[0] / 1048576.0;
}

BENCHMARK(BM_LoadWild)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_CheckTicks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckRecordLength)
    ->ArgsProduct({{1, 10, 100, 1000, 10000, 100000}, {0}})
    ->ArgsProduct({{1, 10, 100, 1000}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LoadCheckedHugeSlowMove)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadChainedLine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LoadFiveFold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_LoadEarlyRefusal)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ParseCompile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadChecked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Estimate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EstimateAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkTicks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkStops)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkVertices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartStepRangeCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCancel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ReadPeak)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
