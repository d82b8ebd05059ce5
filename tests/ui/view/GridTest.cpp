// The grid generator: its extent from the table and the program's bounds,
// the step (mm or a quarter inch), the major lines, the axis lines and the
// ticks, and the guard against bounds that would make billions of lines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ui/view/SceneBuilder.h"

namespace {

const TRgba GridColor{10, 20, 30, 255};
const TRgba Grid10Color{40, 50, 60, 255};

TGridInput Input(double minX, double maxX, double minY, double maxY, double step = 10.0, bool inch = false)
{
    TGridInput input;
    input.MinX = minX;
    input.MaxX = maxX;
    input.MinY = minY;
    input.MaxY = maxY;
    input.GridStep = step;
    input.Inch = inch;
    input.TableWidth = 300.0;
    input.TableHeight = 400.0;
    input.Grid = GridColor;
    input.Grid10 = Grid10Color;
    return input;
}

struct TLayoutCase
{
    const char* Name;
    TGridInput In;
    double Step;
    int64_t LowX, HighX, LowY, HighY;
    int32_t MajorEvery;
};

void PrintTo(const TLayoutCase& c, std::ostream* os) { *os << c.Name; }

class GridLayoutTest : public ::testing::TestWithParam<TLayoutCase>
{};

TEST_P(GridLayoutTest, Extent)
{
    const TLayoutCase& c = GetParam();
    const TGridLayout layout = GridLayoutFor(c.In);
    EXPECT_DOUBLE_EQ(layout.Step, c.Step);
    EXPECT_EQ(layout.LowX, c.LowX);
    EXPECT_EQ(layout.HighX, c.HighX);
    EXPECT_EQ(layout.LowY, c.LowY);
    EXPECT_EQ(layout.HighY, c.HighY);
    EXPECT_EQ(layout.MajorEvery, c.MajorEvery);
}

constexpr double Nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Table, GridLayoutTest,
    ::testing::Values(
        // Inside the table: 0 .. table width and height.
        TLayoutCase{"InsideTable", Input(0, 50, 0, 30), 10.0, 0, 30, 0, 40, 10},
        // X reaches -23: -23 - 2 x 10 = -43, moved toward zero to -40.
        TLayoutCase{"NegativeX", Input(-23, 50, 0, 30), 10.0, -4, 30, 0, 40, 10},
        // Beyond the table: 350 + 20 = 370.
        TLayoutCase{"BeyondTable", Input(0, 350, -5, 420), 10.0, 0, 37, -2, 44, 10},
        // Inch display: a quarter-inch step, majors every two inches; 300 / 6.35 = 47.2.
        TLayoutCase{"Inch", Input(0, 50, 0, 30, 10.0, true), 6.35, 0, 47, 0, 62, 8},
        // Inch beyond the table: 350 + 12.7 = 362.7 -> 57 lines; -50.8 - 12.7 = -63.5 -> -10 exactly.
        TLayoutCase{"InchBeyondTable", Input(-50.8, 350, 0, 30, 10.0, true), 6.35, -10, 57, 0, 62, 8},
        // A step of 0 (a damaged settings file) counts as 1 mm.
        TLayoutCase{"StepZero", Input(0, 50, 0, 30, 0.0), 1.0, 0, 300, 0, 400, 10},
        TLayoutCase{"StepTooLarge", Input(0, 50, 0, 30, 5000.0), 1000.0, 0, 0, 0, 0, 10},
        // Bounds that are not numbers count as 0.
        TLayoutCase{"NotANumber", Input(Nan, Nan, Nan, Nan), 10.0, 0, 30, 0, 40, 10},
        // A program reaching 10 km with a 1 mm step: the step grows tenfold until the lines fit.
        TLayoutCase{"HugeProgram", Input(0, 1e7, 0, 30, 1.0), 100.0, 0, 100000, 0, 4, 10}),
    [](const ::testing::TestParamInfo<TLayoutCase>& info) { return std::string(info.param.Name); });

TEST(GridLayoutTest, AbsurdBoundsStayBounded)
{
    const TGridLayout layout = GridLayoutFor(Input(-1e300, 1e300, -1e30, 1e30, 1.0));
    EXPECT_LT(layout.HighX - layout.LowX, MaxGridLinesPerAxis);
    EXPECT_LT(layout.HighY - layout.LowY, MaxGridLinesPerAxis);
}

