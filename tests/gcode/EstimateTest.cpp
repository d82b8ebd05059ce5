// The run-time estimate of Load and its tick check.

#include <string>

#include "WalkTestSupport.h"
#include "gcode/Executor.h"

namespace {

class EstimateTest : public WalkTestBase
{
protected:
    void SetUp() override
    {
        WalkTestBase::SetUp();
        // A 10 ms packet of 20 ticks; a spindle of 20000 rpm ramping 50 rpm
        // per 10 ms with smooth start on.
        SetPacket(20, 10.0);
        SpindleSettings.MaxSpeed = 20000;
        SpindleSettings.Acceleration = 50;
        SpindleSettings.UseAcceleration = 1;
    }

    int64_t Estimate(const std::vector<std::string>& lines, int32_t startLine = 0, bool check = false)
    {
        const int64_t ms = Loaded(lines, startLine, check);
        EXPECT_EQ(Program->GetTotalTime(), ms);
        return ms;
    }

    // Ticks of a walk of the loaded program.
    int64_t WalkedTicks()
    {
        TWalkRecorder recorder;
        EXPECT_TRUE(Program->WalkTicks(recorder.Sink(), -1, false));
        int64_t ticks = 0;
        for (const TWalkCall& call : recorder.Calls)
            ticks += static_cast<int64_t>(call.Ticks.size());
        return ticks;
    }
};

// The run sends an opening packet, the moves' ticks in full packets, the
// last partial one, and a closing packet; the board runs each in one period.
TEST_F(EstimateTest, MovesCountEveryPacketTheRunSends)
{
    const int64_t ms = Estimate({"G1 X100 F1500"});
    const int64_t ticks = WalkedTicks();
    ASSERT_GT(ticks, 20);
    ASSERT_NE(ticks % 20, 0) << "the last packet is partial";
    EXPECT_EQ(ms, 10 * (1 + (ticks + 19) / 20 + 1));
    // A period of 2.5 ms in 7 ticks.
    SetPacket(7, 2.5);
    const int64_t seven = Estimate({"G1 X100 F1500"});
    const int64_t packets = 1 + (WalkedTicks() + 6) / 7 + 1;
    EXPECT_EQ(seven, packets * 5 / 2);
}

// With smooth start on (20000 rpm at most, 50 rpm per 10 ms) and a lead of
// 61 ms. Every dwell and M-code from M0 to M63 flushes: an empty packet after
// the moves before it; a dwell sleeps P plus the lead in steps of at most
// 100 ms until that much has passed. 10 ms for the opening and the closing
// packet each.
TEST_F(EstimateTest, DwellsAndSpindleChanges)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        int64_t Ms;
    };
    const TCase cases[] = {
        {{}, 0},
        {{"G4 P1000"}, 30 + 1100},
        // Even a dwell of 0 waits the lead.
        {{"G4 P0"}, 30 + 61},
        {{"G4 P500 S2"}, 30 + 2600},
        // 100 ms in one step; 101 ms in two.
        {{"G4 P39"}, 30 + 100},
        {{"G4 P40"}, 30 + 200},
        // 10000 / 50 ramp steps of 10 ms.
        {{"M3 S10000"}, 30 + 2000},
        {{"M3 S10000", "M5"}, 40 + 2 * 2000},
        {{"M3 S10000", "M3 S12000"}, 40 + 2000 + 400},
        {{"M13 S-4000"}, 30 + 800},
        // M8 flushes too; a G90 line never reaches the estimate; M64 and M65
        // switch without a flush.
        {{"M8", "G90"}, 30},
        {{"M64 P1", "M65 P1"}, 20},
    };
    for (const TCase& c : cases) {
        const std::string text = c.Lines.empty() ? "(empty)" : c.Lines[0];
        EXPECT_EQ(Estimate(c.Lines), c.Ms) << text;
    }
}

TEST_F(EstimateTest, SpindleRampsFromItsCurrentSpeed)
{
    Machine.SpindleValue = 25000;  // half of 20000 rpm
    EXPECT_EQ(Estimate({"M3 S10000"}), 30);
    EXPECT_EQ(Estimate({"M3 S12000"}), 30 + 400);
    SpindleSettings.Acceleration = 0;  // no ramp, and no division by zero
    EXPECT_EQ(Estimate({"M3 S12000"}), 30);
}

// The spindle as Load finds it: turning at 9000 rpm, its counter-clockwise
// output on. A clockwise start ramps it to rest first and then up; the
// same direction ramps from 9000 rpm.
TEST_F(EstimateTest, SpindleTurningAtLoadIsReversedThroughRest)
{
    OutputPortDefs[ofSpindleCW].Assigned = 1;
    OutputPortDefs[ofSpindleCCW].Assigned = 1;
    Machine.SpindleValue = 22500;
    struct TCase
    {
        int Direction;
        std::string Line;
        int64_t Ms;
    };
    const TCase cases[] = {
        {-1, "M13 S6000", 30 + 1800 + 1200},
        {-1, "M3 S6000", 30 + 1800 + 1200},
        {-1, "M14 S6000", 30 + 600},
        {1, "M4 S12000", 30 + 1800 + 2400},
        {1, "M3 S6000", 30 + 600},
        // Neither output on: the speed alone.
        {0, "M4 S6000", 30 + 600},
        {-1, "M5", 30 + 1800},
    };
    for (const TCase& c : cases) {
        Machine.SpindleDirection = c.Direction;
        EXPECT_EQ(Estimate({c.Line}), c.Ms) << c.Line << " turning " << c.Direction;
    }
}

