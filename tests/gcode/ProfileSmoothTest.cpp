// Smooth motion: short collinear lines planned into one run in one walk and
// moved at the run's common speed in the next.

#include "WalkTestSupport.h"

namespace
{

class ProfileSmoothTest : public WalkTestBase
{
protected:
    void SetUp() override
    {
        WalkTestBase::SetUp();
        // One step per mm, one tick per 1 ms packet: AxisFactor = 1/60000, so
        // an acceleration of 30000 is 0.5 step per tick per tick and a feed
        // of 240000 mm/min is 4 steps per tick.
        SetPacket(1, 1.0);
        for (int axis = 0; axis < AxisCount; ++axis) {
            AxisSettings[axis].PulsesPerMm = 1.0;
            AxisSettings[axis].Acceleration = 30000.0;
            AxisSettings[axis].Velocity = 240000.0;
        }
    }

    // Loads the lines (the estimate's walk plans) and walks them again.
    TWalkRecorder LoadAndWalk(const std::vector<std::string>& lines)
    {
        Loaded(lines, 0, true);
        TWalkRecorder recorder;
        EXPECT_TRUE(Program->WalkTicks(&TWalkRecorder::Callback, &recorder, -1, false));
        return recorder;
    }

    // A corner (Y), then ten lines of 5 steps in X.
    static std::vector<std::string> TenShortLines(const char* middle = nullptr)
    {
        std::vector<std::string> lines = {"G1 Y10 F240000"};
        int x = 0;
        for (int i = 0; i < 10; ++i) {
            x += (middle != nullptr && i == 5) ? 100 : 5;
            lines.push_back("G1 X" + std::to_string(x));
        }
        return lines;
    }
};

TEST_F(ProfileSmoothTest, OffLeavesTheRecordsAlone)
{
    const TWalkRecorder recorder = LoadAndWalk(TenShortLines());
    for (const TGCodeLine& record : Program->LineRecords) {
        EXPECT_EQ(record.SmoothSpeed, 0);
        EXPECT_EQ(record.DominantAxis, 0);
    }
    EXPECT_EQ(Program->LineRecords[1].StartAngle, 90);
    // At 4 steps per tick a joined 5-step line takes one tick.
    EXPECT_EQ(recorder.Records()[5].Ticks.size(), 1u);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ProfileSmoothTest, ShortLinesRunAtTheirCommonSpeed)
{
    GeneralSettings.SmoothMotion = 1;
    const TWalkRecorder recorder = LoadAndWalk(TenShortLines());
    // Each line reaches trunc(0.5 x 4) = 2 steps per tick from rest (5, 4, 3, 1, -1).
    for (int line = 1; line <= 10; ++line) {
        EXPECT_EQ(Program->LineRecords[static_cast<size_t>(line)].SmoothSpeed, 2) << line;
        EXPECT_EQ(Program->LineRecords[static_cast<size_t>(line)].DominantAxis, 0) << line;
    }
    // The first short line opens the run from rest; the corner line before it ends at rest.
    EXPECT_EQ(Program->LineRecords[1].StartAngle, CornerRest);
    EXPECT_EQ(Program->LineRecords[0].EndAngle, CornerRest);
    // The run moves at 2 steps per tick: a joined 5-step line takes 2 ticks.
    const std::vector<TWalkCall> records = recorder.Records();
    ASSERT_EQ(records.size(), 11u);
    for (size_t line = 2; line <= 9; ++line)
        EXPECT_EQ(records[line].Ticks.size(), 2u) << line;
    EXPECT_EQ(recorder.Sums()[axX], 50);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ProfileSmoothTest, LongLineEndsTheRunBeforeIt)
{
    GeneralSettings.SmoothMotion = 1;
    LoadAndWalk(TenShortLines("long"));
    // Line 6 moves 100 steps and reaches the speed limit.
    EXPECT_EQ(Program->LineRecords[5].EndAngle, CornerRest);
    EXPECT_EQ(Program->LineRecords[6].StartAngle, CornerRest);
}

TEST_F(ProfileSmoothTest, LinesTooShortForOneStepPerTickStayUnplanned)
{
    GeneralSettings.SmoothMotion = 1;
    LoadAndWalk({"G1 Y10 F240000", "G1 X1", "G1 X2", "G1 X3"});
    for (int line = 1; line <= 3; ++line)
        EXPECT_EQ(Program->LineRecords[static_cast<size_t>(line)].SmoothSpeed, 0) << line;
}

} // namespace
