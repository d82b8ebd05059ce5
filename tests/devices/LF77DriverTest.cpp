// The LF77 driver against the simulated board with test tables: the fixed
// reports in table order, the tagged status items and their bounds, the poll
// silence of the first reports, the software-held position restored once per
// connection, and the refusal of a real board whose tables are not known.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverFixture.h"
#include "devices/Lf77Driver.h"
#include "sim/SimLF77.h"

namespace {

using sim::TSimLF77;
using TBytes = std::vector<uint8_t>;

using drivertest::SmallHistory;

class LF77Driver : public drivertest::TDriverTest<TSimLF77>
{
protected:
    // Hands one report to the driver; the flags it returned.
    std::pair<bool, bool> Process(const TBytes& report)
    {
        bool positions = false;
        bool inputs = false;
        Driver.ProcessReport(report, positions, inputs);
        return {positions, inputs};
    }

    TMotorPosition Position()
    {
        TMotorPosition position{};
        EXPECT_TRUE(Driver.GetPosition(position));
        return position;
    }

    TDevLF77 Driver{&TSimLF77::TestProtocol(), SmallHistory};
};

TEST_F(LF77Driver, FixedFigures)
{
    ASSERT_EQ(Driver.GetUsbIds().size(), 2u);
    EXPECT_EQ(Driver.GetUsbIds()[0], MakeUsbId(0x0483, 0x5750));
    EXPECT_EQ(Driver.GetUsbIds()[1], MakeUsbId(0x0483, 0x0000));
    EXPECT_EQ(Driver.GetName(), "Leafboy77|EDG381");
    EXPECT_EQ(Driver.GetTicksPerPacket(), 20);
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 254);
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 60.24);
    EXPECT_EQ(Driver.EnumDeviceModes(0, [](int16_t, std::string_view, bool) { return true; }), 0);
    EXPECT_FALSE(Driver.IsEmergencyStop());
    EXPECT_TRUE(Driver.EndOfMotion());
    EXPECT_TRUE(Driver.SetPulseWidth(83));
    EXPECT_TRUE(Driver.SetDirInvert(9, true));

    std::vector<std::pair<int, std::string>> widths;
    EXPECT_TRUE(Driver.EnumPulseWidths([&](int16_t id, std::string_view text, bool isDefault) {
        widths.push_back({id, std::string(text) + (isDefault ? "*" : "")});
        return true;
    }));
    EXPECT_EQ(widths,
              (std::vector<std::pair<int, std::string>>{
                  {99, "5 us*"}, {83, "6 us"}, {71, "7 us"}, {62, "8 us"}, {55, "9 us"}}));
    std::vector<std::pair<int, std::string>> periods;
    Driver.EnumPulsePeriods(99, [&](int16_t id, std::string_view text, bool isDefault) {
        periods.push_back({id, std::string(text) + (isDefault ? "*" : "")});
        return true;
    });
    EXPECT_EQ(periods, (std::vector<std::pair<int, std::string>>{{5, "5 ms*"}}));
}

TEST_F(LF77Driver, RegisteredAtItsIndex)
{
    CreateDeviceRegistry();
    EXPECT_NE(dynamic_cast<TDevLF77*>(GetRegisteredDevice(DeviceIndexLF77)), nullptr);
    EXPECT_EQ(FindDevice(0x0483, 0x1234), GetRegisteredDevice(DeviceIndexLF77));
}

TEST_F(LF77Driver, ConnectSendsTheInitialisationTableInOrder)
{
    EXPECT_TRUE(Driver.Connect(ReadConnectSettings()));
    EXPECT_EQ(Driver.ConnectionState(), lf77Connected);
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 43u);
    for (size_t row = 0; row < sent.size(); ++row) {
        const auto& table = TSimLF77::TestProtocol().Initialisation[row];
        EXPECT_EQ(sent[row].ReportId, 0x40);
        EXPECT_EQ(sent[row].Data, TBytes(table.begin(), table.begin() + 64)) << "row " << row;
    }
    EXPECT_TRUE(Board.Initialised());
}

// Without the board's tables nothing is made up: the connection is refused
// with a message and no report ever goes out.
TEST_F(LF77Driver, BoardWithUnknownTablesIsRefused)
{
    sim::TLogCapture log;
    TDevLF77 real{TDevLF77::BoardProtocol(), SmallHistory};
    ASSERT_EQ(TDevLF77::BoardProtocol(), nullptr);
    EXPECT_FALSE(real.Connect(ReadConnectSettings()));
    EXPECT_EQ(real.ConnectionState(), lf77Idle);
    drivertest::ExpectRefusal(log.Take(), "Leafboy77 EDG381");

    bool positions = false;
    bool inputs = false;
    for (int i = 0; i < 8; ++i)
        real.ProcessReport(TSimLF77::Items({0x06, 0xC0, uint8_t(i), 0, 0, 0}), positions, inputs);
    EXPECT_FALSE(real.Poll());
    EXPECT_FALSE(real.SendMotion(TPacketTicks{}, 20));
    EXPECT_EQ(Host.SentCount(), 0);
}