// The runner ramps the spindle only with smooth start on (off by default):
// from the speed it has to the one asked for, at most the maximum; a
// reversal ramps to rest and up again where the output of the direction it
// turned in is assigned; M2 and M30 ramp it to rest and end the run.
// Without smooth start the speed changes at once: a packet per spindle code.
TEST_F(EstimateTest, SpindleRampsAsTheRunnerRampsIt)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        bool DirectionOutputs;
        int64_t WithoutSmoothStart;
        int64_t WithSmoothStart;
    };
    const TCase cases[] = {
        {{"M3 S10000"}, false, 30, 30 + 2000},
        {{"M3 S10000", "M5"}, false, 40, 40 + 2 * 2000},
        // 20000 rpm at most: 400 steps of 50 rpm.
        {{"M3 S30000"}, false, 30, 30 + 4000},
        {{"M3 S10000", "M4 S8000"}, true, 40, 40 + 2000 + 2000 + 1600},
        {{"M13 S10000", "M14 S8000"}, true, 40, 40 + 2000 + 2000 + 1600},
        {{"M4 S10000", "M3 S8000"}, true, 40, 40 + 2000 + 2000 + 1600},
        // Without the direction outputs the runner sees no reversal.
        {{"M3 S10000", "M4 S8000"}, false, 40, 40 + 2000 + 400},
        // Stopped in between: no reversal.
        {{"M3 S10000", "M5", "M4 S10000"}, true, 50, 50 + 3 * 2000},
        {{"M3 S10000", "M30"}, false, 40, 40 + 2000 + 2000},
        {{"M3 S10000", "M2"}, false, 40, 40 + 2000 + 2000},
        // Nothing after the end of the run counts.
        {{"M3 S10000", "M30", "G4 P1000", "M4 S5000"}, false, 40, 40 + 2000 + 2000},
    };
    for (const TCase& c : cases) {
        OutputPortDefs[ofSpindleCW].Assigned = c.DirectionOutputs ? 1 : 0;
        OutputPortDefs[ofSpindleCCW].Assigned = c.DirectionOutputs ? 1 : 0;
        const std::string text = c.Lines.back() + (c.DirectionOutputs ? " with direction outputs" : "");
        SpindleSettings.UseAcceleration = 0;
        EXPECT_EQ(Estimate(c.Lines), c.WithoutSmoothStart) << text << " without smooth start";
        SpindleSettings.UseAcceleration = 1;
        EXPECT_EQ(Estimate(c.Lines), c.WithSmoothStart) << text << " with smooth start";
    }
}

TEST_F(EstimateTest, SpindleCountsOnlyForTheMoveFreeBlock)
{
    const int64_t chained = Estimate({"G1 X10 F1500 M3 S10000"});
    const int64_t separate = Estimate({"G1 X10 F1500", "M3 S10000"});
    EXPECT_EQ(chained, separate);
    EXPECT_GT(chained, 2000 + 30);
}

TEST_F(EstimateTest, StartLineSkipsWhatComesBefore)
{
    // 361 ms in four steps, 111 ms in two; four packets.
    EXPECT_EQ(Estimate({"G4 P1000", "G4 P300", "G4 P50"}, 1), 400 + 200 + 40);
}

TEST_F(EstimateTest, LongSlowMoveIsCountedWithoutMakingItsTicks)
{
    // G1 X1000 F0: 320000 steps at 0.001 step per tick, 3.2e8 ticks, 1.6e7 packets.
    EXPECT_NEAR(static_cast<double>(Estimate({"G1 X1000 F0"})), 160000020.0, 20.0);
}

// Fourteen such moves take 2.24e9 ms, past what 32 bits of ms hold (26 days).
TEST_F(EstimateTest, EstimatePastThirtyTwoBitsIsTheRealFigure)
{
    std::vector<std::string> lines;
    for (int move = 0; move < 7; ++move)
        lines.insert(lines.end(), {"G1 X1000 F0", "G1 X0 F0"});
    const int64_t ms = Estimate(lines);
    EXPECT_GT(ms, int64_t{INT32_MAX});
    EXPECT_NEAR(static_cast<double>(ms), 14 * 160000000.0, 14 * 20.0);
}

TEST_F(EstimateTest, CorrectProgramPassesTheCheck)
{
    SpindleSettings.Acceleration = 20000;  // keep the spindle lines short
    Estimate({"G0 X0 Y0 Z5", "M3 S1000", "G1 Z-1 F300", "G1 X10 Y3.33 F1200", "G2 X20 Y3.33 I5 J0", "G3 X10 Y3.33 R-5",
              "G81 X5 Y5 Z-2 R1 F200", "X8", "G80", "G1 X-7.123 Y19.7 Z0.5 A3", "G4 P10", "M5"},
             0, true);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(EstimateTest, CheckReportsLinesWhoseTicksDoNotAddUp)
{
    TGCodeLine record;
    record.Steps[axX] = 320;
    record.Steps[axY] = -7;
    const int64_t good[3] = {320, -7, 0};
    EXPECT_TRUE(CheckTickSums(4, record, 100, good));
    EXPECT_TRUE(LogLines().empty());
    const int64_t bad[3] = {319, -7, 0};
    EXPECT_FALSE(CheckTickSums(4, record, 100, bad));
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Error line=5 count=100 320 319;  -7 -7;  0 0; ");
}

}  // namespace
