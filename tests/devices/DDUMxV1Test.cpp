// The DDUMxV1 driver: its figures and setting lists, the exact bytes of every
// report it sends (read back by the simulated board), and the decoding of its
// status reports with the three-report wait after Connect.

#include <gtest/gtest.h>

#include <cmath>

#include "FamilyFixture.h"
#include "devices/Ddumxv1Driver.h"
#include "sim/SimDDUMxV1.h"

namespace {

using namespace familytest;
using sim::TSimDDUMxV1;

class DDUMxV1 : public TFamilyTest<TDevDDUMxV1, TSimDDUMxV1>
{
protected:
    // Status reports of the board with these counters.
    void ReportCounters(const TMotorPosition& counters, int reports = 1)
    {
        Board.SetAxisCounters(counters);
        for (int i = 0; i < reports; ++i)
            Report();
    }
};

TEST_F(DDUMxV1, FixedFigures)
{
    EXPECT_EQ(Driver.GetTicksPerPacket(), 7);
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 254);
    EXPECT_EQ(Driver.EnumDeviceModes(0, {}), 0);
    EXPECT_FALSE(Driver.EndOfMotion());
    EXPECT_FALSE(Driver.IsEmergencyStop());
    EXPECT_FALSE(Driver.Disconnect());
}

// 7 × period × (21,250,000 / width / 2,000,000) / 1000. Stored ids outside
// the board's ranges are taken to the nearest id in range once, at Connect:
// the board is sent exactly the ids the packet period is computed from, so
// it runs each packet in the time the runner paces it with.
TEST_F(DDUMxV1, ConnectSendsTheIdsThePacketPeriodIsComputedFrom)
{
    struct TCase
    {
        int Width;
        int Period;
        int SentWidth;
        int SentPeriod;
        double Ms;
    };
    const double shortest = TDevDDUMxV1::PacketPeriodMs(254, 1020);
    const double longest = TDevDDUMxV1::PacketPeriodMs(1, 2039);
    EXPECT_NEAR(longest, 7 * 2039 * 10.625 / 1000, 1e-9);
    EXPECT_NEAR(TDevDDUMxV1::PacketPeriodMs(4, 1020), 18.965625, 1e-12);
    for (const TCase& c : std::vector<TCase>{{4, 1020, 4, 1020, 18.965625},
                                             {4, 510, 4, 1020, 18.965625},  // another board's id
                                             {1, 2039, 1, 2039, longest},
                                             {254, 1020, 254, 1020, shortest},
                                             {4, 1130, 4, 1130, 7 * 1130 * 2.65625 / 1000},
                                             {0, 1020, 1, 1020, 7 * 1020 * 10.625 / 1000},
                                             {4, 0, 4, 1020, 18.965625},
                                             {4, -5, 4, 1020, 18.965625},
                                             {4, 2040, 4, 2039, 7 * 2039 * 2.65625 / 1000},
                                             {4, 30000, 4, 2039, 7 * 2039 * 2.65625 / 1000}}) {
        SCOPED_TRACE(::testing::Message() << c.Width << " " << c.Period);
        DeviceSettings.PulseWidth = uint8_t(c.Width);
        DeviceSettings.PulsePeriod = int16_t(c.Period);
        ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
        EXPECT_EQ(Board.PulseWidthId(), c.SentWidth);
        EXPECT_EQ(Board.PulsePeriodId(), c.SentPeriod);
        // The period paced with is the one the board's ids give.
        const double ms = Driver.GetPacketPeriodMs();
        EXPECT_NEAR(ms, c.Ms, 1e-9);
        EXPECT_NEAR(ms, 7 * Board.PulsePeriodId() * (21250000.0 / Board.PulseWidthId() / 2000000.0) / 1000, 1e-9);
        EXPECT_GE(ms, shortest);
        EXPECT_LE(ms, longest);
        // A later change of the stored ids alone changes neither.
        DeviceSettings.PulsePeriod = int16_t(c.SentPeriod == 1020 ? 1500 : 1020);
        EXPECT_NEAR(Driver.GetPacketPeriodMs(), ms, 1e-12);
        TakeSent();
    }
}

TEST_F(DDUMxV1, PulseWidthList)
{
    std::vector<TOption> offered;
    EXPECT_TRUE(Driver.EnumPulseWidths(Collect(offered)));
    ASSERT_EQ(offered.size(), 254u);
    EXPECT_EQ(offered[0], (TOption{1, "21.3 us", false}));
    EXPECT_EQ(offered[1], (TOption{2, "10.6 us", false}));
    EXPECT_EQ(offered[2], (TOption{3, "7.1 us", false}));
    EXPECT_EQ(offered[3], (TOption{4, "5.3 us", true}));
    EXPECT_EQ(offered[4], (TOption{5, "4.3 us", false}));
    EXPECT_EQ(offered[253], (TOption{254, "0.1 us", false}));
    int defaults = 0;
    for (const TOption& option : offered)
        defaults += option.IsDefault ? 1 : 0;
    EXPECT_EQ(defaults, 1);
}

