// The converters with large inputs:
//   - HpglDrawing: a drawing of MILLRUNE_BENCH_HPGL_MB megabytes (100 by
//     default) of short strokes written without ";" between instructions,
//     read from a file and converted with the bound on converted lines in
//     force; the counters say the input's size and the lines it gave (or 0
//     when the bound refused it);
//   - HpglCancelled: the same drawing, cancelled at its first progress
//     report (what Cancel costs the operator);
//   - Picture: an engraving program from a checkerboard mask of
//     MILLRUNE_BENCH_SPOTS spots (4,000,000 by default; every engraved spot
//     a run of its own, the worst case for the program's length).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/HpglConvert.h"
#include "tools/ImageEngrave.h"

namespace {

int64_t EnvNumber(const char* name, int64_t otherwise)
{
    if (const char* text = std::getenv(name)) {
        const long long value = std::atoll(text);
        if (value > 0)
            return value;
    }
    return otherwise;
}

// Writes the drawing once per process and returns its path.
const std::string& DrawingFile()
{
    static const std::string path = [] {
        const int64_t bytes = EnvNumber("MILLRUNE_BENCH_HPGL_MB", 100) * 1000 * 1000;
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("millrune_bench_" + std::to_string(::getpid()) + ".plt");
        std::ofstream out(file, std::ios::binary);
        out << "IN;SP1;\n";
        int64_t written = 8;
        for (int64_t row = 0; written < bytes; ++row) {
            std::string line;
            for (int column = 0; column < 400; column += 4)
                line += "PU" + std::to_string(column) + " " + std::to_string(row % 40000) + "PD" +
                    std::to_string(column + 3) + " " + std::to_string(row % 40000);
            line += '\n';
            out << line;
            written += int64_t(line.size());
        }
        return file.string();
    }();
    // The drawing goes when the process ends.
    static const struct TRemover
    {
        ~TRemover() { std::filesystem::remove(path); }
    } remover;
    return path;
}

THPGLSet PlainSet()
{
    THPGLSet set;
    set.UseSpindle = 0;
    return set;
}

void HpglDrawing(benchmark::State& state)
{
    const std::string& file = DrawingFile();
    const auto bytes = double(std::filesystem::file_size(file));
    double lines = 0;
    for (auto _ : state) {
        std::vector<std::string> out;
        std::string error;
        ConvertHPGL(file, PlainSet(), out, error);
        lines = double(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB"] = bytes / 1e6;
    state.counters["lines"] = lines;
}
BENCHMARK(HpglDrawing)->Unit(benchmark::kMillisecond)->Iterations(1);

void HpglCancelled(benchmark::State& state)
{
    const std::string& file = DrawingFile();
    for (auto _ : state) {
        std::vector<std::string> out;
        std::string error;
        TConvertOptions options;
        options.Progress = [](double) { return false; };
        ConvertHPGL(file, PlainSet(), out, error, options);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(HpglCancelled)->Unit(benchmark::kMillisecond)->Iterations(1);

void Picture(benchmark::State& state)
{
    const int side = int(std::sqrt(double(EnvNumber("MILLRUNE_BENCH_SPOTS", 4'000'000))));
    std::vector<uint8_t> mask(std::size_t(side) * std::size_t(side));
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            mask[std::size_t(row) * std::size_t(side) + std::size_t(column)] = (row + column) % 2;
    double lines = 0;
    for (auto _ : state) {
        std::vector<std::string> out;
        std::string error;
        GenerateImageGCode(mask, side, side, {}, out, error);
        lines = double(out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["spots"] = double(mask.size());
    state.counters["lines"] = lines;
}
BENCHMARK(Picture)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
