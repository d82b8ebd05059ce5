// The path speed at slow pulse periods, one tick a packet.
//
// A board that runs one tick per packet offers pulse periods up to 30 ms:
// at F1400 and 320 steps per mm a tick then moves some 220 steps, and the
// 0.1 mm chords of an arc or the short segments of a CAM program last a
// fraction of a tick each. Most ticks then carry the tails of several
// records, and many records are one tick long. At every period from 1 to
// 30 ms, the path speed (the length of a tick's step vector) changes from
// one tick to the next by no more than the acceleration rounded up and the
// square root of the moving axes' count, every record's ticks add up to its
// steps (with what it takes from and hands to its neighbours) and no tick
// carries more than the board takes.
//
// The programs: ten G2/G3 arcs joined tangentially (radii of 2 to 326 mm) at
// F1400, and polylines of 300 segments of 0.05 to 1.25 mm that turn gently,
// as a CAM program writes a curved path; and moves that come to rest, where
// the last ticks of a descent land on the steps.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PlanTestPrograms.h"
#include "WalkTestSupport.h"
#include "gcode/InterpreterInternal.h"

namespace {

using plantest::Number;

// The board's figures: one tick a packet, at most 480 steps a tick.
constexpr int OneTickBoardLimit = 480;

// Ten arcs, each starting along the one before, turning either way by turns,
// of radii from smallest to 326 mm.
std::vector<std::string> TangentArcs(unsigned seed, const std::string& feed = "F1400", double smallest = 2.0)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines{"G1 " + feed};
    double x = 0.0;
    double y = 0.0;
    double heading = unit(random) * 2.0 * std::numbers::pi;
    for (int i = 0; i < 10; ++i) {
        const double radius = smallest * std::pow(326.0 / smallest, unit(random));
        const double sweep = 0.2 + unit(random) * 1.5;
        const bool clockwise = (i + seed) % 2 == 0;
        // The centre lies to the right of the heading for G2, to the left for G3.
        const double side = clockwise ? -1.0 : 1.0;
        const double toCentre = heading + side * std::numbers::pi / 2.0;
        const double cx = x + radius * std::cos(toCentre);
        const double cy = y + radius * std::sin(toCentre);
        const double end = std::atan2(y - cy, x - cx) + side * sweep;
        const double ex = cx + radius * std::cos(end);
        const double ey = cy + radius * std::sin(end);
        lines.push_back(plantest::ArcLine(clockwise, x, y, ex, ey, cx, cy));
        x = ex;
        y = ey;
        heading += side * sweep;
    }
    return lines;
}

// A curved path as a CAM program writes it: short segments, gentle turns.
std::vector<std::string> CamPath(unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines{"G1 F1400"};
    double x = 0.0;
    double y = 0.0;
    double heading = unit(random) * 2.0 * std::numbers::pi;
    for (int i = 0; i < 300; ++i) {
        heading += (unit(random) - 0.5) * 0.2;
        const double length = 0.05 + unit(random) * 1.2;
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        lines.push_back("G1 X" + Number(x) + " Y" + Number(y));
    }
    return lines;
}

// Moves that stop where they end: rapids and feeds in the plane, some with
// Z, some followed by a dwell, each from where the last one stopped.
std::vector<std::string> Stops(unsigned seed, const std::string& feed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines{"G1 " + feed};
    for (int i = 0; i < 20; ++i) {
        const double x = (unit(random) - 0.5) * 20.0 * unit(random);
        const double y = (unit(random) - 0.5) * 20.0 * unit(random);
        const double z = unit(random) < 0.3 ? (unit(random) - 0.5) * 4.0 : 0.0;
        const int kind = static_cast<int>(unit(random) * 4.0);
        lines.push_back(std::string(kind == 0 ? "G0" : "G1") + " X" + Number(x) + " Y" + Number(y) + " Z" + Number(z));
        if (kind == 3)
            lines.push_back("G4 P0.01");
    }
    return lines;
}

// Programs of one kind, reported together.
struct TProgramGroup
{
    const char* Name;
    std::vector<std::vector<std::string>> Programs;
};

// What the walk of one program showed.
struct TFindings
{
    double MostExcess = -1.0;  // the largest change beyond the bound (negative: none)
    std::string Where;
    std::vector<std::string> Faults;  // records that do not add up, ticks beyond the board
};

