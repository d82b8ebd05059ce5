// The coordinate panel's macro moves: the homing lists, the homing program
// builder and its messages, and the refusals while something runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "config/Settings.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/reactions/MachineLinks.h"
#include "machine/run/MacroMoves.h"
#include "sim/SimHost.h"

namespace {

// Logged when the built program holds nothing but G91. This includes an empty list and a list
// whose axes were all skipped or lacked a home input.
const char* const NoHomingText = "To use HOME functions, configure Home function \"Settings\"-\"Machine size\", "
                                 "configure the HOME ports for the axes or set use soft limit!";

// Logged for each listed, enabled axis that has neither a home input nor a soft limit on its
// homing side; letter is the axis letter, such as 'Y'.
std::string NotConfigured(char letter)
{
    return std::string("The ") + letter +
        "-axis HOME port is not configured. For the HOME function to work, set the input port, or set use soft "
        "limit!";
}

// On the recording driver of the run tests: a macro that starts is a run
// that announces its title.
class TMacroMovesTest : public runtest::TRunTest
{
protected:
    void SetUp() override
    {
        // Port assignments are cleared on both sides, so a home input assigned by one test cannot
        // give an axis in another test a switch.
        TRunTest::SetUp();
        ClearPortAssignments();
    }
    void TearDown() override
    {
        TRunTest::TearDown();
        ClearPortAssignments();
    }

    // Stops the runs started and splits the log: the messages before the
    // first run announced itself, and the titles the runs announced.
    struct TStarts
    {
        std::vector<sim::TLogLine> Before;
        std::vector<std::string> Titles;
    };
    TStarts TakeStarts(sim::TLogCapture& log)
    {
        // Runs are stopped first so every announcement is in the log before it is taken. Titles
        // are cut from Starting execution "T" by dropping the prefix and the closing quote; lines
        // after the first announcement that are not announcements are discarded.
        StopAllRuns("");
        EXPECT_TRUE(WaitForRunsEnded(20000));
        const std::string announce = "Starting execution \"";
        TStarts starts;
        for (const sim::TLogLine& line : log.Take()) {
            if (line.Text.rfind(announce, 0) == 0)
                starts.Titles.push_back(line.Text.substr(announce.size(), line.Text.size() - announce.size() - 1));
            else if (starts.Titles.empty())
                starts.Before.push_back(line);
        }
        return starts;
    }

