// The path speed of every program changes smoothly and every program ends at
// rest.
//
// Walking the ticks of a whole program with the default settings, at the
// 0.5 ms tick of the default board, at 1 ms ticks and at the 3 ms tick of the
// 20-tick boards (where a record often ends inside a tick and its tick
// carries the start of the next record), the path
// speed (the length of a tick's step vector) never changes between two
// consecutive ticks by more than one tick's acceleration plus a step of
// rounding: not inside a record, not where two records meet, not where a
// sub-program (arc, drilling cycle, chained line) begins or ends. The last
// tick of the program is at rest as well. Direction changes within the corner
// rule stay allowed: only the length of the step vector is compared.
//
// The programs: every G-code program of the interpreter and runner tests
// (data/test_programs.txt), and generated ones with short lines beside sharp
// corners, corners of every angle, feed changes, offsets switched between
// moves, arcs of every size, drilling cycles and chained M-codes.

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "PlanTestPrograms.h"
#include "WalkTestSupport.h"
#include "gcode/InterpreterInternal.h"
#include "platform/NumText.h"

namespace {

using plantest::GeneratedPrograms;
using plantest::TestPrograms;

// Programs with more ticks than this are left to the tick-limit tests (a
// G1 X1000 F0 crawls for hundreds of millions of ticks).
constexpr int64_t MaxTicksWalked = 3000000;

// Rounding: every axis moves whole steps, so each may move one step more or
// less than its share: √k steps for k axes moving at once.
double RoundingSteps(const TStepTick& a, const TStepTick& b)
{
    int axes = 0;
    for (int axis = 0; axis < AxisCount; ++axis)
        axes += (a.Steps[axis] != 0 || b.Steps[axis] != 0) ? 1 : 0;
    return std::sqrt(static_cast<double>(std::max(axes, 1))) + 1e-9;
}

struct TSpeedViolation
{
    std::string Program;
    int64_t Tick = 0;
    uint32_t Line = 0;
    double Before = 0.0;
    double After = 0.0;
};

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + " / ";
    return text;
}

class SpeedPropertyTest : public WalkTestBase
{
protected:
    // Loads the program (the estimate plans it), walks its ticks and
    // reports the first speed jump, or a last tick not at rest. False
    // when the program is too long to walk here.
    bool Check(const std::vector<std::string>& lines, std::vector<TSpeedViolation>& violations)
    {
        Program = std::make_unique<TGCodeProgram>();
        Program->Lines = lines;
        const TDevicePosition origin{};
        Program->Load(&Program->Lines, &origin, true, false);

        // One tick's acceleration in whole steps: the dominant axis gains
        // floor(k x e) - floor((k - 1) x e) steps, which is ceil(e) at most.
        TTickWalk tables(*Program);
        ComputeAxisFactors(Program->Settings(), tables.State());
        double accel = 0.0;
        for (int axis = 0; axis < AxisCount; ++axis)
            accel = std::max(accel, std::ceil(tables.State().AxisAccel[axis]));
        double previous = 0.0;
        TStepTick previousTick{};
        int64_t tick = 0;
        bool found = false;
        bool tooLong = false;
        const bool walked = Program->WalkTicks(
            [&](uint32_t line, const TGCodeLine&, const TTickList& ticks, bool, TTickWalk&) {
                for (const TStepTick& step : ticks.Ticks) {
                    const double speed = TickSpeed(step);
                    if (!found && std::fabs(speed - previous) > accel + RoundingSteps(previousTick, step)) {
                        violations.push_back({Joined(lines) + "", tick, line, previous, speed});
                        found = true;
                    }
                    previous = speed;
                    previousTick = step;
                    ++tick;
                }
                if (tick > MaxTicksWalked) {
                    tooLong = true;
                    return false;
                }
                return true;
            },
            -1, false);
        if (tooLong)
            return false;
        EXPECT_TRUE(walked);
        if (!found && previous > accel + RoundingSteps(previousTick, TStepTick{}))
            violations.push_back({Joined(lines) + "" + " (ends moving)", tick, 0, previous, 0.0});
        return true;
    }
};

