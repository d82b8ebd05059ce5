// The tool change of M6 on the recording driver, whose position follows the
// motion packets: the ordered move lines, the nested runs in order with
// their titles, outputs 24 to 31 around the rack moves, the operator's
// messages, the return and the spindle, and Stop in the middle of a change.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "machine/run/RunStack.h"
#include "machine/run/RunnerToolChange.h"

namespace {

using namespace runtest;
using sim::TLogLine;

// The texts of the log lines, in order.
std::vector<std::string> Texts(const std::vector<TLogLine>& lines)
{
    std::vector<std::string> texts;
    for (const TLogLine& line : lines)
        texts.push_back(line.Text);
    return texts;
}

// Whether the wanted texts appear in this order (others may lie between).
bool InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted)
{
    // The search resumes just past the previous match, so each wanted text needs its own
    // occurrence: {"GOTO MAX Z", "GOTO MAX Z"} passes only if the log holds that text twice. An
    // empty wanted list returns true.
    auto at = texts.begin();
    for (const std::string& text : wanted) {
        at = std::find(at, texts.end(), text);
        if (at == texts.end())
            return false;
        // Stepping past the match keeps one log line from satisfying two consecutive wanted
        // entries.
        ++at;
    }
    return true;
}

// Each tuple is (axis, position in mm, change order, park order); every listed axis gets Use set
// to 1, and the orders are narrowed to uint8_t.
TAxisPosition Position(std::initializer_list<std::tuple<int, double, int, int>> axes)
{
    TAxisPosition position;
    for (const auto& [axis, mm, changeOrder, parkOrder] : axes) {
        position.Axis[axis].Use = 1;
        position.Axis[axis].Position = mm;
        position.Axis[axis].Order[ChangeOrderIndex] = uint8_t(changeOrder);
        position.Axis[axis].Order[ParkOrderIndex] = uint8_t(parkOrder);
    }
    return position;
}

// Each case gives the G-code lines that AppendOrderedMoves writes for one rack position. An order
// of 0 or a Use flag of 0 leaves the axis out, and axes that share an order value move together in
// one line.
TEST(OrderedMoves, AxesMoveInTheirPassesInMachineCoordinates)
{
    struct TCase
    {
        const char* Name;
        TAxisPosition Where;
        int OrderIndex;
        TAxisValues Offset;
        std::vector<std::string> Lines;
    };
    // Y keeps its position and orders but has Use cleared, so only X should produce a move.
    TAxisPosition unused = Position({{axX, 10, 1, 1}, {axY, 20, 1, 1}});
    unused.Axis[axY].Use = 0;
    // In "the park order" case the park orders are Y 1, Z 2 and X 3, so the lines follow that
    // order and ignore the change orders. In "the machine offset" case, X 10 with an offset of 320
    // becomes X9 and A 1 with an offset of -160 becomes A1.5, so 320 offset units count as 1 mm.
    const std::vector<TCase> cases = {
        {"Z first, then X and Y together",
         Position({{axX, 10, 2, 1}, {axY, 20.5, 2, 1}, {axZ, 5, 1, 1}}),
         ChangeOrderIndex,
         {},
         {"G00Z5", "G00X10Y20.5"}},
        {"the park order",
         Position({{axX, 10, 2, 3}, {axY, 20, 2, 1}, {axZ, 5, 1, 2}}),
         ParkOrderIndex,
         {},
         {"G00Y20", "G00Z5", "G00X10"}},
        {"order 0 stays", Position({{axX, 10, 0, 1}, {axZ, 5, 1, 1}}), ChangeOrderIndex, {}, {"G00Z5"}},
        {"use flag off stays", unused, ChangeOrderIndex, {}, {"G00X10"}},
        {"the machine offset",
         Position({{axX, 10, 1, 1}, {axA, 1, 6, 1}}),
         ChangeOrderIndex,
         {320, 0, 0, -160, 0, 0},
         {"G00X9", "G00A1.5"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGCodeProgram program;
        AppendOrderedMoves(program, c.Where, c.OrderIndex, c.Offset);
        EXPECT_EQ(program.Lines, c.Lines);
    }
}

class ToolChange : public TToolChangeRunTest
{
protected:
    // Reads the driver's current motor position in steps; index 0 is X and index 2 is Z.
    TMotorPosition Where()
    {
        TMotorPosition position{};
        Driver.GetPosition(position);
        return position;
    }
};

TEST_F(ToolChange, AManualChangeLiftsPausesAndReturnsBeforeTheSpindleTurnsAgain)
{
    ToolSettings.PauseForChange = 1;
    ToolSettings.MoveToMaxZ = 1;
    auto program = MakeProgram({"M4 S12000", "G1 X2 Z-1 F300", "G0 Z3", "G1 Z-1", "M6 T3", "G1 X3"});
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitPaused());
    EXPECT_EQ(GetRunStackCount(), 2) << "the PAUSE run above the changing run";
    EXPECT_FALSE(Driver.GetOutput(SpindlePin));
    // G0 Z3 is the program's largest Z, so the lift ends at 3 × 320 = 960 steps.
    EXPECT_EQ(Where()[2], 3 * 320) << "lifted to the program's largest Z";
    ASSERT_FALSE(RunProgram(*program)) << "Start resumes the pause";
    ASSERT_TRUE(WaitForRunsEnded(20000));

    const std::vector<TLogLine> log = Log.Take();
    EXPECT_TRUE(HasLine(log, TLogLine{"Please change tool T3 and press Start", lkInformation, true}));
    // "GOTO MAX Z" is expected twice: once before the pause and once after Start. The spindle's
    // counterclockwise line comes after "GOTO LAST POSITION".
    EXPECT_TRUE(InOrder(Texts(log),
                        {"Spindle rotation counterclockwise", "Spindle rotation stopped", "GOTO MAX Z",
                         "Please change tool T3 and press Start", "PAUSE", "GOTO MAX Z", "GOTO LAST POSITION",
                         "Spindle rotation counterclockwise", "End of program execution"}));
    EXPECT_TRUE(Driver.GetOutput(CounterClockwisePin));
    EXPECT_EQ(Where()[0], 3 * 320);
    EXPECT_EQ(Where()[2], -320);
    // 12000 × 50000 / 20000 gives an expected PWM value of 30000.
    EXPECT_EQ(Driver.GetSpindlePwm(), int(12000 * 50000 / 20000));
}

TEST_F(ToolChange, RemovingTheToolAsksForItsRemoval)
{
    ToolSettings.PauseForChange = 1;
    auto program = MakeProgram({"M6 T0"});
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitPaused());
    RunProgram(*program);
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_TRUE(HasLine(Log.Take(), TLogLine{"Please remove the tool and press Start", lkInformation, true}));
}

