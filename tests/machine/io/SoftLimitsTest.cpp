// One rule for "beyond a soft limit", wherever it is asked: the limit input
// the soft limit stands for, the reader thread's reaction, a run's check of
// the whole program at Start and its check of each line as it goes out. A
// limit in mm seldom falls on a whole step: the step nearest to it counts as
// on it, the next one is beyond, for every one of them alike. Judged on the
// recording driver, whose position follows every packet sent.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JogTestSupport.h"
#include "machine/io/MachineIO.h"
#include "machine/io/SoftLimits.h"

namespace {

using namespace jogtest;
using sim::TLogLine;

constexpr int ProbePin = 7;

class SoftLimitsTest : public TJogTest
{
protected:
    void SetUp() override
    {
        TJogTest::SetUp();
        Driver.MoveWithPackets.store(true);
        Driver.SetPosition(TMotorPosition{});
        AssignInput(ifProbe, ProbePin);
    }

    // Runs the lines with the board at its origin and answers where X ends, in motor steps.
    int32_t RunFromZero(const std::vector<std::string>& lines)
    {
        Driver.SetPosition(TMotorPosition{});
        auto program = MakeProgram(lines);
        RunToEnd(*program);
        TMotorPosition end{};
        Driver.GetPosition(end);
        return end[axX];
    }
};

TEST_F(SoftLimitsTest, EveryCheckFindsTheSamePositionsBeyondALimitThatFallsBetweenTwoSteps)
{
    struct TCase
    {
        const char* Name;
        double PulsesPerMm;
        bool Maximum;  // the limit switched on: the maximum, else the minimum
        double LimitMm;
        int32_t Steps;  // the position looked at, X in steps of system 1
        const char* TargetX;  // that position in mm, as a program writes it
        bool Beyond;
    };
    // 10.0025 mm is 3200.8 steps at 320 steps per mm. Below 0 steps per mm
    // the step count runs against the mm: the minimum is the highest count.
    const std::vector<TCase> cases = {
        {"short of the maximum", 320.0, true, 10.0025, 3200, "10", false},
        {"0.2 steps past the maximum: on it", 320.0, true, 10.0025, 3201, "10.003125", false},
        {"1.2 steps past the maximum", 320.0, true, 10.0025, 3202, "10.00625", true},
        {"0.2 steps past the minimum of a reversed axis", -320.0, false, -10.0025, 3201, "-10.003125", false},
        {"1.2 steps past the minimum of a reversed axis", -320.0, false, -10.0025, 3202, "-10.00625", true},
    };
    const std::string atStart = "Line 1: the X axis would leave its soft limits; the program does not start.";
    const std::string whileRunning = "Line 2: the X axis would leave its soft limits; the run stops.";
    const TLogLine triggered{"The X axis soft limit has been triggered.", lkError, false};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        AxisSettings[axX].PulsesPerMm = c.PulsesPerMm;
        if (c.Maximum) {
            AxisSizeSettings[axX].SoftLimitMax = 1;
            AxisSizeSettings[axX].Max = c.LimitMm;
        } else {
            AxisSizeSettings[axX].SoftLimitMin = 1;
            AxisSizeSettings[axX].Min = c.LimitMm;
        }
        const std::string move = std::string("G1 X") + c.TargetX + " F3000";

        // The whole program at Start.
        EXPECT_EQ(RunFromZero({move}), c.Beyond ? 0 : c.Steps);
        EXPECT_EQ(HasLine(Log.Take(), {atStart, lkError, true}), c.Beyond);

        // After a probing move (G38.3 goes on untouched) the line is checked
        // as it goes out.
        EXPECT_EQ(RunFromZero({"G38.3 Z-1 F300", move}), c.Beyond ? 0 : c.Steps);
        EXPECT_EQ(HasLine(Log.Take(), {whileRunning, lkError, true}), c.Beyond);

        // The machine standing there: the limit input, and the reader's
        // reaction, which stops a run beyond the limit.
        Driver.SetPosition({c.Steps, 0, 0, 0, 0, 0});
        EXPECT_EQ(IsSoftLimitHit(c.Maximum ? ifLimitXPlus : ifLimitXMinus), c.Beyond);
        HoldARun();
        Log.Take();
        CheckSoftLimits();
        EXPECT_EQ(HasLine(Log.Take(), triggered), c.Beyond);
        ReleaseAndEndHeldRun();
    }
}

}  // namespace