// The boards' tick lengths: 20 ticks per packet of 10 ms, 20 ms and 60.24 ms.
struct TTickRate
{
    const char* Name;
    double PacketMs;
};
constexpr TTickRate TickRates[] = {{"0.5 ms", 10.0}, {"1 ms", 20.0}, {"3 ms", 60.24}};

std::string Describe(const std::vector<TSpeedViolation>& violations)
{
    std::ostringstream text;
    for (size_t i = 0; i < violations.size() && i < 12; ++i) {
        const TSpeedViolation& v = violations[i];
        text << "tick " << v.Tick << " line " << v.Line << ": " << v.Before << " -> " << v.After << " in "
             << v.Program.substr(0, 600) << "\n";
    }
    return text.str();
}

TEST_F(SpeedPropertyTest, TestProgramsChangeSpeedSmoothlyAndEndAtRest)
{
    const std::vector<std::vector<std::string>> programs = TestPrograms();
    ASSERT_GT(programs.size(), 100u);
    for (const TTickRate& rate : TickRates) {
        SetPacket(20, rate.PacketMs);
        std::vector<TSpeedViolation> violations;
        size_t walked = 0;
        for (const std::vector<std::string>& program : programs)
            walked += Check(program, violations) ? 1 : 0;
        EXPECT_GT(walked, programs.size() * 9 / 10) << rate.Name;
        EXPECT_TRUE(violations.empty()) << rate.Name << ": " << violations.size() << " programs jump:\n"
                                        << Describe(violations);
    }
}

TEST_F(SpeedPropertyTest, GeneratedProgramsChangeSpeedSmoothlyAndEndAtRest)
{
    const std::vector<std::vector<std::string>> programs = GeneratedPrograms(160);
    for (const TTickRate& rate : TickRates) {
        SetPacket(20, rate.PacketMs);
        std::vector<TSpeedViolation> violations;
        size_t walked = 0;
        for (const std::vector<std::string>& program : programs)
            walked += Check(program, violations) ? 1 : 0;
        EXPECT_EQ(walked, programs.size()) << rate.Name;
        EXPECT_TRUE(violations.empty()) << rate.Name << ": " << violations.size() << " programs jump:\n"
                                        << Describe(violations);
    }
}

// The inputs of the review, each on its own.
TEST_F(SpeedPropertyTest, ReviewedProgramsChangeSpeedSmoothlyAndEndAtRest)
{
    Machine.Offsets[2][axX] = 100 * 320;  // G55: 100 mm in X
    const std::vector<std::vector<std::string>> programs = {
        {"G1 X0 Y0 F300", "X10 M8", "G1 X10 Y10", "G1 X20 Y20"},
        {"G1 X10 F1000", "G55", "G1 X20"},
        {"G1 X10 Z0 F1000", "G43 Z20", "G1 X20 Z0"},
        {"G1 X-4.3149 Y0.9910 F1200", "G1 X-4.4737 Y1.8265", "G1 X-4.4704 Y1.8901", "G1 X-4.4234 Y0.9275"},
        {"G0 Z10", "G81 X10 Y10 Z-5 R2 F100", "G81 X20 Y10 Z-5 R2", "X30"},
        {"G1 X1 F1500", "G2 X1 Y0 I-0.05 J0", "G1 X2"},
        // Diagonal chords at the default feed: where one hands over to the
        // next, the turn between them is none at all, and must not let an
        // axis gain a whole step more than its acceleration allows.
        {"G2 X23.2311 Y-6.3882 I6.1652 J-5.9996"},
    };
    for (const TTickRate& rate : TickRates) {
        SetPacket(20, rate.PacketMs);
        std::vector<TSpeedViolation> violations;
        for (const std::vector<std::string>& program : programs)
            EXPECT_TRUE(Check(program, violations));
        EXPECT_TRUE(violations.empty()) << rate.Name << ": " << violations.size() << " programs jump:\n"
                                        << Describe(violations);
    }
}

}  // namespace
