// The coordinate panel's macro moves: the homing lists, the homing program
// builder and its messages, and the refusals while something runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/Settings.h"
#include "machine/CoordinateSystems.h"
#include "machine/MacroMoves.h"
#include "sim/SimHost.h"

namespace {

// The tests expect this message whenever the list leaves nothing to home, so the built program
// holds only "G91"; it comes after any per-axis messages.
const char* const NoHomingText = "To use HOME functions, configure Home function \"Settings\"-\"Machine size\", "
                                 "configure the HOME ports for the axes or set use soft limit!";

// Expected once for each listed axis that has neither a home input nor a soft limit on the side it
// homes to; the other axes in the list still home.
std::string NotConfigured(char letter)
{
    return std::string("The ") + letter +
        "-axis HOME port is not configured. For the HOME function to work, set the input port, or set use soft "
        "limit!";
}

// Replaces the machine control links with lambdas that report the Running and Measuring flags and
// record each macro program with its title instead of running it. Settings and port assignments
// are reset before and after each test, so no case sees another's bindings.
class TMacroMovesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        ClearPortAssignments();
        TMachineControlLinks links;
        links.IsRunning = [this] { return Running; };
        links.IsToolZeroRunning = [this] { return Measuring; };
        links.RunMacroProgram = [this](const std::vector<std::string>& lines, std::string_view title) {
            Started.push_back({lines, std::string(title)});
            return true;
        };
        SetMachineControlLinks(std::move(links));
    }
    void TearDown() override
    {
        SetMachineControlLinks({});
        RestoreDefaultSettings();
        ClearPortAssignments();
    }

    // Home input of the axis on a pin, with the axis' travel and speeds.
    static void HomeInput(int axis)
    {
        // Sets only Assigned and Pin of the axis' home input; each axis gets its own pin, 10 plus
        // its index.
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

    struct TStarted
    {
        std::vector<std::string> Lines;
        std::string Title;
    };
    bool Running = false;
    bool Measuring = false;
    std::vector<TStarted> Started;
};

TEST_F(TMacroMovesTest, AllHomeFollowsTheHomeOrderWithTheExampleProgram)
{
    // Default orders Z 1, Y 2, X 3; Z homes to its maximum, X and Y to their minimum.
    AxisSizeSettings[axZ].HomeToMax = 1;
    AxisSizeSettings[axY].HomeToMin = 1;
    AxisSizeSettings[axX].HomeToMin = 1;
    // Entries are axis numbers counted from 1 (X 1, Y 2, Z 3), negative when the axis homes to its
    // minimum, in home order: Z (order 1) homes to its maximum, giving 3, then Y and X give -2 and
    // -1. HomeXYEntries leaves Z out, and SafeZEntries holds Z alone.
    EXPECT_EQ(HomeAllEntries(), (std::vector<int>{3, -2, -1}));
    EXPECT_EQ(HomeXYEntries(), (std::vector<int>{-2, -1}));
    EXPECT_EQ(SafeZEntries(), (std::vector<int>{3}));

    for (int axis : {axX, axY, axZ})
        HomeInput(axis);
    Travel(axX, 0, 300, 300, 100);
    Travel(axY, -50, 150.5, 250, 80);
    Travel(axZ, -80, 0, 200, 50);
    sim::TLogCapture log;
    ASSERT_TRUE(RunHomingProgram(HomeAllEntries(), HomeAllTitle));
    ASSERT_EQ(Started.size(), 1u);
    EXPECT_EQ(Started[0].Title, "ALL HOME");
    // Each axis gives a G38.3n approach at the homing speed and a G38.4n move back at the return
    // speed, n being its number. The distance is the travel, max minus min: Z 0 - (-80) = 80
    // towards its maximum at F200, then -80 at F50; Y 150.5 - (-50) = 200.5 towards its minimum,
    // so -200.5 at F250, then +200.5 at F80.
    EXPECT_EQ(Started[0].Lines,
              (std::vector<std::string>{"G91", "G38.33Z80F200", "G38.43Z-80F50", "G38.32Y-200.5F250", "G38.42Y200.5F80",
                                        "G38.31X-300F300", "G38.41X300F100"}));
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(TMacroMovesTest, AnAxisWithBothDirectionsHomesToItsMinimumFirst)
{
    AxisSizeSettings[axX].HomeToMin = 1;
    AxisSizeSettings[axX].HomeToMax = 1;
    AxisSizeSettings[axY].HomeOrder = 3;  // same order as X: X first
    AxisSizeSettings[axY].HomeToMax = 1;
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
    // With the default sizes the travel is zero, which is written as "0" or "-0" depending on the
    // direction, and the default speeds F300 and F100 appear.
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
             // Y is listed and homes, although X names it as its slave, because Y names X in turn.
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
        Started.clear();
        c.Prepare();
        sim::TLogCapture log;
        const bool started = RunHomingProgram(c.Entries, "T");
        // A run is asked for only when the expected program holds more than "G91"; a bare "G91" is
        // never passed to RunMacroProgram.
        EXPECT_EQ(started, c.Lines.size() > 1) << c.Name;
        if (c.Lines.size() > 1) {
            ASSERT_EQ(Started.size(), 1u) << c.Name;
            EXPECT_EQ(Started[0].Lines, c.Lines) << c.Name;
        } else {
            EXPECT_TRUE(Started.empty()) << c.Name;
        }
        std::vector<std::string> errors;
        // Every message the builder logs here is an error marked for attention; only the texts and
        // their order are compared with the case.
        for (const sim::TLogLine& line : log.Take()) {
            EXPECT_EQ(line.Kind, lkError) << c.Name;
            EXPECT_TRUE(line.Attention) << c.Name;
            errors.push_back(line.Text);
        }
        EXPECT_EQ(errors, c.Errors) << c.Name;
    }
}