class SlowTickTest : public WalkTestBase
{
protected:
    TFindings Walk(const std::vector<std::string>& lines)
    {
        TFindings findings;
        Loaded(lines);
        EXPECT_GT(Program->LineCount(), 10);
        // The acceleration rounded up: a tick's speed gains at most ceil(a).
        TTickWalk tables(*Program);
        ComputeAxisFactors(Program->Settings(), tables.State());
        double accel = 0.0;
        for (int axis = 0; axis < AxisCount; ++axis)
            accel = std::max(accel, std::ceil(tables.State().AxisAccel[axis]));
        TStepTick previous{};
        std::array<int64_t, AxisCount> sums{};
        std::array<int32_t, AxisCount> carriedIn{};
        const auto check = [&](uint32_t line, int64_t index, const TStepTick& tick) {
            int axes = 0;
            for (int axis = 0; axis < AxisCount; ++axis) {
                axes += tick.Steps[axis] != 0 || previous.Steps[axis] != 0 ? 1 : 0;
                if (std::abs(tick.Steps[axis]) > OneTickBoardLimit)
                    findings.Faults.push_back("line " + std::to_string(line + 1) + ": a tick of " +
                                              std::to_string(tick.Steps[axis]) + " steps");
            }
            const double bound = accel + std::sqrt(static_cast<double>(std::max(axes, 1)));
            const double excess = std::fabs(TickSpeed(tick) - TickSpeed(previous)) - bound;
            if (excess > findings.MostExcess) {
                findings.MostExcess = excess;
                std::ostringstream where;
                where << "line " << line + 1 << " tick " << index << ": (" << previous.Steps[0] << ","
                      << previous.Steps[1] << ") -> (" << tick.Steps[0] << "," << tick.Steps[1] << "), bound " << bound;
                findings.Where = where.str();
            }
            previous = tick;
        };
        const bool completed = Program->WalkTicks(
            [&](uint32_t line, const TGCodeLine& record, const TTickList& ticks, bool, TTickWalk&) {
                if (ticks.First == 0) {
                    sums = {};
                    carriedIn = ticks.CarriedIn;
                }
                for (size_t k = 0; k < ticks.Ticks.size(); ++k) {
                    for (int axis = 0; axis < AxisCount; ++axis)
                        sums[static_cast<size_t>(axis)] += ticks.Ticks[k].Steps[axis];
                    check(line, ticks.First + static_cast<int64_t>(k), ticks.Ticks[k]);
                }
                if (ticks.IsLastChunk())
                    for (int axis = 0; axis < AxisCount; ++axis) {
                        const size_t a = static_cast<size_t>(axis);
                        if (sums[a] != int64_t{record.Steps[axis]} + carriedIn[a] - ticks.CarriedOut[a])
                            findings.Faults.push_back("line " + std::to_string(line + 1) + " axis " +
                                                      std::to_string(axis) + " makes " + std::to_string(sums[a]) +
                                                      " of its " + std::to_string(record.Steps[axis]) + " steps");
                    }
                return true;
            },
            -1, false);
        EXPECT_TRUE(completed);
        // The machine comes to rest after the last tick.
        check(0, -1, TStepTick{});
        return findings;
    }

    // Walks every program at every pulse period from 1 to 30 ms, one tick a
    // packet: no fault, and no change beyond the bound in any group.
    void ExpectBoundAtEveryPeriod(const std::vector<TProgramGroup>& groups)
    {
        for (int ms = 1; ms <= 30; ++ms) {
            RestoreDefaultSettings();
            SetPacket(1, ms);
            Machine.MaxStepsPerTick = OneTickBoardLimit;
            for (const TProgramGroup& group : groups) {
                double most = -1.0;
                std::string where;
                for (size_t p = 0; p < group.Programs.size(); ++p) {
                    const TFindings findings = Walk(group.Programs[p]);
                    const std::string what =
                        std::string(group.Name) + " " + std::to_string(p) + " at " + std::to_string(ms) + " ms";
                    EXPECT_TRUE(findings.Faults.empty()) << what << ": " << findings.Faults.front();
                    if (findings.MostExcess > most) {
                        most = findings.MostExcess;
                        where = what + ", " + findings.Where;
                    }
                }
                EXPECT_LE(most, 1e-9) << "a change of " << most << " steps beyond the bound: " << where;
            }
        }
    }
};

TEST_F(SlowTickTest, PathSpeedKeepsItsBoundAtEveryPulsePeriod)
{
    std::vector<TProgramGroup> groups{{"tangent arcs", {}}, {"a CAM path", {}}};
    for (unsigned seed = 1; seed <= 30; ++seed)
        groups[0].Programs.push_back(TangentArcs(seed));
    for (unsigned seed = 1; seed <= 12; ++seed)
        groups[1].Programs.push_back(CamPath(seed));
    ExpectBoundAtEveryPeriod(groups);
}

// Where a move comes to rest its last ticks land on its steps: the speed
// falls to rest at the acceleration there too, on a diagonal as on one
// axis, and a record near its end does not run out of steps before its path
// does (at a slow feed the tick maker's rounding once pushed the last ticks
// ahead, and the speed fell by a few steps at once to nothing).
TEST_F(SlowTickTest, MovesComeToRestWithinTheBoundAtEveryPulsePeriod)
{
    std::vector<TProgramGroup> groups{
        {"stops at F300", {}}, {"stops at F1400", {}}, {"tangent arcs at F300", {}}, {"tangent arcs at F3000", {}}};
    for (unsigned seed = 1; seed <= 24; ++seed) {
        groups[0].Programs.push_back(Stops(seed, "F300"));
        groups[1].Programs.push_back(Stops(seed + 100, "F1400"));
    }
    for (unsigned seed = 101; seed <= 116; ++seed)
        groups[2].Programs.push_back(TangentArcs(seed, "F300"));
    for (unsigned seed = 1051; seed <= 1060; ++seed)
        groups[3].Programs.push_back(TangentArcs(seed, "F3000", 1.0));
    ExpectBoundAtEveryPeriod(groups);
}

}  // namespace
