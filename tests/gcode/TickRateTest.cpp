// The path speed at slower tick rates.
//
// At 1 to 5 ms ticks (20 ticks per packet of 20 to 100 ms) the default
// acceleration gains 0.1 to 0.53 steps per tick per tick and the default feed
// runs at 8 to 40 steps per tick. Walking whole programs at each rate, the
// path speed (the length of a tick's step vector) never changes between two
// consecutive ticks by more than 2.5 steps: inside a record, where two records
// meet at speed, and where a corner turns the path. Every record's ticks add
// up to its steps (with the steps handed over from and to its neighbours) and
// no tick carries more than the board's steps per tick.
//
// The programs: every program of the interpreter and runner tests, the
// planner's generated programs, polylines with corners of every angle,
// polylines that flow through gentle joints at full speed in X, Y and Z, a
// slow Z and a coarse, slow rotary A turning beside X and Y, and the same
// joints on a board that takes fewer steps per tick than the feed asks for.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PlanTestPrograms.h"
#include "WalkTestSupport.h"

namespace {

using plantest::Number;

// Programs with more ticks than this are left to the tick-limit tests.
constexpr int64_t MaxTicksWalked = 1000000;

// The most the path speed may change from one tick to the next.
constexpr double MostSpeedChange = 2.5;

// What the walk of one program showed.
struct TWalkFindings
{
    double MostChange = 0.0;  // the largest path-speed change between consecutive ticks
    std::string Where;  // the line, the tick and the speeds of that change
    std::vector<std::string> Faults;  // records that do not add up, ticks beyond the board
    bool Walked = true;  // false: too many ticks to walk here
};

// A polyline of moves flowing through joints of up to maxTurn radians (a
// corner above 24 degrees stops the machine), at one of the feeds; with Z,
// the path climbs and dives; with A, a rotary axis turns by 0.5 to 1.5
// degrees per mm of the path.
std::vector<std::string> Polyline(std::mt19937& random, const char* feed, double maxTurn, bool withZ, bool withA)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines{std::string("G1 ") + feed};
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double a = 0.0;
    double heading = unit(random) * 6.283185307179586;
    double climb = 0.0;
    const int moves = 20 + static_cast<int>(unit(random) * 40);
    for (int m = 0; m < moves; ++m) {
        heading += (unit(random) - 0.5) * 2.0 * maxTurn;
        // Short chords beside long lines.
        const double length = unit(random) < 0.5 ? 0.05 + unit(random) * 0.5 : 0.5 + unit(random) * 5.0;
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        std::string text = "G1 X" + Number(x) + " Y" + Number(y);
        if (withZ) {
            climb += (unit(random) - 0.5) * 0.2;
            z += length * climb;
            text += " Z" + Number(z);
        }
        if (withA) {
            a += length * (0.5 + unit(random));
            text += " A" + Number(a);
        }
        lines.push_back(text);
    }
    return lines;
}

std::vector<std::vector<std::string>> Polylines(unsigned seed, int count, double maxTurn, bool withZ, bool withA)
{
    std::mt19937 random(seed);
    const char* const feeds[] = {"F600", "F1200", "F1500", "F3000"};
    std::vector<std::vector<std::string>> programs;
    for (int p = 0; p < count; ++p)
        programs.push_back(Polyline(random, feeds[p % 4], maxTurn, withZ, withA));
    return programs;
}

// One group of programs and the machine it runs on.
struct TProgramGroup
{
    const char* Name;
    std::vector<std::vector<std::string>> Programs;
    bool SlowZAndA = false;  // Z slow, A coarse and slow
    int MaxStepsPerTick = 254;
};

std::vector<TProgramGroup> ProgramGroups()
{
    std::vector<TProgramGroup> groups;
    // Joints of X, Y, Z and A at speed where the path speed jumped by 2.7
    // steps at 3 ms ticks.
    groups.push_back({"joints that jumped",
                      {{"G1 F1200", "G1 X-0.4907 Y-0.0916 Z0.0184 A0.6469", "G1 X-5.4560 Y-1.2332 Z-0.2503 A3.3329",
                        "G1 X-5.9064 Y-1.3549 Z-0.2916 A3.6915", "G1 X-10.8292 Y-2.7927 Z-0.6403 A11.3463"}}});
    groups.push_back({"the test programs", plantest::TestPrograms()});
    groups.push_back({"the generated programs", plantest::GeneratedPrograms(160)});
    groups.push_back({"corners", Polylines(11, 40, 0.5, false, false)});
    groups.push_back({"joints at speed", Polylines(12, 40, 0.1, true, false)});
    groups.push_back({"rotary joints at speed", Polylines(13, 40, 0.1, true, true)});
    groups.push_back({"slow axes beside fast ones", Polylines(14, 40, 0.1, true, true), true});
    groups.push_back({"joints at the board's steps per tick", Polylines(15, 40, 0.1, true, true), false, 24});
    return groups;
}