TEST_F(TMacroMovesTest, NumbersAreWrittenWithoutExponent)
{
    AxisSizeSettings[axZ].SoftLimitMax = 1;
    // A travel of 0.0000005 and a return speed of 1e-5 must come out as plain decimals,
    // "0.0000005" and "0.00001".
    Travel(axZ, 0, 0.0000005, 0.5, 1e-5);
    EXPECT_EQ(BuildHomingLines({3}),
              (std::vector<std::string>{"G91", "G38.33Z0.0000005F0.5", "G38.43Z-0.0000005F0.00001"}));
}

TEST_F(TMacroMovesTest, NothingStartsWhileARunOrAMeasurementIsOn)
{
    AxisSizeSettings[axZ].SoftLimitMax = 1;
    // While a run or a tool-zero measurement is on, neither the homing builder nor a panel macro
    // starts anything, and neither logs a message.
    for (const auto& [running, measuring] : {std::pair{true, false}, std::pair{false, true}}) {
        Running = running;
        Measuring = measuring;
        sim::TLogCapture log;
        EXPECT_FALSE(RunHomingProgram(SafeZEntries(), SafeZTitle));
        EXPECT_FALSE(RunPanelMacro(GotoZeroLines(), GotoZeroTitle));
        EXPECT_TRUE(Started.empty());
        EXPECT_TRUE(log.Take().empty());
    }
    Running = Measuring = false;
    EXPECT_TRUE(RunPanelMacro(GotoZeroLines(), GotoZeroTitle));
    EXPECT_TRUE(RunPanelMacro(GotoX0Y0Lines(), GotoX0Y0Title));
    ASSERT_EQ(Started.size(), 2u);
    // GOTO ZERO first brings Z to zero with G01, then moves all six axes to zero with G00.
    EXPECT_EQ(Started[0].Lines, (std::vector<std::string>{"G01Z0", "G00X0Y0Z0A0B0C0"}));
    EXPECT_EQ(Started[0].Title, "GOTO ZERO");
    EXPECT_EQ(Started[1].Lines, (std::vector<std::string>{"G00X0Y0"}));
    EXPECT_EQ(Started[1].Title, "GOTO X0Y0");
}

}  // namespace
