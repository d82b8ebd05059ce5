// The program listing with a large program: MILLRUNE_BENCH_LINES lines
// (1,000,000 by default) of G-code.
//   - FirstScreen: the listing is given the row count and paints its first
//     screen (what opening a program costs the listing);
//   - JumpToLastLine: the focus goes to the last line, which scrolls it into
//     view, and the screen is painted again.
//   - HugeLineScroll: a program whose one line holds MILLRUNE_BENCH_LINE_MB
//     megabytes (100 by default) between short lines; each iteration scrolls
//     one row and repaints, the huge line in view (a row draws at most the
//     first thousand characters of its line, so this costs what a short
//     line costs).
// Nothing is built per row, so both stay flat as the program grows; the
// counter "rows" is the program's length, "painted" the rows on a screen.
// Runs on the offscreen platform unless another is asked for.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "bench_env.h"
#include "platform/NumText.h"
#include "ui/main/ProgramListing.h"

namespace {

constexpr int64_t DefaultLines = 1000000;
constexpr int64_t DefaultLineMb = 100;
constexpr int ListingWidth = 270;
constexpr int ListingHeight = 700;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "bench_listing";
    static char* argv[] = {name, nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

const std::vector<std::string>& Program()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        const int64_t count = BenchLines(DefaultLines);
        out.reserve(std::size_t(count));
        out.push_back("G21 G90 (bench program)");
        for (int64_t i = 1; i < count; ++i)
            out.push_back("N" + std::to_string(i) + " G01 X" + FormatFixed(double(i % 2000) * 0.1, 3) + " Y" +
                          FormatFixed(double(i % 977) * 0.2, 3) + " F1200");
        return out;
    }();
    return lines;
}

// Paints the listing once into an image, as the screen would.
void PaintOnce(TProgramListing& listing, QImage& target)
{
    QPainter painter(&target);
    listing.render(&painter);
}

void FirstScreen(benchmark::State& state)
{
    App();
    const std::vector<std::string>& lines = Program();
    TProgramListing listing(lines);
    listing.resize(ListingWidth, ListingHeight);
    QImage target(ListingWidth, ListingHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        listing.ResetRows(0);
        listing.ResetRows(int(lines.size()));
        PaintOnce(listing, target);
    }
    state.counters["rows"] = double(lines.size());
    state.counters["painted"] = listing.VisibleRowCount();
}
BENCHMARK(FirstScreen)->Unit(benchmark::kMillisecond);

void JumpToLastLine(benchmark::State& state)
{
    App();
    const std::vector<std::string>& lines = Program();
    TProgramListing listing(lines);
    listing.resize(ListingWidth, ListingHeight);
    listing.ResetRows(int(lines.size()));
    QImage target(ListingWidth, ListingHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        listing.SetFocusedRow(0);
        listing.SetFocusedRow(int(lines.size()) - 1);
        PaintOnce(listing, target);
    }
    state.counters["rows"] = double(lines.size());
    state.counters["top"] = listing.TopRow();
}
BENCHMARK(JumpToLastLine)->Unit(benchmark::kMillisecond);

int64_t BenchLineBytes() { return EnvNumber("MILLRUNE_BENCH_LINE_MB", DefaultLineMb) * 1000000; }

void HugeLineScroll(benchmark::State& state)
{
    App();
    // One chained line of G1 words, as a broken converter might write.
    std::string huge;
    const auto bytes = std::size_t(BenchLineBytes());
    huge.reserve(bytes + 8);
    while (huge.size() < bytes)
        huge += "G1X1Y2 ";
    std::vector<std::string> lines(40, "G1 X1 Y2 F300");
    lines[20] = std::move(huge);
    TProgramListing listing(lines);
    listing.resize(ListingWidth, ListingHeight);
    listing.ResetRows(int(lines.size()));
    QImage target(ListingWidth, ListingHeight, QImage::Format_ARGB32_Premultiplied);
    int row = 0;
    for (auto _ : state) {
        // Between the first row and the huge line, so it stays in view.
        listing.SetFocusedRow(row);
        row = (row + 1) % 20;
        PaintOnce(listing, target);
    }
    state.counters["line_bytes"] = double(lines[20].size());
}
BENCHMARK(HugeLineScroll)->Unit(benchmark::kMillisecond);

}  // namespace