// The example item report: X becomes 16, the inputs 5 (pins 1 and 3), and
// every other position stays as the newest record had it.
TEST_F(LF77Driver, ItemReportSetsXAndInputs)
{
    Process(TSimLF77::Items({0x06, 0xC1, 0x07, 0, 0, 0, 0x06, 0xC5, 0xFF, 0xFF, 0xFF, 0xFF}));
    const auto flags = Process(TSimLF77::Items({0x06, 0xC0, 0x10, 0x00, 0x00, 0x00, 0x04, 0xE0, 0x05, 0x00, 0x00}));
    EXPECT_TRUE(flags.first);
    EXPECT_TRUE(flags.second);
    EXPECT_EQ(Position(), (TMotorPosition{16, 7, 0, 0, 0, -1}));
    EXPECT_TRUE(Driver.GetInput(1));
    EXPECT_FALSE(Driver.GetInput(2));
    EXPECT_TRUE(Driver.GetInput(3));
    EXPECT_FALSE(Driver.GetInput(17));
    TDeviceStatus newest;
    ASSERT_TRUE(Driver.History().GetNewest(newest));
    EXPECT_EQ(newest.Raw[0], 0x05);
    EXPECT_EQ(newest.Raw[13], 0x10);
}

// Reports that must not move anything past what they say, with a newest
// record of X = 3, inputs 2 to start from.
TEST_F(LF77Driver, ItemWalkStaysInsideTheReport)
{
    struct TCase
    {
        const char* Name;
        TBytes Report;
        int32_t X;
        uint32_t Inputs;
    };
    TBytes longReport(80, 0);
    for (size_t i = 0; i < 60; i += 6) {  // ten skipped items up to byte 60
        longReport[i] = 0x06;
        longReport[i + 1] = 0x77;
    }
    longReport[60] = 0x06;  // an item crossing byte 64: not read
    longReport[61] = 0xC0;
    longReport[62] = 0x63;
    // One item of 255 bytes: it runs past the end and is ignored.
    const TBytes sizeWalk = TSimLF77::Items({0xFF, 0xC0, 9, 0, 0, 0});
    const std::vector<TCase> cases = {
        {"size 0 ends the walk", TSimLF77::Items({0x00, 0xC0, 9, 0, 0, 0}), 3, 2},
        {"size 1 ends the walk", TSimLF77::Items({0x01, 0xC0, 9, 0, 0, 0}), 3, 2},
        {"unknown type skipped", TSimLF77::Items({0x03, 0x77, 0xAA, 0x06, 0xC0, 9, 0, 0, 0}), 9, 2},
        {"item too small for its value", TSimLF77::Items({0x04, 0xC0, 9, 0, 0x04, 0xE0, 6, 0}), 3, 6},
        {"item past the end", sizeWalk, 3, 2},
        {"long delivery read to byte 64", longReport, 3, 2},
        {"short report ignored", TBytes{0x06, 0xC0, 9, 0, 0, 0}, 3, 2},
    };
    for (const TCase& test : cases) {
        TDevLF77 driver{&TSimLF77::TestProtocol(), SmallHistory};
        bool positions = false;
        bool inputs = false;
        driver.ProcessReport(TSimLF77::Items({0x06, 0xC0, 3, 0, 0, 0, 0x04, 0xE0, 2, 0}), positions, inputs);
        driver.ProcessReport(test.Report, positions, inputs);
        TMotorPosition position{};
        driver.GetPosition(position);
        TDeviceStatus newest;
        ASSERT_TRUE(driver.History().GetNewest(newest));
        EXPECT_EQ(position[0], test.X) << test.Name;
        EXPECT_EQ(newest.Inputs, test.Inputs) << test.Name;
        EXPECT_EQ(driver.ProcessedReports(), test.Report.size() < 64 ? 1 : 2) << test.Name;
    }
}