    // Home input of the axis on a pin, with the axis' travel and speeds.
    static void HomeInput(int axis)
    {
        // Each axis owns InputsPerAxis consecutive input definitions, and slot 2 of that block
        // serves as its home input, on pin 10 + axis (axis 1 on pin 11).
        InputPortDefs[std::size_t(axis * InputsPerAxis + 2)].Assigned = 1;
        InputPortDefs[std::size_t(axis * InputsPerAxis + 2)].Pin = 10 + axis;
    }
    static void Travel(int axis, double min, double max, double speed, double back)
    {
        AxisSizeSettings[std::size_t(axis)].Min = min;
        AxisSizeSettings[std::size_t(axis)].Max = max;
        AxisSizeSettings[std::size_t(axis)].HomingSpeed = speed;
        AxisSizeSettings[std::size_t(axis)].HomingReturnSpeed = back;
    }
};

TEST_F(TMacroMovesTest, AllHomeFollowsTheHomeOrderWithTheExampleProgram)
{
    // Default orders Z 1, Y 2, X 3; Z homes to its maximum, X and Y to their minimum.
    AxisSizeSettings[axZ].HomeToMax = 1;
    AxisSizeSettings[axY].HomeToMin = 1;
    AxisSizeSettings[axX].HomeToMin = 1;
    // Entries are one-based axis numbers, signed by direction: 3 is Z to its maximum, and -2 and
    // -1 are Y and X to their minimum.
    EXPECT_EQ(HomeAllEntries(), (std::vector<int>{3, -2, -1}));
    EXPECT_EQ(HomeXYEntries(), (std::vector<int>{-2, -1}));
    EXPECT_EQ(SafeZEntries(), (std::vector<int>{3}));

    for (int axis : {axX, axY, axZ})
        HomeInput(axis);
    Travel(axX, 0, 300, 300, 100);
    Travel(axY, -50, 150.5, 250, 80);
    Travel(axZ, -80, 0, 200, 50);
    sim::TLogCapture log;
    // Each axis gets a relative search over its whole travel at HomingSpeed, then a move back the
    // other way at HomingReturnSpeed. Y with travel -50..150.5 searches -200.5 at F250 and returns
    // 200.5 at F80; the digit after G38.3 or G38.4 is the entry's axis number.
    EXPECT_EQ(BuildHomingLines(HomeAllEntries()),
              (std::vector<std::string>{"G91", "G38.33Z80F200", "G38.43Z-80F50", "G38.32Y-200.5F250", "G38.42Y200.5F80",
                                        "G38.31X-300F300", "G38.41X300F100"}));
    EXPECT_TRUE(log.Take().empty());
    ASSERT_TRUE(RunHomingProgram(HomeAllEntries(), HomeAllTitle));
    const TStarts starts = TakeStarts(log);
    EXPECT_EQ(starts.Titles, std::vector<std::string>{"ALL HOME"});
    EXPECT_TRUE(starts.Before.empty());
}

TEST_F(TMacroMovesTest, AnAxisWithBothDirectionsHomesToItsMinimumFirst)
{
    AxisSizeSettings[axX].HomeToMin = 1;
    AxisSizeSettings[axX].HomeToMax = 1;
    AxisSizeSettings[axY].HomeOrder = 3;  // same order as X: X first
    AxisSizeSettings[axY].HomeToMax = 1;
    // With both directions set, X is listed twice, minimum first.
    EXPECT_EQ(HomeAllEntries(), (std::vector<int>{-1, 1, 2}));
    EXPECT_EQ(HomeXYEntries(), (std::vector<int>{-1, 1, 2}));
}

TEST_F(TMacroMovesTest, TheBuilderLeavesOutWhatCannotHome)
{
    struct TCase
    {
        const char* Name;
        void (*Prepare)();
        std::vector<int> Entries;
        std::vector<std::string> Lines;
        std::vector<std::string> Errors;
    };
    // Default settings give a travel of 0 and speeds of 300 out and 100 back, so the distances
    // below print as 0 or -0.
    const std::vector<TCase> cases = {
        {"soft limit at the minimum stands for the switch",
         [] { AxisSizeSettings[axX].SoftLimitMin = 1; },
         {-1},
         {"G91", "G38.31X-0F300", "G38.41X0F100"},
         {}},
        {"soft limit on the other side does not",
         [] { AxisSizeSettings[axX].SoftLimitMax = 1; },
         {-1},
         {"G91"},
         {NotConfigured('X'), NoHomingText}},
        {"a disabled axis is skipped silently",
         [] {
             AxisSettings[axA].Enabled = 0;
             AxisSizeSettings[axA].SoftLimitMax = 1;
         },
         {4},
         {"G91"},
         {NoHomingText}},
        {"the slave of X is skipped silently",
         [] {
             SlaveAxisSettings[axX].Enabled = 1;
             SlaveAxisSettings[axX].SlaveIndex = int32_t(axA);
             AxisSizeSettings[axA].SoftLimitMax = 1;
             AxisSizeSettings[axX].SoftLimitMax = 1;
         },
         {4, 1},
         {"G91", "G38.31X0F300", "G38.41X-0F100"},
         {}},
        {"two axes naming each other both home",
         [] {
             SlaveAxisSettings[axX].Enabled = 1;
             SlaveAxisSettings[axX].SlaveIndex = int32_t(axY);
             SlaveAxisSettings[axY].Enabled = 1;
             SlaveAxisSettings[axY].SlaveIndex = int32_t(axX);
             AxisSizeSettings[axY].SoftLimitMax = 1;
         },
         {2},
         {"G91", "G38.32Y0F300", "G38.42Y-0F100"},
         {}},
        {"a missing home input is reported, the others home",
         [] { AxisSizeSettings[axZ].SoftLimitMax = 1; },
         {-2, 3},
         {"G91", "G38.33Z0F300", "G38.43Z-0F100"},
         {NotConfigured('Y')}},
        {"an empty list", [] {}, {}, {"G91"}, {NoHomingText}},
    };
    for (const TCase& c : cases) {
        RestoreDefaultSettings();
        ClearPortAssignments();
        c.Prepare();
        sim::TLogCapture log;
        EXPECT_EQ(BuildHomingLines(c.Entries), c.Lines) << c.Name;
        // Discards the build's messages, so the errors checked below come from RunHomingProgram
        // alone.
        log.Take();
        const bool started = RunHomingProgram(c.Entries, "T");
        // A program starts only when the build produced more than the G91 line. Its errors come
        // before any start announcement, and each must be an error with attention set.
        EXPECT_EQ(started, c.Lines.size() > 1) << c.Name;
        const TStarts starts = TakeStarts(log);
        EXPECT_EQ(starts.Titles, started ? std::vector<std::string>{"T"} : std::vector<std::string>{}) << c.Name;
        std::vector<std::string> errors;
        for (const sim::TLogLine& line : starts.Before) {
            EXPECT_EQ(line.Kind, lkError) << c.Name;
            EXPECT_TRUE(line.Attention) << c.Name;
            errors.push_back(line.Text);
        }
        EXPECT_EQ(errors, c.Errors) << c.Name;
    }
}

TEST_F(TMacroMovesTest, NumbersAreWrittenWithoutExponent)
{
    // Distances and feeds print in fixed notation: 5e-7 as 0.0000005 and 1e-5 as 0.00001.
    AxisSizeSettings[axZ].SoftLimitMax = 1;
    Travel(axZ, 0, 0.0000005, 0.5, 1e-5);
    EXPECT_EQ(BuildHomingLines({3}),
              (std::vector<std::string>{"G91", "G38.33Z0.0000005F0.5", "G38.43Z-0.0000005F0.00001"}));
}

TEST_F(TMacroMovesTest, NothingStartsWhileARunOrAMeasurementIsOn)
{
    // While a held run or a tool-zero search is active, both kinds of macro return false without
    // queuing a run or logging anything.
    AxisSizeSettings[axZ].SoftLimitMax = 1;
    {
        runtest::THeldRun run;
        ASSERT_TRUE(run.Started);
        sim::TLogCapture log;
        EXPECT_FALSE(RunHomingProgram(SafeZEntries(), SafeZTitle));
        EXPECT_FALSE(RunPanelMacro(GotoZeroLines(), GotoZeroTitle));
        EXPECT_EQ(GetRunStackCount(), 1) << "only the held run";
        EXPECT_TRUE(log.Take().empty());
    }
    {
        runtest::TSearchingToolZero measurement;
        ASSERT_TRUE(measurement.Started);
        sim::TLogCapture log;
        EXPECT_FALSE(RunHomingProgram(SafeZEntries(), SafeZTitle));
        EXPECT_FALSE(RunPanelMacro(GotoZeroLines(), GotoZeroTitle));
        EXPECT_EQ(GetRunStackCount(), 0);
        EXPECT_TRUE(log.Take().empty());
    }
    // GOTO ZERO first brings Z to 0 with G01, then sends all six axes to 0 with G00.
    EXPECT_EQ(GotoZeroLines(), (std::vector<std::string>{"G01Z0", "G00X0Y0Z0A0B0C0"}));
    EXPECT_EQ(GotoX0Y0Lines(), (std::vector<std::string>{"G00X0Y0"}));
    sim::TLogCapture log;
    EXPECT_TRUE(RunPanelMacro(GotoZeroLines(), GotoZeroTitle));
    // The second macro starts only after the first has ended, so both titles appear, in that
    // order.
    EXPECT_TRUE(WaitForRunsEnded(20000));
    EXPECT_TRUE(RunPanelMacro(GotoX0Y0Lines(), GotoX0Y0Title));
    EXPECT_EQ(TakeStarts(log).Titles, (std::vector<std::string>{"GOTO ZERO", "GOTO X0Y0"}));
}

// Going to the zero of one axis is a macro of its own: it brings that axis,
// and only that one, to 0 in the work system.
TEST_F(TMacroMovesTest, GotoAxisZeroMovesThatAxisToItsZero)
{
    Driver.MoveWithPackets = true;
    // Starting from motor position 640, -320, 960, only the third coordinate reaches 0; X still
    // reads 640 after the refused calls below.
    Driver.SetPosition({640, -320, 960, 0, 0, 0});
    sim::TLogCapture log;
    ASSERT_TRUE(GotoAxisZero(axZ));
    ASSERT_TRUE(WaitForRunsEnded(20000));
    TMotorPosition position{};
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{640, -320, 0, 0, 0, 0}));
    EXPECT_EQ(TakeStarts(log).Titles, std::vector<std::string>{"GOTO ZERO AXIS Z"});
    // Indices outside 0..5 are refused without starting anything.
    EXPECT_FALSE(GotoAxisZero(6));
    EXPECT_FALSE(GotoAxisZero(-1));

    {
        runtest::THeldRun run;
        ASSERT_TRUE(run.Started);
        EXPECT_FALSE(GotoAxisZero(axX));
        EXPECT_EQ(GetRunStackCount(), 1) << "only the held run";
    }
    {
        runtest::TSearchingToolZero measurement;
        ASSERT_TRUE(measurement.Started);
        EXPECT_FALSE(GotoAxisZero(axX));
        EXPECT_EQ(GetRunStackCount(), 0);
    }
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position[axX], 640);
}

}  // namespace
