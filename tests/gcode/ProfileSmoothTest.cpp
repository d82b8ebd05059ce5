// Smooth motion: short collinear lines planned into one run in one walk and
// moved at the run's common speed in the next.

#include "WalkTestSupport.h"
#include "gcode/SpeedProfile.h"

namespace {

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
        EXPECT_TRUE(Program->WalkTicks(recorder.Sink(), -1, false));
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
    // At 4 steps per tick a joined 5-step line would take one tick, but the
    // line before it (from rest, 5 steps) cannot hand it that speed: the
    // joint is a stop and the line ramps up and brakes within its steps.
    EXPECT_GT(recorder.Records()[5].Ticks.size(), 1u);
    EXPECT_LE(recorder.Records()[5].Ticks.front().Steps[axX], 1);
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

TEST_F(ProfileSmoothTest, EstimateWalkPlansButDoesNotApply)
{
    struct TCase
    {
        const char* Middle;
        bool LongerThanOff;  // the estimate with the setting on is longer than without
    };
    // Ten short lines: Load's estimate walk only plans, so its estimate is
    // that of the setting off. With a long line in the middle the planning
    // makes it start from rest, and that enters the same walk.
    for (const TCase c : {TCase{nullptr, false}, TCase{"long", true}}) {
        GeneralSettings.SmoothMotion = 0;
        const int32_t off = Loaded(TenShortLines(c.Middle));
        GeneralSettings.SmoothMotion = 1;
        const int32_t on = Loaded(TenShortLines(c.Middle));
        if (c.LongerThanOff)
            EXPECT_GT(on, off);
        else
            EXPECT_EQ(on, off);
        // The planned program walks slower: the runs move at 2 steps per tick.
        EXPECT_GT(Program->EstimateTotalTime(false), on);
    }
}

// ---- the planner, record by record ----------------------------------------------------

// A record as the planner sees it: its dominant steps (X) and corner angles.
struct TPlanStep
{
    int32_t Steps;
    int32_t StartAngle;
    int32_t EndAngle;
};

// What the planner left on each record.
struct TPlanned
{
    int32_t StartAngle;
    int32_t EndAngle;
    int32_t SmoothSpeed;
};

struct TPlanCase
{
    const char* Name;
    std::vector<TPlanStep> Records;
    std::vector<TPlanned> Planned;
    bool RunOpen;  // a run is still open after the last record
};

void PrintTo(const TPlanCase& c, std::ostream* os) { *os << c.Name; }

class PlanSmoothSpeedTest : public ::testing::TestWithParam<TPlanCase>
{};

// AxisAccel 0.5 and a speed limit of 4 steps per tick: lines of 1, 2, 5 and
// 20 steps reach 0, 1, 2 and 4 steps per tick from rest (short), a line of
// 100 steps 9 (long).
TEST_P(PlanSmoothSpeedTest, RunsOpenJoinAndClose)
{
    const TPlanCase& c = GetParam();
    TGCodeProgram program;
    for (int axis = 0; axis < AxisCount; ++axis) {
        program.Exec().AxisAccel[axis] = 0.5;
        program.Exec().AxisSpeed[axis] = 4.0;
    }
    program.LineRecords.resize(c.Records.size());
    for (size_t i = 0; i < c.Records.size(); ++i) {
        TGCodeLine& record = program.LineRecords[i];
        record.Steps[axX] = c.Records[i].Steps;
        record.StartAngle = c.Records[i].StartAngle;
        record.EndAngle = c.Records[i].EndAngle;
    }
    for (TGCodeLine& record : program.LineRecords)
        PlanSmoothSpeed(program, record);
    ASSERT_EQ(c.Planned.size(), c.Records.size());
    for (size_t i = 0; i < c.Planned.size(); ++i) {
        const TGCodeLine& record = program.LineRecords[i];
        EXPECT_EQ(record.StartAngle, c.Planned[i].StartAngle) << "record " << i;
        EXPECT_EQ(record.EndAngle, c.Planned[i].EndAngle) << "record " << i;
        EXPECT_EQ(record.SmoothSpeed, c.Planned[i].SmoothSpeed) << "record " << i;
    }
    EXPECT_EQ(program.Exec().SmoothRunStart != nullptr, c.RunOpen);
    EXPECT_EQ(program.Exec().SmoothPrevLine, &program.LineRecords.back());
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PlanSmoothSpeedTest,
    ::testing::Values(
        // A long line, a corner of 26 degrees, three short lines: the run
        // opens from rest (the long line ends at rest) and moves at the
        // slowest line's 1 step per tick, held by the run's first line.
        TPlanCase{"OpensAfterACornerAbove25",
                  {{100, 180, 26}, {5, 26, 0}, {2, 0, 10}, {20, 10, 180}},
                  {{180, 180, 9}, {180, 0, 1}, {0, 10, 1}, {10, 180, 4}},
                  false},
        TPlanCase{"NoRunAfterACornerOf25",
                  {{100, 180, 25}, {5, 25, 0}, {2, 0, 180}},
                  {{180, 25, 9}, {25, 0, 2}, {0, 180, 1}},
                  false},
        // A short line between two corners stays alone.
        TPlanCase{"NoRunOnALineEndingAtACorner", {{5, 90, 25}, {5, 25, 0}}, {{90, 25, 2}, {25, 0, 2}}, false},
        // A corner of 25 degrees inside a run keeps it open (its lines still
        // stop there); one of 26 ends it, and the next line opens a new run.
        TPlanCase{"CornerOf25KeepsTheRun",
                  {{5, 90, 0}, {5, 0, 25}, {2, 25, 0}, {5, 0, 180}},
                  {{180, 0, 1}, {0, 25, 2}, {25, 0, 1}, {0, 180, 2}},
                  false},
        TPlanCase{"CornerOf26EndsTheRun",
                  {{5, 90, 0}, {5, 0, 26}, {2, 26, 0}, {5, 0, 10}},
                  {{180, 0, 2}, {0, 180, 2}, {180, 0, 1}, {0, 10, 2}},
                  true},
        // A long line ends the run before it, at rest on both sides; the
        // short line after it flows on from it and opens no run.
        TPlanCase{"LongLineStopsTheRunBeforeIt",
                  {{5, 90, 0}, {5, 0, 0}, {100, 0, 0}, {5, 0, 180}},
                  {{180, 0, 2}, {0, 180, 2}, {180, 0, 9}, {0, 180, 2}},
                  false},
        // A line below one step per tick keeps SmoothSpeed 0 and counts as 1
        // in the run's speed; a run it opens has the speed 0.
        TPlanCase{"TooShortLineInARun", {{5, 90, 0}, {1, 0, 0}, {5, 0, 5}}, {{180, 0, 1}, {0, 0, 0}, {0, 5, 2}}, true},
        TPlanCase{"TooShortLineOpensARun", {{1, 90, 0}, {5, 0, 5}}, {{180, 0, 0}, {0, 5, 2}}, true},
        // A record that does not move is not planned.
        TPlanCase{"NoMotionIsNotPlanned", {{0, 90, 0}, {5, 0, 180}}, {{90, 0, 0}, {0, 180, 2}}, false}),
    [](const ::testing::TestParamInfo<TPlanCase>& info) { return std::string(info.param.Name); });

TEST(PlanSmoothSpeedRecord, ReachableSpeedAndDominantAxis)
{
    struct TCase
    {
        double Accel;
        std::array<int32_t, 6> Steps;
        int32_t Speed;
        uint8_t Axis;
    };
    const TCase cases[] = {
        {0.5, {5, 0, 0, 0, 0, 0}, 2, axX},  // 4, 3, 1, -1: k = 4, trunc(0.5 x 4)
        {0.5, {0, -10, 0, 0, 0, 0}, 3, axY},  // the sign plays no part
        {0.5, {7, 7, 0, 0, 0, 0}, 2, axX},  // a tie goes to the axis first in X..C
        {0.5, {7, 8, 0, 0, 0, 0}, 2, axY},   {0.5, {0, 0, 0, 0, 0, 110}, 10, axC},
        {0.5, {1, 0, 0, 0, 0, 0}, 0, axX},  // below one step per tick
        {0.1, {9, 0, 0, 0, 0, 0}, 0, axX},   {0.1, {10, 0, 0, 0, 0, 0}, 1, axX},
    };
    for (const TCase& c : cases) {
        TGCodeProgram program;
        std::fill(std::begin(program.Exec().AxisAccel), std::end(program.Exec().AxisAccel), c.Accel);
        std::fill(std::begin(program.Exec().AxisSpeed), std::end(program.Exec().AxisSpeed), 100.0);
        TGCodeLine record;
        std::copy(c.Steps.begin(), c.Steps.end(), record.Steps);
        PlanSmoothSpeed(program, record);
        EXPECT_EQ(record.SmoothSpeed, c.Speed) << c.Accel << " " << c.Steps[0] << " " << c.Steps[1];
        EXPECT_EQ(record.DominantAxis, c.Axis) << c.Accel << " " << c.Steps[0] << " " << c.Steps[1];
    }
}

TEST(PlanSmoothSpeedRecord, PlannedRecordIsLeftAlone)
{
    TGCodeProgram program;
    std::fill(std::begin(program.Exec().AxisAccel), std::end(program.Exec().AxisAccel), 0.5);
    std::fill(std::begin(program.Exec().AxisSpeed), std::end(program.Exec().AxisSpeed), 4.0);
    program.LineRecords.resize(2);
    TGCodeLine& before = program.LineRecords[0];
    TGCodeLine& record = program.LineRecords[1];
    program.Exec().SmoothPrevLine = &before;
    before.EndAngle = 90;
    record.Steps[axY] = 5;
    record.StartAngle = 90;
    record.EndAngle = 0;
    record.SmoothSpeed = 3;
    PlanSmoothSpeed(program, record);
    EXPECT_EQ(record.SmoothSpeed, 3);
    EXPECT_EQ(record.DominantAxis, axX);
    EXPECT_EQ(record.StartAngle, 90);
    EXPECT_EQ(before.EndAngle, 90);
    EXPECT_EQ(program.Exec().SmoothRunStart, nullptr);
    EXPECT_EQ(program.Exec().SmoothPrevLine, &before);
}

}  // namespace