// Changes are reported as by the other drivers, and only a change is kept.
TEST_F(LF77Driver, ChangesAreReportedAndOnlyChangesKept)
{
    const TBytes first = TSimLF77::Items({0x06, 0xC2, 5, 0, 0, 0});
    EXPECT_EQ(Process(first), std::make_pair(true, true));
    EXPECT_EQ(Process(first), std::make_pair(false, false));
    EXPECT_EQ(Process(TSimLF77::Items({0x04, 0xE0, 1, 0})), std::make_pair(false, true));
    EXPECT_EQ(Process(TSimLF77::Items({0x06, 0xC3, 1, 0, 0, 0})), std::make_pair(true, false));
    EXPECT_EQ(Process(TSimLF77::Items({0x04, 0xF0, 1, 2})), std::make_pair(false, false));
    EXPECT_EQ(Driver.History().Count(), 3);
    EXPECT_EQ(Driver.ProcessedReports(), 5);
}

TEST_F(LF77Driver, PollIsSilentForTheFirstSixReports)
{
    for (int report = 1; report <= 6; ++report) {
        EXPECT_TRUE(Driver.Poll());
        EXPECT_EQ(Host.SentCount(), 0) << "after " << report - 1 << " reports";
        Process(TSimLF77::Items({0x06, 0xC0, uint8_t(report), 0, 0, 0}));
    }
    EXPECT_TRUE(Driver.Poll());
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].ReportId, 0x01);
        const auto& table = TSimLF77::TestProtocol().Poll[i];
        EXPECT_EQ(sent[i].Data, TBytes(table.begin(), table.end()));
    }
    EXPECT_EQ(Board.PollSets(), 1);
}

TEST_F(LF77Driver, MotionIsTheFixedReportWhateverTheTicks)
{
    TPacketTicks ticks{};
    ticks[0].Steps = {100, -5, 0, 0, 0, 3};
    EXPECT_TRUE(Driver.SendMotion(ticks, 20));
    EXPECT_TRUE(Driver.SendMotion(TPacketTicks{}, 20));
    const auto sent = Host.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].Data, sent[1].Data);
    EXPECT_EQ(sent[0].ReportId, 0x01);
    EXPECT_EQ(Board.MotionReports(), 2);
    Host.SetWriteMode(sim::TSimWriteMode::NotConnected);
    EXPECT_TRUE(Driver.SendMotion(ticks, 20));  // the board's motion report is never checked
}

TEST_F(LF77Driver, OutputsAndSpindleAreStoredOnly)
{
    EXPECT_FALSE(Driver.SetOutput(17, true));
    EXPECT_FALSE(Driver.SetOutput(0, true));
    EXPECT_TRUE(Driver.SetOutput(1, true));
    EXPECT_FALSE(Driver.GetOutput(1));
    EXPECT_TRUE(Driver.SetSpindlePwm(25000));
    EXPECT_EQ(Driver.GetSpindlePwm(), 25000);
    EXPECT_EQ(Host.SentCount(), 0);
}

// The saved position becomes the software position at the first report of
// each connection, whatever the board reports; the board is never told.
TEST_F(LF77Driver, SavedPositionRestoredOncePerConnection)
{
    SavedDevicePosition = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    Host.ClearSent();
    Board.SetPositions({500, 0, 0, 0, 0, 0});
    Board.SendStatus();
    EXPECT_TRUE(Board.Deliver(Driver).PositionsChanged);
    EXPECT_EQ(Driver.ConnectionState(), lf77Ready);
    EXPECT_EQ(Position(), (TMotorPosition{10, 20, 30, 40, 50, 60}));

    Board.SetPositions({600, 0, 0, 0, 0, 0});
    Board.SendStatus();
    Board.Deliver(Driver);
    EXPECT_EQ(Position(), (TMotorPosition{110, 20, 30, 40, 50, 60}));

    Driver.SetPosition({0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Position(), (TMotorPosition{}));
    EXPECT_EQ(Host.SentCount(), 0);

    // A new connection restores again, also when the board reports nothing new.
    SavedDevicePosition = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
    Board.SendStatus();
    Board.Deliver(Driver);
    EXPECT_EQ(Position(), (TMotorPosition{1, 2, 3, 4, 5, 6}));
}

TEST_F(LF77Driver, FindInputStateUsesTheSoftwarePosition)
{
    Process(TSimLF77::Items({0x06, 0xC0, 100, 0, 0, 0, 0x04, 0xE0, 0x00, 0x80}));  // pin 16 on
    Process(TSimLF77::Items({0x06, 0xC0, 120, 0, 0, 0, 0x04, 0xE0, 0x00, 0x00}));
    Driver.SetPosition({20, 0, 0, 0, 0, 0});  // offset 100
    TMotorPosition found{};
    EXPECT_TRUE(Driver.FindInputState(16, true, found));
    EXPECT_EQ(found[0], 0);
    EXPECT_TRUE(Driver.FindInputState(16, false, found));
    EXPECT_EQ(found[0], 20);
    EXPECT_FALSE(Driver.FindInputState(17, false, found));
}

}  // namespace
