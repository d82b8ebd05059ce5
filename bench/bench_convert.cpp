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
//     a run of its own, the worst case for the program's length);
//   - ShortLinesRefused: the program-file reader with a file of
//     MILLRUNE_BENCH_FILE_MB megabytes (1024 by default) of "G0 X1" lines,
//     refused by the memory bound once the lines read show it (the counter
//     "refused" is 1) rather than after reading and splitting the whole file;
//     its lines fill the first 124 MiB, the rest is a hole, which the reader
//     never reaches;
//   - PictureRead and PictureScale (with the windows' library): reading a
//     PNG of MILLRUNE_BENCH_PICTURE_SIDE pixels square (10000 by default) as
//     the picture dialog's worker reads it, and scaling it onto a grid of
//     4000 x 4000 spots; the window stays live meanwhile, these are the
//     seconds its progress bar runs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_env.h"
#include "platform/TextFile.h"
#include "tools/HpglConvert.h"
#include "tools/ImageEngrave.h"

#ifdef MILLRUNE_BENCH_PICTURES
#include <QImage>
#include <QString>

#include "tools/gui/EngravePictures.h"
#endif

namespace {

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

// A temporary file, removed when the process ends.
struct TTemporaryFile
{
    explicit TTemporaryFile(const char* suffix)
        : Path((std::filesystem::temp_directory_path() / ("millrune_bench_" + std::to_string(::getpid()) + suffix))
                   .string())
    {}
    ~TTemporaryFile() { std::filesystem::remove(Path); }
    std::string Path;
};

const std::string& ShortLinesFile()
{
    static const TTemporaryFile file("_short.nc");
    static const bool written = [] {
        const int64_t bytes = EnvNumber("MILLRUNE_BENCH_FILE_MB", 1024) << 20;
        const int64_t lines = std::min<int64_t>(bytes, int64_t{124} << 20);
        std::string block;
        for (int index = 0; index < 65536; ++index)
            block += "G0 X1\n";
        std::ofstream out(file.Path, std::ios::binary);
        for (int64_t done = 0; done < lines; done += int64_t(block.size()))
            out.write(block.data(), std::streamsize(std::min<int64_t>(int64_t(block.size()), lines - done)));
        out.close();
        std::filesystem::resize_file(file.Path, std::uintmax_t(bytes));
        return true;
    }();
    (void)written;
    return file.Path;
}

void ShortLinesRefused(benchmark::State& state)
{
    const std::string& path = ShortLinesFile();
    double refused = 0;
    for (auto _ : state) {
        std::vector<std::string> lines;
        std::string error;
        refused = ReadProgramFileLines(path, lines, error) ? 0 : 1;
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["refused"] = refused;
    state.counters["MB"] = double(std::filesystem::file_size(path)) / double(1 << 20);
}
BENCHMARK(ShortLinesRefused)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef MILLRUNE_BENCH_PICTURES

// A PNG of side x side pixels: smooth bands with fine detail, which
// compresses as photographs do rather than as noise or a flat area.
const QString& PictureFile()
{
    static const TTemporaryFile file("_picture.png");
    static const bool written = [] {
        const int side = int(EnvNumber("MILLRUNE_BENCH_PICTURE_SIDE", 10000));
        QImage picture(side, side, QImage::Format_RGB32);
        ForEachPixel(picture, 0, side,
                     [](int x, int y, QRgb) { return qRgb((x / 7) & 255, (y / 5) & 255, (x ^ y) & 255); });
        return picture.save(QString::fromStdString(file.Path), "PNG");
    }();
    static const QString path = written ? QString::fromStdString(file.Path) : QString();
    return path;
}

void PictureRead(benchmark::State& state)
{
    const QString& path = PictureFile();
    double pixels = 0;
    for (auto _ : state) {
        QImage source;
        if (ReadSourcePicture(path, "png", source, [](double) { return true; }) != TPictureRead::Read) {
            state.SkipWithError("the picture could not be read");
            return;
        }
        pixels = double(source.width()) * double(source.height());
    }
    state.counters["pixels"] = pixels;
}
BENCHMARK(PictureRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void PictureScale(benchmark::State& state)
{
    QImage source;
    if (ReadSourcePicture(PictureFile(), "png", source, nullptr) != TPictureRead::Read) {
        state.SkipWithError("the picture could not be read");
        return;
    }
    const int side = std::min(4000, source.width());
    for (auto _ : state) {
        const QImage work = MakeWorkPicture(source, side, side, [](double) { return true; });
        benchmark::DoNotOptimize(work.constBits());
    }
    state.counters["spots"] = double(side) * double(side);
}
BENCHMARK(PictureScale)->Unit(benchmark::kMillisecond)->Iterations(1);

#endif

}  // namespace
