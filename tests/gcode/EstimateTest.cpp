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

    int32_t Estimate(const std::vector<std::string>& lines, int32_t startLine = 0, bool check = false)
    {
        const int32_t ms = Loaded(lines, startLine, check);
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

TEST_F(EstimateTest, MovesCountWholePackets)
{
    const int32_t ms = Estimate({"G1 X100 F1500"});
    const int64_t ticks = WalkedTicks();
    ASSERT_GT(ticks, 20);
    // Only full packets: the remainder of an unfinished packet is not counted.
    EXPECT_EQ(ms, 10 * (ticks / 20));
    SetPacket(7, 2.5);
    EXPECT_EQ(Estimate({"G1 X100 F1500"}), static_cast<int32_t>(2.5 * static_cast<double>(WalkedTicks() / 7)));
}

TEST_F(EstimateTest, DwellsAndSpindleChanges)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        int32_t Ms;
    };
    const TCase cases[] = {
        {{}, 0},
        {{"G4 P1000"}, 1200},
        {{"G4 P0"}, 0},
        {{"G4 P500 S2"}, 2700},
        // One packet for the command, 200 ms, and 10000 / 50 ramp steps of 10 ms.
        {{"M3 S10000"}, 10 + 200 + 2000},
        {{"M3 S10000", "M5"}, 2 * (10 + 200 + 2000)},
        {{"M3 S10000", "M3 S12000"}, 2 * 210 + 2000 + 400},
        {{"M13 S-4000"}, 210 + 800},
        // M8 is no spindle code; a G90 line never reaches the estimate.
        {{"M8", "G90"}, 0},
    };
    for (const TCase& c : cases) {
        const std::string text = c.Lines.empty() ? "(empty)" : c.Lines[0];
        EXPECT_EQ(Estimate(c.Lines), c.Ms) << text;
    }
}

TEST_F(EstimateTest, SpindleRampsFromItsCurrentSpeed)
{
    Machine.SpindleValue = 25000;  // half of 20000 rpm
    EXPECT_EQ(Estimate({"M3 S10000"}), 210);
    EXPECT_EQ(Estimate({"M3 S12000"}), 210 + 400);
    SpindleSettings.Acceleration = 0;  // no ramp, and no division by zero
    EXPECT_EQ(Estimate({"M3 S12000"}), 210);
}

// The runner ramps the spindle only with smooth start on (off by default):
// from the speed it has to the one asked for, at most the maximum; a
// reversal ramps to rest and up again where the output of the direction it
// turned in is assigned; M2 and M30 ramp it to rest. Without smooth start
// the speed changes at once: a packet and 210 ms per spindle code.
TEST_F(EstimateTest, SpindleRampsAsTheRunnerRampsIt)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        bool DirectionOutputs;
        int32_t WithoutSmoothStart;
        int32_t WithSmoothStart;
    };
    const TCase cases[] = {
        {{"M3 S10000"}, false, 210, 210 + 2000},
        {{"M3 S10000", "M5"}, false, 420, 2 * (210 + 2000)},
        // 20000 rpm at most: 400 steps of 50 rpm.
        {{"M3 S30000"}, false, 210, 210 + 4000},
        {{"M3 S10000", "M4 S8000"}, true, 420, 210 + 2000 + 210 + 2000 + 1600},
        {{"M13 S10000", "M14 S8000"}, true, 420, 210 + 2000 + 210 + 2000 + 1600},
        {{"M4 S10000", "M3 S8000"}, true, 420, 210 + 2000 + 210 + 2000 + 1600},
        // Without the direction outputs the runner sees no reversal.
        {{"M3 S10000", "M4 S8000"}, false, 420, 210 + 2000 + 210 + 400},
        // Stopped in between: no reversal.
        {{"M3 S10000", "M5", "M4 S10000"}, true, 630, 3 * (210 + 2000)},
        {{"M3 S10000", "M30"}, false, 210, 210 + 2000 + 2000},
        {{"M3 S10000", "M2"}, false, 210, 210 + 2000 + 2000},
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
    const int32_t chained = Estimate({"G1 X10 F1500 M3 S10000"});
    const int32_t separate = Estimate({"G1 X10 F1500", "M3 S10000"});
    EXPECT_EQ(chained, separate);
    EXPECT_GT(chained, 2210);
}

TEST_F(EstimateTest, StartLineSkipsWhatComesBefore)
{
    EXPECT_EQ(Estimate({"G4 P1000", "G4 P300", "G4 P50"}, 1), 500 + 250);
}

TEST_F(EstimateTest, LongSlowMoveIsCountedWithoutMakingItsTicks)
{
    // G1 X1000 F0: 320000 steps at 0.001 step per tick, 3.2e8 ticks, 1.6e6 packets.
    EXPECT_NEAR(Estimate({"G1 X1000 F0"}), 160000000, 20);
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
