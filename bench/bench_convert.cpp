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
//   - HpglHandOver and PictureHandOver (with the windows' library): a whole
//     conversion in the HPGL dialog (a drawing that gives
//     MILLRUNE_BENCH_HANDOVER_LINES lines, 2,000,000 by default) and in the
//     picture dialog (a checkerboard grid that gives about as many), on the
//     offscreen platform, while a timer on the window's thread notes how
//     long the thread went without handling its events. The counter
//     "silent_ms" is the longest such silence, from the start of the
//     conversion until the program is in the caller's list: the conversion
//     runs on the worker, so this is what the end of the conversion (the
//     hand-over of the lines) costs the window.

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
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QString>
#include <QTimer>

#include "tools/gui/EngravePictures.h"
#include "tools/gui/HpglDialog.h"
#include "tools/gui/ImageGCodeDialog.h"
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

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_convert";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct TSilence
{
    double LongestMs = 0;  // the longest time without an event handled
    double AfterFullMs = 0;  // from the progress bar shown full to the lines in the caller's list
};

// How long the window's thread goes without handling its events while
// work() runs on it (work itself handles them while it waits for its
// worker): a timer due every millisecond notes each gap, and the time from
// its last tick to the end of work() is the last gap. Also the time from the
// dialog's progress shown full to the end of work(): the end of the
// conversion, where Cancel can do nothing.
template <class TDialog>
TSilence Silence(TDialog& dialog, const std::function<void()>& work)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0, full = -1;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    const QMetaObject::Connection shown = QObject::connect(&dialog, &TDialog::ProgressShown, [&](double share) {
        if (share >= 1.0 && full < 0)
            full = clock.nsecsElapsed();
    });
    clock.start();
    ticker.start();
    work();
    const qint64 end = clock.nsecsElapsed();
    ticker.stop();
    QObject::disconnect(shown);
    return {double(std::max(longest, end - last)) / 1e6, full < 0 ? -1.0 : double(end - full) / 1e6};
}

// The program's line count; the program itself goes with the caller, as
// the main window's does, untimed.
double HandedOver(benchmark::State& state, std::vector<std::string>& target)
{
    const double lines = double(target.size());
    state.PauseTiming();
    std::vector<std::string>().swap(target);
    state.ResumeTiming();
    return lines;
}

void CountHandOver(benchmark::State& state, double lines, const TSilence& silence)
{
    state.counters["lines"] = lines;
    state.counters["silent_ms"] = silence.LongestMs;
    state.counters["after_full_ms"] = silence.AfterFullMs;
}

// A drawing whose one PD list gives a feed move per pair: lines lines in all.
const std::string& HandOverDrawing()
{
    static const TTemporaryFile file("_handover.plt");
    static const bool written = [] {
        const int64_t lines = EnvNumber("MILLRUNE_BENCH_HANDOVER_LINES", 2'000'000);
        std::ofstream out(file.Path, std::ios::binary);
        out << "IN;PU0,0;PD";
        for (int64_t index = 0; index < lines; ++index)
            out << (index % 4000) << ',' << (index / 4000 % 4000) << (index + 1 < lines ? ",\n" : ";PU;\n");
        return true;
    }();
    (void)written;
    return file.Path;
}

void HpglHandOver(benchmark::State& state)
{
    App();
    const QString drawing = QString::fromStdString(HandOverDrawing());
    double lines = 0;
    TSilence silence;
    for (auto _ : state) {
        TFormHPGLGCode dialog;
        dialog.CheckBoxUseSpindle->setChecked(false);
        std::vector<std::string> target;
        dialog.FileName = drawing;
        dialog.Target = &target;
        bool converted = false;
        silence = Silence(dialog, [&] { converted = dialog.Convert(); });
        if (!converted) {
            state.SkipWithError("the drawing was not converted");
            return;
        }
        lines = HandedOver(state, target);
    }
    CountHandOver(state, lines, silence);
}
BENCHMARK(HpglHandOver)->Unit(benchmark::kMillisecond)->Iterations(1);

void PictureHandOver(benchmark::State& state)
{
    App();
    // A checkerboard of a gray the default interval engraves and white: every
    // engraved spot a run of its own, four lines each.
    const int side = std::max(2, int(std::sqrt(double(EnvNumber("MILLRUNE_BENCH_HANDOVER_LINES", 2'000'000)) / 2)));
    const TTemporaryFile file("_handover.png");
    {
        QImage picture(side, side, QImage::Format_RGB32);
        ForEachPixel(picture, 0, side,
                     [](int x, int y, QRgb) { return (x + y) % 2 == 0 ? qRgb(50, 50, 50) : qRgb(255, 255, 255); });
        if (!picture.save(QString::fromStdString(file.Path), "PNG")) {
            state.SkipWithError("the picture could not be written");
            return;
        }
    }
    double lines = 0;
    TSilence silence;
    for (auto _ : state) {
        TFormImageGCode dialog;
        if (!dialog.LoadImagePicture(QString::fromStdString(file.Path))) {
            state.SkipWithError("the picture could not be read");
            return;
        }
        // One spot a pixel: the grid is the picture.
        dialog.EditLaserDiameter->setText(QStringLiteral("0.1"));
        dialog.EditImgWidth->setText(QString::number(side * 0.1));
        emit dialog.EditImgWidth->editingFinished();
        std::vector<std::string> target;
        bool generated = false;
        silence = Silence(dialog, [&] { generated = dialog.GenerateImageGCode(target); });
        if (!generated) {
            state.SkipWithError("the picture gave no program");
            return;
        }
        lines = HandedOver(state, target);
    }
    CountHandOver(state, lines, silence);
}
BENCHMARK(PictureHandOver)->Unit(benchmark::kMillisecond)->Iterations(1);

#endif

}  // namespace