class TickRateTest : public WalkTestBase
{
protected:
    // Loads the program (the estimate plans it) and walks its ticks.
    TWalkFindings Walk(const std::vector<std::string>& lines)
    {
        TWalkFindings findings;
        Loaded(lines);
        double previous = 0.0;
        int64_t walked = 0;
        std::array<int64_t, AxisCount> sums{};
        std::array<int32_t, AxisCount> carriedIn{};
        const bool completed = Program->WalkTicks(
            [&](uint32_t line, const TGCodeLine& record, const TTickList& ticks, bool, TTickWalk&) {
                if (ticks.First == 0) {
                    sums = {};
                    carriedIn = ticks.CarriedIn;
                }
                for (size_t k = 0; k < ticks.Ticks.size(); ++k) {
                    const TStepTick& tick = ticks.Ticks[k];
                    for (int axis = 0; axis < AxisCount; ++axis) {
                        sums[static_cast<size_t>(axis)] += tick.Steps[axis];
                        if (std::abs(tick.Steps[axis]) > Machine.MaxStepsPerTick)
                            findings.Faults.push_back("line " + std::to_string(line) + ": a tick of " +
                                                      std::to_string(tick.Steps[axis]) + " steps");
                    }
                    const double speed = TickSpeed(tick);
                    if (std::fabs(speed - previous) > findings.MostChange) {
                        findings.MostChange = std::fabs(speed - previous);
                        std::ostringstream where;
                        where << "line " << line << " tick " << ticks.First + static_cast<int64_t>(k) << " of "
                              << ticks.Total << ": " << previous << " -> " << speed;
                        findings.Where = where.str();
                    }
                    previous = speed;
                }
                if (ticks.IsLastChunk()) {
                    for (int axis = 0; axis < AxisCount; ++axis) {
                        const size_t a = static_cast<size_t>(axis);
                        if (sums[a] != int64_t{record.Steps[axis]} + carriedIn[a] - ticks.CarriedOut[a])
                            findings.Faults.push_back("line " + std::to_string(line) + " axis " + std::to_string(axis) +
                                                      " makes " + std::to_string(sums[a]) + " of its steps");
                    }
                }
                walked += ticks.Count();
                findings.Walked = walked <= MaxTicksWalked;
                return findings.Walked;
            },
            -1, false);
        EXPECT_TRUE(completed || !findings.Walked);
        return findings;
    }
};

TEST_F(TickRateTest, PathSpeedChangesByAtMostTwoAndAHalfStepsAtEveryTickRate)
{
    const std::vector<TProgramGroup> groups = ProgramGroups();
    for (int ms = 1; ms <= 5; ++ms) {
        double most = 0.0;
        for (const TProgramGroup& group : groups) {
            RestoreDefaultSettings();
            if (group.SlowZAndA) {
                AxisSettings[axZ].Velocity = 400.0;
                AxisSettings[axZ].Acceleration = 6.0;
                AxisSettings[axA].PulsesPerMm = 40.0;
                AxisSettings[axA].Acceleration = 3.0;
            }
            Machine.MaxStepsPerTick = group.MaxStepsPerTick;
            SetPacket(20, 20.0 * ms);
            size_t walked = 0;
            for (size_t p = 0; p < group.Programs.size(); ++p) {
                const TWalkFindings findings = Walk(group.Programs[p]);
                if (!findings.Walked)
                    continue;
                ++walked;
                const std::string what =
                    std::string(group.Name) + " " + std::to_string(p) + " at " + std::to_string(ms) + " ms ticks";
                EXPECT_TRUE(findings.Faults.empty()) << what << ": " << findings.Faults.front();
                EXPECT_LE(findings.MostChange, MostSpeedChange) << what << ", " << findings.Where;
                most = std::max(most, findings.MostChange);
            }
            EXPECT_GT(walked, group.Programs.size() * 9 / 10) << group.Name;
        }
        RecordProperty("most_speed_change_" + std::to_string(ms) + "ms", std::to_string(most));
    }
}

}  // namespace
