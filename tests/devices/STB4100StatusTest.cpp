// Decoding of the STB4100's status reports: positions, input pins, what
// counts as a change, the first usable report that completes the connection
// (and restores the saved position), and the handwheel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "STB4100Fixture.h"

namespace {

using stb4100test::SmallHistory;

using sim::THostCall;
using sim::TSimSTB4100;

// Each test gets Board, Driver and Host from the base fixture. Report sends one status frame from
// the simulated board through Driver, and returns the delivery flags that say what the driver
// counted as changed.
class STB4100Status : public stb4100test::TSTB4100Test
{
protected:
    // The board sends one status report; the driver digests it.
    sim::TSimDelivery Report()
    {
        Board.SendStatus();
        // The returned delivery carries PositionsChanged and InputsChanged for this one report.
        // HandwheelSteps and SelectingAnAxisAloneMakesNoSteps read InputsChanged.
        return Board.Deliver(Driver);
    }
};

TEST_F(STB4100Status, NothingKnownBeforeTheFirstReport)
{
    // The output starts non-zero on purpose. A failed GetPosition still resets it to the default
    // position, as the next check shows.
    TMotorPosition position{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{}));
    EXPECT_FALSE(Driver.GetInput(1));
    // FindInputState behaves the other way from GetPosition: when it fails it leaves its output
    // untouched, so the 9s must survive.
    TMotorPosition found{9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(Driver.FindInputState(1, false, found));
    EXPECT_EQ(found, (TMotorPosition{9, 9, 9, 9, 9, 9}));
}

TEST_F(STB4100Status, PositionsFromTheSecondHalfOfEachAxisBlock)
{
    // The four counters fill X..A. 0x7FFFFFFF and INT32_MIN show that the full signed 32-bit range
    // is read without loss. The two axes beyond A stay 0.
    Board.SetCounters({100, -200, 0x7FFFFFFF, INT32_MIN});
    const auto delivery = Report();
    EXPECT_TRUE(delivery.PositionsChanged);
    // With nothing stored before, the first report counts as both a position change and an input
    // change.
    EXPECT_TRUE(delivery.InputsChanged);  // the first report changes everything
    TMotorPosition position;
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{100, -200, 0x7FFFFFFF, INT32_MIN, 0, 0}));
}

TEST_F(STB4100Status, InputPinsOneToSixteen)
{
    // Bit n-1 is pin n. 0x8001 sets bit 0 (pin 1) and bit 15 (pin 16).
    Board.SetInputs(0x8001);  // pins 1 and 16
    Report();
    EXPECT_TRUE(Driver.GetInput(1));
    EXPECT_FALSE(Driver.GetInput(2));
    EXPECT_TRUE(Driver.GetInput(16));
    // Pin numbers are 1-based and stop at 16, so pins 0 and 17 read false instead of touching a
    // neighbouring bit.
    EXPECT_FALSE(Driver.GetInput(0));
    EXPECT_FALSE(Driver.GetInput(17));
}

TEST_F(STB4100Status, PinsBeyondSixteenAreNotInputs)
{
    // Bytes 44-45 are kept but carry no pins: a change there stores nothing.
    std::vector<uint8_t> report = Board.StatusReport();
    bool positions = false;
    bool inputs = false;
    // The first call stores the baseline and sets both flags. The second call must clear them
    // again, which shows that ProcessReport assigns the flags rather than adding to them.
    Driver.ProcessReport(report, positions, inputs);
    report[44] = 0xFF;
    report[45] = 0xFF;
    Driver.ProcessReport(report, positions, inputs);
    EXPECT_FALSE(positions);
    EXPECT_FALSE(inputs);
    // History gains an entry only for a report that changed positions or inputs. The count stays
    // at the one baseline entry.
    EXPECT_EQ(Driver.History().Count(), 1);
}