TEST_F(DDUMxV1, PulsePeriodList)
{
    std::vector<TOption> offered;
    EXPECT_EQ(Driver.EnumPulsePeriods(4, Collect(offered)), 20);
    ASSERT_EQ(offered.size(), 20u);
    EXPECT_EQ(offered[0], (TOption{1020, "19 ms", true}));
    EXPECT_EQ(offered[1], (TOption{1022, "19 ms", false}));
    EXPECT_EQ(offered[2], (TOption{1076, "20 ms", false}));
    EXPECT_EQ(offered[3], (TOption{1130, "21 ms", false}));
    EXPECT_EQ(offered[4], (TOption{1184, "22 ms", false}));
    EXPECT_EQ(offered[19], (TOption{1990, "37 ms", false}));
    // A width id of 0 is taken as 1: finite periods, 1020 first.
    offered.clear();
    EXPECT_GT(Driver.EnumPulsePeriods(0, Collect(offered)), 0);
    EXPECT_EQ(offered.front().Id, 1020);
    EXPECT_EQ(offered.front().Text, "76 ms");
}

TEST_F(DDUMxV1, ConnectSendsBothGroupsAroundThePulseSettings)
{
    DeviceSettings.PulseWidth = 5;
    DeviceSettings.PulsePeriod = 1130;
    EXPECT_TRUE(Driver.Connect(ReadConnectSettings()));
    const std::vector<TBytes> expected = {
        {0x1A, 0x01},
        {0x1D, 0x02},
        {0x01},
        {0x15, 5, 5, 5, 5, 5, 5},
        {0x16, 0x6A, 0x04, 0x00, 0x00},  // 1130
        {0x19, 0x18},
        {0x0C},
        {0x13},
        {},
    };
    EXPECT_EQ(TakeSent(), expected);
    EXPECT_EQ(Board.Initialisations(), 1);
    EXPECT_EQ(Board.PulseWidthId(), 5);
    EXPECT_EQ(Board.PulsePeriodId(), 1130);
}

// The tick (-3, 5, 0, -254, 1, -1) is 03 80 05 00 08 FE 01 08 01; the groups
// of ticks past the count are zero.
TEST_F(DDUMxV1, MotionPacketBytes)
{
    TPacketTicks ticks{};
    ticks[0].Steps = {-3, 5, 0, -254, 1, -1};
    ticks[1].Steps = {254, -254, 0, 0, 0, 0};
    ticks[2].Steps = {9, 9, 9, 9, 9, 9};  // past the count
    EXPECT_TRUE(Driver.SendMotion(ticks, 2));
    TBytes expected(64, 0);
    const TBytes head = {0x11, 0x03, 0x80, 0x05, 0x00, 0x08, 0xFE, 0x01, 0x08, 0x01,
                         0xFE, 0x08, 0xFE, 0,    0,    0,    0,    0,    0};
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_EQ(TakeSent(), std::vector<TBytes>{expected});
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{251, -249, 0, -254, 1, -1}));

    Host.SetWriteMode(sim::TSimWriteMode::Failing);
    EXPECT_FALSE(Driver.SendMotion(ticks, 7));
}

TEST_F(DDUMxV1, PollSetPositionAndPulseReports)
{
    Driver.SetOutput(0, true);
    Driver.SetOutput(31, true);
    Driver.SetSpindlePwm(25000);
    Driver.SetDirInvert(1, true);
    EXPECT_TRUE(Driver.Poll());
    EXPECT_TRUE(Driver.Poll());
    EXPECT_TRUE(Driver.SetPosition({1, -2, 3, -4, 0x12345678, 0}));
    EXPECT_TRUE(Driver.SetPulseWidth(9));
    EXPECT_TRUE(Driver.SetPulsePeriod(1500));
    const std::vector<TBytes> expected = {
        {0x12, 0x00, 0x00, 0x01, 0x00, 0x00, 0x80, 127, 0x00, 0x02, 0x00},
        {0x12, 0x01, 0x00, 0x01, 0x00, 0x00, 0x80, 127, 0x00, 0x02, 0x00},
        {0x05, 1,    0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0,
         0xFC, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0,    0, 0, 0},
        {0x15, 9, 9, 9, 9, 9, 9},
        {0x16, 0xDC, 0x05, 0x00, 0x00},  // 1500
    };
    EXPECT_EQ(TakeSent(), expected);
    EXPECT_EQ(Board.Outputs(), 0x80000001u);
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{1, -2, 3, -4, 0x12345678, 0}));
    EXPECT_EQ(Board.Polls(), 2);
}

TEST_F(DDUMxV1, SpindlePwmByte)
{
    for (const auto& [value, pwm] : std::vector<std::pair<int, int>>{
             {0, 0}, {196, 0}, {197, 1}, {25000, 127}, {49999, 254}, {50000, 255}, {90000, 255}, {-1, 0}}) {
        Driver.SetSpindlePwm(value);
        Driver.Poll();
        EXPECT_EQ(Board.SpindleOutput(), pwm) << value;
        EXPECT_EQ(Driver.GetSpindlePwm(), value);
    }
}

