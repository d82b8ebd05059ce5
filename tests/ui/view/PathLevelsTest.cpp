// The path's levels of detail: every level keeps the path within its
// tolerance (each dropped vertex lies within it of the segment drawn in its
// place), keeps the colours (a drawn segment stands only for segments of its
// own colour), shrinks to at most PathLevelShrink of the level before, and is chosen
// by the zoom; and the highlight's segments of one program line.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "ui/view/PathLevels.h"

namespace {

const TRgba Cyan{0, 255, 255, 255};
const TRgba Orange{255, 140, 0, 255};
const TRgba Yellow{255, 255, 0, 255};

double Distance(const TSceneVertex& p, const TSceneVertex& a, const TSceneVertex& b)
{
    const double ab[3] = {double(b.X) - a.X, double(b.Y) - a.Y, double(b.Z) - a.Z};
    const double ap[3] = {double(p.X) - a.X, double(p.Y) - a.Y, double(p.Z) - a.Z};
    const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    double t = len2 > 0.0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i)
        d2 += (ap[i] - t * ab[i]) * (ap[i] - t * ab[i]);
    return std::sqrt(d2);
}

// A helix of 0.1 mm chords (radius 20 mm, 0.5 mm down per turn), the colour
// turning orange below Z -2.
std::vector<TSceneVertex> Helix(int count)
{
    std::vector<TSceneVertex> strip;
    const double step = std::atan(0.1 / 20.0);
    for (int i = 0; i < count; ++i) {
        const double a = i * step;
        const float z = static_cast<float>(-0.5 * a / (2 * std::numbers::pi));
        strip.push_back(
            {static_cast<float>(20 * std::cos(a)), static_cast<float>(20 * std::sin(a)), z, z < -2.0f ? Orange : Cyan});
    }
    return strip;
}

// A wandering cut of short moves inside a 100 mm square, yellow now and then.
std::vector<TSceneVertex> Walk(int count)
{
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<TSceneVertex> strip;
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;
    for (int i = 0; i < count; ++i) {
        heading += (unit(random) - 0.5) * 0.6;
        if (std::fabs(x) > 50 || std::fabs(y) > 50)
            heading = std::atan2(-y, -x);
        const double length = 0.05 + 1.45 * unit(random) * unit(random);
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        strip.push_back({static_cast<float>(x), static_cast<float>(y), -1.0f, (i / 700) % 5 == 4 ? Yellow : Cyan});
    }
    return strip;
}

// A straight line of evenly spaced vertices.
std::vector<TSceneVertex> Line(int count)
{
    std::vector<TSceneVertex> strip;
    for (int i = 0; i < count; ++i)
        strip.push_back({0.01f * i, 0.005f * i, 0.0f, Cyan});
    return strip;
}

struct TStripCase
{
    const char* Name;
    std::vector<TSceneVertex> (*Make)(int);
    int Count;
    size_t MinLevels;  // levels (the whole strip included) it must get
};

class PathLevelsTest : public ::testing::TestWithParam<TStripCase>
{};