// Which byte changes count, and as what.
TEST_F(STB4100Status, ChangeFlags)
{
    struct TCase
    {
        const char* Name;
        // An Offset of -1 resends the first report unchanged. Byte 9 is X's low byte, 36 is A's
        // high byte, and byte 5 lies in X's block but outside its counter.
        int Offset;  // byte changed against the first report
        bool Positions;
        bool Inputs;
        // Stored means the second report added a second history entry.
        bool Stored;
    };
    const std::vector<TCase> cases = {
        {"nothing", -1, false, false, false},         {"kept byte 0", 0, false, false, false},
        {"kept byte 37", 37, false, false, false},    {"first half of the X block", 5, false, false, false},
        {"Z position", 25, true, false, true},        {"A position high byte", 36, true, false, true},
        {"input pin 1", 42, false, true, true},       {"input pin 16", 43, false, true, true},
        {"handwheel counter", 46, false, true, true}, {"kept byte 48", 48, false, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh driver for each case, so that its first report is always the baseline and its
        // history starts empty.
        TDevSTB4100 driver(SmallHistory);
        std::vector<uint8_t> report = Board.StatusReport();
        bool positions = false;
        bool inputs = false;
        driver.ProcessReport(report, positions, inputs);
        if (c.Offset >= 0)
            report[size_t(c.Offset)] ^= 0x01;
        driver.ProcessReport(report, positions, inputs);
        EXPECT_EQ(positions, c.Positions);
        EXPECT_EQ(inputs, c.Inputs);
        EXPECT_EQ(driver.History().Count(), c.Stored ? 2 : 1);
    }
}

// A report shorter than the status layout would read as a zero position:
// it is ignored, and never completes the connection.
TEST_F(STB4100Status, ShortAndEmptyReportsAreIgnored)
{
    // After Connect, the driver is waiting for its first usable report, and a usable one would
    // load this saved position.
    SavedDevicePosition = {11, 22, 33, 44, 0, 0};
    Driver.Connect(ReadConnectSettings());
    // Ten bytes reach X's low byte at offset 9. If this report were read, it would yield X = 0x2A
    // with the other axes zero.
    const std::vector<uint8_t> shortReport = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A};  // X's low byte only
    // oneShort is a full layout minus its last byte, which shows that the length check needs every
    // byte.
    std::vector<uint8_t> oneShort = Board.StatusReport();
    oneShort.pop_back();
    for (const std::vector<uint8_t>& report : {shortReport, std::vector<uint8_t>{}, oneShort}) {
        // The flags start true so that the check proves ProcessReport clears them for a rejected
        // report.
        bool positions = true;
        bool inputs = true;
        Driver.ProcessReport(report, positions, inputs);
        EXPECT_FALSE(positions);
        EXPECT_FALSE(inputs);
        TMotorPosition position;
        EXPECT_FALSE(Driver.GetPosition(position));
        // The connection stays at stbConnected, so no rejected report counts as the first usable
        // one.
        EXPECT_EQ(Driver.ConnectionState(), stbConnected);
    }
    // No set-position report went out and nothing was stored, so the saved position was never sent
    // on the strength of a short report.
    EXPECT_EQ(Board.SetPositionReports(), 0);
    EXPECT_EQ(Driver.History().Count(), 0);
}

// After a replug the first report of the new connection is the handwheel's
// baseline: the counter the board reported before is no reference.
TEST_F(STB4100Status, ConnectClearsTheHandwheelBaseline)
{
    // Input 5 is bit 4 and selects X. The counter value 100 becomes the handwheel baseline of the
    // old connection.
    Board.SetInputs(uint16_t(1u << 4));  // input 5: X
    Board.SetHandwheelCounter(100);
    Report();
    Host.ClearCalls();
    Driver.Connect(ReadConnectSettings());
    // Measured against the old baseline, this report would mean 5 - 100 = -95 steps. Connect
    // dropped that baseline, so this report only sets a new one.
    Board.SetHandwheelCounter(5);  // the board restarted its counter
    Report();
    EXPECT_TRUE(Host.Calls().empty()) << ::testing::PrintToString(Host.Calls());
    Host.ClearCalls();
    Board.SetHandwheelCounter(7);
    Report();
    // From 5 to 7 is +2 counts at factor 1, so X (axis 0) gets one StepJogAxis call of 2 steps.
    EXPECT_EQ(Host.Calls(), (std::vector<THostCall>{{"StepJogAxis", {0, 2, 1}, {}}}));
}