// The lines of constant X (vertical in the top view) and of constant Y.
struct TGridLines
{
    std::vector<std::pair<double, TRgba>> ConstX;
    std::vector<std::pair<double, TRgba>> ConstY;
    int Ticks = 0;
};

TGridLines Classify(const TSceneGeometry& grid)
{
    TGridLines lines;
    for (size_t i = 0; i + 1 < grid.Lines.size(); i += 2) {
        const TSceneVertex& a = grid.Lines[i];
        const TSceneVertex& b = grid.Lines[i + 1];
        const double length = std::hypot(b.X - a.X, b.Y - a.Y);
        if (std::fabs(length - 2.0) < 1e-4) {
            ++lines.Ticks;
            EXPECT_EQ(a.Color, GridColor);
        } else if (a.X == b.X) {
            lines.ConstX.push_back({a.X, a.Color});
        } else {
            EXPECT_EQ(a.Y, b.Y);
            lines.ConstY.push_back({a.Y, a.Color});
        }
        EXPECT_EQ(a.Z, 0.0f);
        EXPECT_EQ(b.Z, 0.0f);
    }
    return lines;
}

int CountColor(const std::vector<std::pair<double, TRgba>>& lines, TRgba color)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.second == color ? 1 : 0;
    return n;
}

TEST(GridBuildTest, MetricLinesMajorsAxesAndTicks)
{
    const TSceneGeometry grid = BuildGrid(Input(-23, 50, 0, 30));
    const TGridLines lines = Classify(grid);
    ASSERT_EQ(lines.ConstX.size(), 35u);  // -40 .. 300
    ASSERT_EQ(lines.ConstY.size(), 41u);  // 0 .. 400
    EXPECT_EQ(lines.Ticks, 2 * 34 + 2 * 40);
    EXPECT_FLOAT_EQ(lines.ConstX.front().first, -40.0f);
    EXPECT_FLOAT_EQ(lines.ConstX.back().first, 300.0f);
    // The axis lines, once each, translucent red (y = 0) and green (x = 0).
    EXPECT_EQ(CountColor(lines.ConstY, GridAxisXColor()), 1);
    EXPECT_EQ(CountColor(lines.ConstX, GridAxisYColor()), 1);
    EXPECT_EQ(lines.ConstY.front().second, GridAxisXColor());
    EXPECT_EQ(lines.ConstX[4].second, GridAxisYColor());  // x = 0
    EXPECT_EQ(GridAxisXColor(), (TRgba{204, 0, 0, 77}));
    // Majors every 100 mm: x = 100, 200, 300 and y = 100 .. 400.
    EXPECT_EQ(CountColor(lines.ConstX, Grid10Color), 3);
    EXPECT_EQ(CountColor(lines.ConstY, Grid10Color), 4);
    // A line overhangs the outermost lines by half a step.
    const TSceneVertex& first = grid.Lines[0];
    EXPECT_FLOAT_EQ(first.X, -45.0f);
    EXPECT_FLOAT_EQ(grid.Lines[1].X, 305.0f);
}

TEST(GridBuildTest, InchMajorsEveryTwoInchesNoneMissing)
{
    const TGridLines lines = Classify(BuildGrid(Input(0, 50, 0, 30, 10.0, true)));
    ASSERT_EQ(lines.ConstX.size(), 48u);  // 0 .. 47 x 6.35
    // 50.8, 101.6, 152.4, 203.2, 254.0: every one of them, at its exact place.
    std::vector<double> majors;
    for (const auto& line : lines.ConstX)
        if (line.second == Grid10Color)
            majors.push_back(line.first);
    ASSERT_EQ(majors.size(), 5u);
    for (size_t i = 0; i < majors.size(); ++i)
        EXPECT_NEAR(majors[i], 50.8 * static_cast<double>(i + 1), 1e-4);
    EXPECT_EQ(CountColor(lines.ConstY, Grid10Color), 7);  // 0 .. 62: 8 .. 56
}

}  // namespace