TEST_P(PathLevelsTest, EveryLevelStaysWithinItsToleranceAndKeepsTheColours)
{
    const std::vector<TSceneVertex> strip = GetParam().Make(GetParam().Count);
    const std::vector<TPathLevel> levels = BuildPathLevels(strip);
    ASSERT_GE(levels.size(), GetParam().MinLevels);
    EXPECT_EQ(levels[0].VertexCount, strip.size());
    EXPECT_EQ(levels[0].Tolerance, 0.0);
    EXPECT_TRUE(levels[0].Indices.empty());
    for (size_t l = 1; l < levels.size(); ++l) {
        const TPathLevel& level = levels[l];
        SCOPED_TRACE("level " + std::to_string(l) + ", tolerance " + std::to_string(level.Tolerance));
        EXPECT_GT(level.Tolerance, levels[l - 1].Tolerance);
        EXPECT_EQ(level.VertexCount, level.Indices.size());
        EXPECT_LE(static_cast<double>(level.VertexCount), PathLevelShrink * levels[l - 1].VertexCount);
        ASSERT_GE(level.Indices.size(), 2u);
        EXPECT_EQ(level.Indices.front(), 0u);
        EXPECT_EQ(level.Indices.back(), strip.size() - 1);
        double worst = 0.0;
        int colourFaults = 0;
        for (size_t k = 1; k < level.Indices.size(); ++k) {
            const uint32_t a = level.Indices[k - 1];
            const uint32_t b = level.Indices[k];
            ASSERT_LT(a, b);
            for (uint32_t i = a + 1; i < b; ++i)
                worst = std::max(worst, Distance(strip[i], strip[a], strip[b]));
            // Flat shading colours a segment by its end: every segment the
            // drawn one stands for must have that colour.
            for (uint32_t i = a + 1; i <= b; ++i)
                colourFaults += strip[i].Color == strip[b].Color ? 0 : 1;
        }
        EXPECT_LE(worst, level.Tolerance * (1.0 + 1e-5) + 1e-5);
        EXPECT_EQ(colourFaults, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Strips, PathLevelsTest,
                         ::testing::Values(TStripCase{"helix", Helix, 30000, 3}, TStripCase{"walk", Walk, 30000, 4},
                                           TStripCase{"line", Line, 5000, 2}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(PathLevels, StraightLineCollapsesToItsFixedVertices)
{
    const std::vector<TPathLevel> levels = BuildPathLevels(Line(5000));
    ASSERT_EQ(levels.size(), 2u);
    // The ends and every 1024th vertex (1024 .. 4096).
    EXPECT_EQ(levels[1].Indices, (std::vector<uint32_t>{0, 1024, 2048, 3072, 4096, 4999}));
}

TEST(PathLevels, PathsOfTwoVerticesOrLessHaveTheWholeStripOnly)
{
    for (const int count : {0, 1, 2}) {
        const std::vector<TPathLevel> levels = BuildPathLevels(Walk(count));
        ASSERT_EQ(levels.size(), 1u) << count;
        EXPECT_EQ(levels[0].VertexCount, static_cast<size_t>(count));
    }
}

TEST(PathLevels, MillimetresPerPixel)
{
    struct TCase
    {
        float Scale;
        int Width, Height;
        double Want;
    };
    for (const TCase& c : {
             TCase{1.0f, 800, 600, 110.0 / 600},  // the shorter side spans -10 .. 100
             TCase{1.0f, 600, 800, 110.0 / 600}, TCase{2.0f, 800, 600, 55.0 / 600}, TCase{0.5f, 400, 400, 220.0 / 400},
             TCase{1.0f, 0, 0, 110.0},  // no area: one pixel, no division by zero
         })
        EXPECT_NEAR(MillimetresPerPixel(-10.0f, 100.0f, c.Scale, c.Width, c.Height), c.Want, 1e-9)
            << c.Scale << " " << c.Width << "x" << c.Height;
}

TEST(PathLevels, LevelChoice)
{
    std::vector<TPathLevel> levels(4);
    levels[0] = {0.0, {}, 1000000};
    levels[1] = {0.02, {}, 400000};
    levels[2] = {0.08, {}, 90000};
    levels[3] = {0.32, {}, 20000};
    struct TCase
    {
        double MaxTolerance;
        size_t Budget;
        size_t Exact, Moving;
    };
    for (const TCase& c : {
             TCase{0.01, 100000, 0, 2},  // zoomed in: every vertex at rest; a drag takes the first level within budget
             TCase{0.02, 100000, 1, 2},  // a tolerance equal to the limit is taken
             TCase{0.1, 100000, 2, 2},  // the exact level is within the budget
             TCase{5.0, 100000, 3, 3},  // far out: the coarsest
             TCase{0.01, 10000, 0, 3},  // nothing within the budget: the coarsest there is
         }) {
        EXPECT_EQ(ChooseExactLevel(levels, c.MaxTolerance), c.Exact) << c.MaxTolerance;
        EXPECT_EQ(ChooseLevelWithin(levels, c.MaxTolerance, c.Budget), c.Moving) << c.MaxTolerance << " " << c.Budget;
    }
}

TEST(PathLevels, HighlightSegmentsOfOneLine)
{
    TPathGeometry path;
    const std::vector<int32_t> lines = {0, 1, 1, 2, 1};
    for (size_t i = 0; i < lines.size(); ++i) {
        path.Strip.push_back({static_cast<float>(i), static_cast<float>(10 * i), 0.0f, Cyan});
        path.VertexLine.push_back(lines[i]);
    }
    // Line 1 ends three segments: 0-1, 1-2 and 3-4.
    const TSceneGeometry one = HighlightSegments(path, 1, Yellow);
    ASSERT_EQ(one.Lines.size(), 6u);
    const float starts[3] = {0, 1, 3};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(one.Lines[2 * s].X, starts[s]);
        EXPECT_EQ(one.Lines[2 * s + 1].X, starts[s] + 1);
        EXPECT_EQ(one.Lines[2 * s + 1].Y, 10 * (starts[s] + 1));
        EXPECT_EQ(one.Lines[2 * s].Color, Yellow);
    }
    EXPECT_EQ(one.LineWidth, HighlightLineWidth);
    // Line 0 is only the first vertex (no segment ends there); line 7 is not in the path.
    EXPECT_TRUE(HighlightSegments(path, 0, Yellow).Lines.empty());
    EXPECT_TRUE(HighlightSegments(path, 7, Yellow).Lines.empty());
    EXPECT_TRUE(HighlightSegments(path, NoHighlightLine, Yellow).Lines.empty());
}

}  // namespace