TEST_F(ToolChange, AnAutomaticChangeParksTheToolInHandAndFetchesTheNewOne)
{
    TToolList tools(5);
    tools[1].RackPosition = Position({{axX, 20, 1, 1}, {axZ, -2, 2, 2}});
    tools[4].RackPosition = Position({{axX, 50, 1, 1}, {axZ, -2, 2, 2}});
    ToolTable.Replace(tools);
    SetCurrentTool(2);
    ToolSettings.UseAtc = 1;
    ToolSettings.MoveToChangePosition = 1;
    // With MoveToChangePosition set, every leg of the change goes through Z 10, as the repeated
    // "GOTO TOOL CHANGE POSITION" lines show.
    ToolSettings.ChangePosition = Position({{axZ, 10, 1, 1}});
    auto program = MakeProgram({"M6 T5", "G0 X1"});
    RunToEnd(*program);

    EXPECT_EQ(GetCurrentTool(), 5);
    const std::vector<std::string> texts = Texts(Log.Take());
    EXPECT_TRUE(InOrder(texts,
                        {"GOTO TOOL CHANGE POSITION", "TOOL PARK T2", "GOTO TOOL CHANGE POSITION", "TOOL CHANGE T5",
                         "GOTO TOOL CHANGE POSITION", "GOTO LAST POSITION"}));
    // With UseAtc set, the change runs automatically and the operator is never asked to change the
    // tool.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Please change tool T5 and press Start"), 0);

    // Outputs 24..31 in their order, each pair around its rack move.
    std::vector<std::pair<int, bool>> switched;
    std::vector<size_t> motionsBefore;
    size_t motions = 0;
    // Each output event from pin 24 upwards is stored with the number of non-empty motion packets
    // seen before it. These counts show whether a move happened between two output switches.
    for (const TDriverEvent& event : Driver.Events()) {
        if (event.Kind == TEventKind::Motion && !event.IsEmptyPacket())
            ++motions;
        if (event.Kind == TEventKind::Output && event.Pin >= ofOnBeforeParkTool) {
            switched.emplace_back(event.Pin, event.On);
            motionsBefore.push_back(motions);
        }
    }
    const std::vector<std::pair<int, bool>> expected = {{24, true}, {25, false}, {26, true}, {27, false},
                                                        {28, true}, {29, false}, {30, true}, {31, false}};
    ASSERT_EQ(switched, expected);
    // Index 1 is output 25 going off and index 2 is output 26 going on. A larger count at index 2
    // means a move ran between those two switches.
    EXPECT_LT(motionsBefore[1], motionsBefore[2]) << "the park move between 24/25 and 26/27";
    // Outputs 26 and 27 switch with no motion packet between them.
    EXPECT_EQ(motionsBefore[2], motionsBefore[3]);
    EXPECT_LT(motionsBefore[5], motionsBefore[6]) << "the fetch move between 28/29 and 30/31";
    // X1 is 1 mm, or 320 steps.
    EXPECT_EQ(Where()[0], 320) << "the program goes on after the change";
}

TEST_F(ToolChange, StopDuringAChangeLeavesNoReturnAndTheSpindleOff)
{
    ToolSettings.PauseForChange = 1;
    auto program = MakeProgram({"M3 S6000", "G1 X1 F300", "M6 T4", "G1 X3"});
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitPaused());
    // The runs are stopped while the change is paused, waiting for the operator.
    StopAllRuns("");
    ASSERT_TRUE(WaitForRunsEnded(20000));
    const std::vector<std::string> texts = Texts(Log.Take());
    // Without "GOTO LAST POSITION" in the log, no return move ran.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "GOTO LAST POSITION"), 0);
    EXPECT_FALSE(Driver.GetOutput(SpindlePin));
    EXPECT_FALSE(Driver.GetOutput(ClockwisePin));
    EXPECT_EQ(Driver.GetSpindlePwm(), 0);
    // X still stands at X1 (320 steps), so the G1 X3 after the change never ran.
    EXPECT_EQ(Where()[0], 320) << "nothing after the change moved";
}

}  // namespace