TEST_F(STB4100Status, FindInputStateWalksBackToTheChange)
{
    Board.SetCounters({10, 0, 0, 0});
    Report();
    // The three reports store X = 10 with pin 3 low, then 20 and 30 with pin 3 high. The third
    // report is stored because its position changed.
    Board.SetInput(3, true);
    Board.SetCounters({20, 0, 0, 0});
    Report();
    Board.SetCounters({30, 0, 0, 0});
    Report();
    TMotorPosition found;
    // The search finds the newest stored entry whose pin 3 matches the wanted state. For high that
    // is X = 30, for low the older X = 10.
    EXPECT_TRUE(Driver.FindInputState(3, true, found));
    EXPECT_EQ(found, (TMotorPosition{30, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Driver.FindInputState(3, false, found));
    EXPECT_EQ(found, (TMotorPosition{10, 0, 0, 0, 0, 0}));
    // Pins outside 1..16 are refused before any search.
    EXPECT_FALSE(Driver.FindInputState(17, false, found));
    EXPECT_FALSE(Driver.FindInputState(0, false, found));
}

// The first report without a not-ready mark completes the connection; it
// loads the saved position only when the board reports X..A all zero.
TEST_F(STB4100Status, FirstUsableReportCompletesTheConnection)
{
    struct TCase
    {
        const char* Name;
        // The number of reports with a not-ready mark that come before the usable one. Kind
        // chooses whether the mark is a flag or an FFFFh word.
        int NotReadyReports;
        TSimSTB4100::TNotReady Kind;
        std::array<int32_t, 4> BoardCounters;
        std::array<int32_t, 4> Expected;  // the board's counters afterwards
        // How many set-position reports the driver sends: 1 when the board's X..A are all zero,
        // otherwise 0.
        int SetPositionReports;
    };
    const std::vector<TCase> cases = {
        {"zero position, ready at once", 0, TSimSTB4100::TNotReady::Flag, {0, 0, 0, 0}, {11, -22, 33, 44}, 1},
        {"zero position, two flagged reports", 2, TSimSTB4100::TNotReady::Flag, {0, 0, 0, 0}, {11, -22, 33, 44}, 1},
        {"zero position, three FFFFh reports", 3, TSimSTB4100::TNotReady::Word, {0, 0, 0, 0}, {11, -22, 33, 44}, 1},
        {"board keeps a position", 0, TSimSTB4100::TNotReady::Flag, {0, 0, 5, 0}, {0, 0, 5, 0}, 0},
        {"board keeps a position after not-ready", 2, TSimSTB4100::TNotReady::Word, {-1, 0, 0, 0}, {-1, 0, 0, 0}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The saved position also holds the two axes past A, which the board's four counters
        // cannot take. Expected therefore lists only X..A.
        SavedDevicePosition = {11, -22, 33, 44, 55, 66};
        TSimSTB4100 board;
        // Automatic status is off, so the board reports only when SendStatus is called and each
        // report can be counted.
        board.SetAutoStatus(false);
        // The host writes to this local board for this case. The last line of the loop attaches
        // the fixture's Board again for later cases and tests.
        Host.AttachBoard(&board);
        TDevSTB4100 driver(SmallHistory);
        driver.Connect(ReadConnectSettings());
        board.SetCounters(c.BoardCounters);
        board.SetNotReady(c.NotReadyReports, c.Kind);
        for (int i = 0; i < c.NotReadyReports; ++i) {
            board.SendStatus();
            board.Deliver(driver);
            // A report with a not-ready mark never completes the connection, whatever counters it
            // carries.
            EXPECT_EQ(driver.ConnectionState(), stbConnected) << "not-ready report " << i;
        }
        // The restore waits for the usable report, even though every report so far showed a zero
        // position.
        EXPECT_EQ(board.SetPositionReports(), 0);
        board.SendStatus();
        board.Deliver(driver);
        EXPECT_EQ(driver.ConnectionState(), stbReady);
        EXPECT_EQ(board.SetPositionReports(), c.SetPositionReports);
        EXPECT_EQ(board.Counters(), c.Expected);
        // The board reports the restored counters next; later reports restore nothing.
        board.SendStatus();
        board.Deliver(driver);
        board.SetCounters({0, 0, 0, 0});
        board.SendStatus();
        board.Deliver(driver);
        // The count is unchanged, so only the report that completes the connection can cause a
        // restore.
        EXPECT_EQ(board.SetPositionReports(), c.SetPositionReports);
        EXPECT_TRUE(board.Errors().empty()) << ::testing::PrintToString(board.Errors());
        Host.AttachBoard(&Board);
    }
}

TEST_F(STB4100Status, NoRestoreBeforeConnect)
{
    SavedDevicePosition = {1, 2, 3, 4, 0, 0};
    Report();
    // Without Connect the driver stays at stbConnecting. Even an all-zero report then restores
    // nothing.
    EXPECT_EQ(Driver.ConnectionState(), stbConnecting);
    EXPECT_EQ(Board.SetPositionReports(), 0);
}

TEST_F(STB4100Status, SavedPositionReadBackAfterRestore)
{
    // Only X..A are restored and reported back, so 5000 and 6000 read back as 0.
    SavedDevicePosition = {1000, 2000, -3000, 4000, 5000, 6000};
    Driver.Connect(ReadConnectSettings());
    Report();  // all zero: the driver sends the saved position
    Report();  // the board reports it
    TMotorPosition position;
    EXPECT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{1000, 2000, -3000, 4000, 0, 0}));
}

// Handwheel: inputs 5..8 select X..A (lowest first), input 9 doubles,
// input 10 quadruples; every counter change becomes jog steps.
TEST_F(STB4100Status, HandwheelSteps)
{
    struct TCase
    {
        const char* Name;
        // Input bits: 5..8 pick the axis, 9 and 10 the factor. From and To are the handwheel
        // counter before and after.
        uint16_t Inputs;
        int16_t From;
        int16_t To;
        std::vector<THostCall> Expected;
    };
    // pin(n) is bit n-1, the same mapping as the inputs word in InputPinsOneToSixteen.
    const auto pin = [](int n) { return uint16_t(1u << (n - 1)); };
    // StepJogAxis takes axis, steps and factor, where steps = counter change × factor. For example
    // Z x2 is 5 × 2 = 10, and A x4 is -2 × 4 = -8.
    const std::vector<TCase> cases = {
        {"X, x1", pin(5), 0, 3, {{"StepJogAxis", {0, 3, 1}, {}}}},
        {"Y backwards", pin(6), 10, 7, {{"StepJogAxis", {1, -3, 1}, {}}}},
        {"Z x2", uint16_t(pin(7) | pin(9)), 0, 5, {{"StepJogAxis", {2, 10, 2}, {}}}},
        {"A x4", uint16_t(pin(8) | pin(10)), 0, -2, {{"StepJogAxis", {3, -8, 4}, {}}}},
        {"x2 wins over x4", uint16_t(pin(8) | pin(9) | pin(10)), 0, 1, {{"StepJogAxis", {3, 2, 2}, {}}}},
        {"inputs 5 and 6 drive X", uint16_t(pin(5) | pin(6)), 0, 1, {{"StepJogAxis", {0, 1, 1}, {}}}},
        {"no axis selected", pin(9), 0, 4, {}},
        {"counter passes its upper end", pin(5), 32766, -32767, {{"StepJogAxis", {0, 3, 1}, {}}}},
        {"counter passes its lower end", pin(5), -32767, 32767, {{"StepJogAxis", {0, -2, 1}, {}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh driver needs no Connect here: its first report alone sets the handwheel
        // baseline.
        TDevSTB4100 driver(SmallHistory);
        Host.ClearCalls();
        Board.SetInputs(c.Inputs);
        Board.SetHandwheelCounter(c.From);
        Board.SendStatus();
        Board.Deliver(driver);
        EXPECT_TRUE(Host.Calls().empty()) << "the first report never steps";
        Board.SetHandwheelCounter(c.To);
        Board.SendStatus();
        const auto delivery = Board.Deliver(driver);
        EXPECT_TRUE(delivery.InputsChanged);
        // The counter wraps at 16 bits. From 32766 to -32767 is -65533 + 65536 = +3, and from
        // -32767 to 32767 is 65534 - 65536 = -2.
        EXPECT_EQ(Host.Calls(), c.Expected);
    }
}

TEST_F(STB4100Status, SelectingAnAxisAloneMakesNoSteps)
{
    Board.SetHandwheelCounter(7);
    Report();
    // The counter stays at 7 while Y is selected, so the input change is reported but the step
    // count is zero.
    Board.SetInput(6, true);
    const auto delivery = Report();
    EXPECT_TRUE(delivery.InputsChanged);
    EXPECT_TRUE(Host.Calls().empty());
}

}  // namespace
