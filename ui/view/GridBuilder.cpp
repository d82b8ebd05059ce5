// The grid under the path: lines every grid step (a quarter inch with inch
// display), every tenth line (every eighth, two inches, with inch display)
// in the x10 colour, the lines x = 0 and y = 0 in translucent green and red.
// It covers the table and, where the program leaves the table, the program
// plus a margin of two steps (half an inch), its ends moved to a line toward
// zero. Between neighbouring lines short ticks mark the grid's edges.
//
//      |  -   |  -   |        - : a 2-mm tick, half a step past a line
//   ---+------+------+---     the lines overhang the outermost lines by half a step
//      |      |      |
//
// Lines are counted by integer index (line i at i x step): the axis lines and
// the major lines are found by index, never by comparing accumulated
// floating-point positions, which misses lines at inch steps.

#include <algorithm>
#include <cmath>

#include "ui/view/SceneBuilder.h"

namespace {

constexpr double InchStep = 6.35;  // a quarter inch, mm
constexpr double InchMargin = 12.7;
constexpr double InchTick = 3.175;
constexpr int32_t InchMajorEvery = 8;  // 50.8 mm, two inches
constexpr int32_t MetricMajorEvery = 10;
constexpr double TickHalfLength = 1.0;  // mm
constexpr double IndexLimit = 1e15;  // beyond this an end is clamped before it becomes an index

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// The index of the grid line at or toward zero from `end`. A quotient within
// rounding of a whole number counts as that number (50.8 / 6.35 is 8).
int64_t IndexTowardZero(double end, double step)
{
    const double q = std::clamp(end / step, -IndexLimit, IndexLimit);
    const double nearest = std::round(q);
    if (std::fabs(q - nearest) <= 1e-9 * std::max(1.0, std::fabs(q)))
        return static_cast<int64_t>(nearest);
    return static_cast<int64_t>(std::trunc(q));
}

}  // namespace

TRgba GridAxisXColor() { return FloatColor(0.8, 0.0, 0.0, 0.3); }

TRgba GridAxisYColor() { return FloatColor(0.0, 0.8, 0.0, 0.3); }

TGridLayout GridLayoutFor(const TGridInput& input)
{
    TGridLayout layout;
    if (input.Inch) {
        layout.Step = InchStep;
        layout.Margin = InchMargin;
        layout.Tick = InchTick;
        layout.MajorEvery = InchMajorEvery;
    } else {
        const double step = std::clamp(Finite(input.GridStep), double(MinGridStep), double(MaxGridStep));
        layout.Step = step;
        layout.Margin = 2.0 * step;
        layout.Tick = step / 2.0;
        layout.MajorEvery = MetricMajorEvery;
    }

    const double minX = Finite(input.MinX);
    const double maxX = Finite(input.MaxX);
    const double minY = Finite(input.MinY);
    const double maxY = Finite(input.MaxY);
    const double lowX = minX < 0.0 ? minX - layout.Margin : 0.0;
    const double highX = maxX > input.TableWidth ? maxX + layout.Margin : input.TableWidth;
    const double lowY = minY < 0.0 ? minY - layout.Margin : 0.0;
    const double highY = maxY > input.TableHeight ? maxY + layout.Margin : input.TableHeight;

    for (;;) {
        layout.LowX = IndexTowardZero(lowX, layout.Step);
        layout.HighX = IndexTowardZero(highX, layout.Step);
        layout.LowY = IndexTowardZero(lowY, layout.Step);
        layout.HighY = IndexTowardZero(highY, layout.Step);
        if (layout.HighX - layout.LowX < MaxGridLinesPerAxis && layout.HighY - layout.LowY < MaxGridLinesPerAxis)
            break;
        layout.Step *= 10.0;
        layout.Tick *= 10.0;
    }
    return layout;
}

TSceneGeometry BuildGrid(const TGridInput& input)
{
    const TGridLayout layout = GridLayoutFor(input);
    TSceneGeometry grid;
    const double s = layout.Step;
    const double h = layout.Tick;
    const double x0 = static_cast<double>(layout.LowX) * s;
    const double x1 = static_cast<double>(layout.HighX) * s;
    const double y0 = static_cast<double>(layout.LowY) * s;
    const double y1 = static_cast<double>(layout.HighY) * s;
    const auto colorOf = [&](int64_t index, TRgba axisColor) {
        if (index == 0)
            return axisColor;
        return index % layout.MajorEvery == 0 ? input.Grid10 : input.Grid;
    };

    const size_t lines = static_cast<size_t>((layout.HighX - layout.LowX + 1) + (layout.HighY - layout.LowY + 1));
    grid.Lines.reserve(lines * 6);

    // Lines of constant Y, ticks across the X ends.
    for (int64_t i = layout.LowY; i <= layout.HighY; ++i) {
        const double y = static_cast<double>(i) * s;
        grid.AddLine(x0 - h, y, 0.0, x1 + h, y, 0.0, colorOf(i, GridAxisXColor()));
        if (i == layout.HighY)
            break;
        grid.AddLine(x0 - TickHalfLength, y + h, 0.0, x0 + TickHalfLength, y + h, 0.0, input.Grid);
        grid.AddLine(x1 - TickHalfLength, y + h, 0.0, x1 + TickHalfLength, y + h, 0.0, input.Grid);
    }
    // Lines of constant X, ticks across the Y ends.
    for (int64_t i = layout.LowX; i <= layout.HighX; ++i) {
        const double x = static_cast<double>(i) * s;
        grid.AddLine(x, y0 - h, 0.0, x, y1 + h, 0.0, colorOf(i, GridAxisYColor()));
        if (i == layout.HighX)
            break;
        grid.AddLine(x + h, y0 - TickHalfLength, 0.0, x + h, y0 + TickHalfLength, 0.0, input.Grid);
        grid.AddLine(x + h, y1 - TickHalfLength, 0.0, x + h, y1 + TickHalfLength, 0.0, input.Grid);
    }
    return grid;
}