// Direction of axis n at bit n, step of axis n at bit 5 + n: X's step flag
// and C's direction flag share bit 5, and the flag set last decides it.
TEST_F(DDUMxV1, InversionMaskKeepsItsSharedBit)
{
    EXPECT_TRUE(Driver.SetStepInvert(0, true));
    EXPECT_EQ(Driver.InversionMask(), 0x0020);
    EXPECT_TRUE(Driver.SetDirInvert(5, false));  // as the connection does for C, after X
    EXPECT_EQ(Driver.InversionMask(), 0x0000);
    EXPECT_TRUE(Driver.SetStepInvert(5, true));
    EXPECT_TRUE(Driver.SetDirInvert(2, true));
    EXPECT_EQ(Driver.InversionMask(), 0x0404);
    EXPECT_FALSE(Driver.SetStepInvert(6, true));
    Driver.Poll();
    EXPECT_EQ(Board.InversionMask(), 0x0404);
}

TEST_F(DDUMxV1, ThreeReportsAfterConnectAreNotUsed)
{
    SavedDevicePosition = {10, 20, 30, 40, 50, 60};
    Board.SetAxisCounters({1, 2, 3, 4, 5, 6});
    Driver.Connect(ReadConnectSettings());
    for (int i = 0; i < 3; ++i) {
        const auto delivery = Report();
        EXPECT_FALSE(delivery.PositionsChanged || delivery.InputsChanged) << i;
        TMotorPosition position;
        EXPECT_FALSE(Driver.GetPosition(position));
    }
    EXPECT_EQ(Board.SetPositionReports(), 0);  // the third showed a position
    const auto fourth = Report();
    EXPECT_TRUE(fourth.PositionsChanged);
    EXPECT_TRUE(fourth.InputsChanged);
    TMotorPosition position;
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{1, 2, 3, 4, 5, 6}));
}

TEST_F(DDUMxV1, ThirdReportAllZeroLoadsTheSavedPosition)
{
    SavedDevicePosition = {10, -20, 30, -40, 50, -60};
    Driver.Connect(ReadConnectSettings());
    Report();
    Report();
    EXPECT_EQ(Board.SetPositionReports(), 0);
    Report();
    EXPECT_EQ(Board.SetPositionReports(), 1);
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{10, -20, 30, -40, 50, -60}));
    Report();
    TMotorPosition position;
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{10, -20, 30, -40, 50, -60}));
    // A new connection waits again.
    Driver.Connect(ReadConnectSettings());
    Board.SetAxisCounters({});
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Report().PositionsChanged);
    EXPECT_EQ(Board.SetPositionReports(), 2);
}

// A report shorter than 38 bytes is no status: not counted, not stored, and
// its missing bytes never read as a zero position.
TEST_F(DDUMxV1, ShortReportsAreIgnored)
{
    SavedDevicePosition = {5, 5, 5, 5, 5, 5};
    Board.SetAxisCounters({7, 7, 7, 7, 7, 7});
    Driver.Connect(ReadConnectSettings());
    TBytes full = Board.StatusReport();
    Digest(TBytes(full.begin(), full.begin() + 4));
    Digest(TBytes(full.begin(), full.begin() + 37));
    Digest({});
    Report();
    Report();
    Report();
    EXPECT_EQ(Board.SetPositionReports(), 0);  // the short reports did not stand for the third
    TMotorPosition position;
    EXPECT_FALSE(Driver.GetPosition(position));
    Report();
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{7, 7, 7, 7, 7, 7}));
    const auto delivery = Digest(TBytes(full.begin(), full.begin() + 30));
    EXPECT_FALSE(delivery.PositionsChanged || delivery.InputsChanged);
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{7, 7, 7, 7, 7, 7}));
}

TEST_F(DDUMxV1, StatusFieldsAndWhatCountsAsAChange)
{
    Driver.Connect(ReadConnectSettings());
    for (int i = 0; i < 4; ++i)
        Report();
    Board.SetInputPin(1, true);
    Board.SetInputPin(32, true);
    auto delivery = Report();
    EXPECT_FALSE(delivery.PositionsChanged);
    EXPECT_TRUE(delivery.InputsChanged);
    EXPECT_TRUE(Driver.GetInput(1));
    EXPECT_TRUE(Driver.GetInput(32));
    EXPECT_FALSE(Driver.GetInput(2));
    EXPECT_FALSE(Driver.GetInput(0));
    EXPECT_FALSE(Driver.GetInput(33));

    Board.SetFurtherStatus({0, 0, 0, 0, 1});  // byte 36
    delivery = Report();
    EXPECT_FALSE(delivery.PositionsChanged);
    EXPECT_TRUE(delivery.InputsChanged);

    // Bytes 0-3 and 37 on are not interpreted: a report differing only there
    // changes nothing.
    TBytes report = Board.StatusReport();
    report[0] ^= 0xFF;
    report[3] ^= 0xFF;
    report[37] ^= 0xFF;
    report[50] ^= 0xFF;
    delivery = Digest(report);
    EXPECT_FALSE(delivery.PositionsChanged || delivery.InputsChanged);
}

}  // namespace
