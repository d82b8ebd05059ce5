// The DDxMxV5 driver: its figures, lists and modes, the exact bytes of its
// numbered reports and both motion codings (read back by the simulated
// board), and status decoding with software offsets.

#include <gtest/gtest.h>

#include <thread>

#include "FamilyFixture.h"
#include "devices/Ddxmxv5Driver.h"
#include "sim/SimDDxMxV5.h"

namespace {

using namespace familytest;
using sim::TSimDDxMxV5;

class DDxMxV5 : public TFamilyTest<TDevDDxMxV5, TSimDDxMxV5>
{
protected:
    // The mode is taken by the driver at Connect, as after an Apply.
    void SetMode(int mode)
    {
        DeviceSettings.DeviceMode = int16_t(mode);
        Board.SetDeviceMode(mode);
        Driver.Connect(ReadConnectSettings());
        TakeSent();
    }

    // Connects and lets the three unused reports pass.
    void ConnectAndWait()
    {
        Driver.Connect(ReadConnectSettings());
        for (int i = 0; i < 3; ++i)
            Report();
    }

    // The tick groups of the last motion packet sent (after the header).
    TBytes LastGroups()
    {
        const auto sent = TakeSent();
        EXPECT_FALSE(sent.empty());
        return sent.empty() ? TBytes{} : TBytes(sent.back().begin() + 3, sent.back().end());
    }
};

TEST_F(DDxMxV5, FiguresFollowTheDeviceMode)
{
    EXPECT_EQ(Driver.GetMaxStepsPerTick(), 127);
    DeviceSettings.PulsePeriod = 510;
    SetMode(0);
    EXPECT_EQ(Driver.GetTicksPerPacket(), 10);
    EXPECT_DOUBLE_EQ(Driver.GetPacketPeriodMs(), 12.932);
    SetMode(1);
    EXPECT_EQ(Driver.GetTicksPerPacket(), 6);
    EXPECT_NEAR(Driver.GetPacketPeriodMs(), 7.7592, 1e-9);
    SetMode(10);
    EXPECT_EQ(Driver.GetTicksPerPacket(), 10);
    EXPECT_FALSE(Driver.EndOfMotion());
    EXPECT_FALSE(Driver.IsEmergencyStop());
}

// Stored period ids outside 510..1019 are taken to the nearest one once, at
// Connect, and the board is sent exactly the id the packet period is
// computed from: the settings' built-in 1020 belongs to another board and
// runs as 1019, so the queue neither grows nor drains.
TEST_F(DDxMxV5, ConnectSendsThePeriodIdThePacketPeriodIsComputedFrom)
{
    for (int mode : {0, 1}) {
        SetMode(mode);
        const int ticks = mode == 1 ? 6 : 10;
        const double shortest = TDevDDxMxV5::PacketPeriodMs(ticks, 510);
        const double longest = TDevDDxMxV5::PacketPeriodMs(ticks, 1019);
        for (const auto& [stored, sent] : std::vector<std::pair<int, int>>{
                 {510, 510}, {1019, 1019}, {1020, 1019}, {593, 593}, {0, 510}, {-3, 510}, {509, 510}, {32767, 1019}}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " stored " << stored);
            DeviceSettings.PulsePeriod = int16_t(stored);
            ASSERT_TRUE(Driver.Connect(ReadConnectSettings()));
            EXPECT_EQ(Board.PulsePeriodId(), sent);
            const double ms = Driver.GetPacketPeriodMs();
            EXPECT_NEAR(ms, ticks * (Board.PulsePeriodId() * 2.52 + 8) / 1000, 1e-9);
            EXPECT_GE(ms, shortest);
            EXPECT_LE(ms, longest);
            DeviceSettings.PulsePeriod = int16_t(sent == 510 ? 700 : 510);
            EXPECT_NEAR(Driver.GetPacketPeriodMs(), ms, 1e-12);
        }
    }
}

TEST_F(DDxMxV5, ListsAndModes)
{
    std::vector<TOption> offered;
    EXPECT_TRUE(Driver.EnumPulseWidths(Collect(offered)));
    EXPECT_EQ(offered, (std::vector<TOption>{{1, "2 us", true}}));

    offered.clear();
    SetMode(0);
    EXPECT_EQ(Driver.EnumPulsePeriods(1, Collect(offered)), 14);
    ASSERT_EQ(offered.size(), 14u);
    EXPECT_EQ(offered[0], (TOption{510, "13 ms", true}));
    EXPECT_EQ(offered[1], (TOption{513, "13 ms", false}));
    EXPECT_EQ(offered[2], (TOption{553, "14 ms", false}));
    EXPECT_EQ(offered[3], (TOption{593, "15 ms", false}));
    EXPECT_EQ(offered[4], (TOption{632, "16 ms", false}));
    EXPECT_EQ(offered[13], (TOption{989, "25 ms", false}));

    offered.clear();
    SetMode(1);
    EXPECT_EQ(Driver.EnumPulsePeriods(1, Collect(offered)), 9);
    ASSERT_EQ(offered.size(), 9u);
    EXPECT_EQ(offered[0], (TOption{510, "8 ms", true}));
    EXPECT_EQ(offered[1], (TOption{526, "8 ms", false}));
    EXPECT_EQ(offered[2], (TOption{593, "9 ms", false}));
    EXPECT_EQ(offered[8], (TOption{989, "15 ms", false}));

    offered.clear();
    EXPECT_EQ(Driver.EnumDeviceModes(5, Collect(offered)), 2);
    EXPECT_EQ(offered, (std::vector<TOption>{{0, "DDSMxV5", true}, {1, "DDUMxV5", false}}));
}

TEST_F(DDxMxV5, ConnectSendsNumberedInitialisation)
{
    DeviceSettings.PulseWidth = 1;
    DeviceSettings.PulsePeriod = 593;
    EXPECT_TRUE(Driver.Connect(ReadConnectSettings()));
    const std::vector<TBytes> expected = {
        Padded({0, 0, 0x08, 0x01}, 12), Padded({1, 0, 0x0B, 0x02}, 12),
        Padded({2, 0, 0x01}, 12),       Padded({3, 0, 0x0C}, 12),
        {4, 0, 0x07, 1, 1, 1, 1, 1, 1}, {5, 0, 0x06, 0x51, 0x02, 0x00, 0x00},  // 593
        Padded({6, 0, 0x04}, 12),       Padded({7, 0}, 12),
        Padded({8, 0, 0x04}, 12),       Padded({9, 0, 0x02}, 12),
    };
    EXPECT_EQ(TakeSent(), expected);
    EXPECT_EQ(Board.Initialisations(), 1);
    EXPECT_EQ(Board.PulsePeriodId(), 593);

    // The sequence runs on across report kinds and connections.
    Driver.Poll();
    Driver.Connect(ReadConnectSettings());
    const auto sent = TakeSent();
    EXPECT_EQ(sent.front()[0], 10);
    EXPECT_EQ(sent.back()[0], 20);
    EXPECT_EQ(Board.Initialisations(), 2);
}

TEST_F(DDxMxV5, PollAndInversionMask)
{
    Driver.SetOutput(3, true);
    Driver.SetSpindlePwm(50000);
    EXPECT_TRUE(Driver.SetDirInvert(6, true));
    EXPECT_TRUE(Driver.SetStepInvert(6, true));
    EXPECT_FALSE(Driver.SetDirInvert(7, true));
    EXPECT_FALSE(Driver.SetStepInvert(7, true));
    EXPECT_EQ(Driver.InversionMask(), 0x1040);  // bits 6 and 12
    EXPECT_TRUE(Driver.Poll());
    EXPECT_EQ(TakeSent(), (std::vector<TBytes>{{0, 0, 0x03, 0x08, 0, 0, 0, 255, 0, 0x40, 0x10}}));
    EXPECT_EQ(Board.InversionMask(), 0x1040);
    EXPECT_EQ(Board.Outputs(), 0x08u);
}

// Mode 1: previous tick zero, tick (5, 0, -3, 2, 0, 0) is 05 07 FF FD F0 02 FF 77 FF.
TEST_F(DDxMxV5, SixTickGroupFromTheWorkedExample)
{
    SetMode(1);
    TPacketTicks ticks{};
    ticks[0].Steps = {5, 0, -3, 2, 0, 0};
    EXPECT_TRUE(Driver.SendMotion(ticks, 1));
    const TBytes groups = LastGroups();
    ASSERT_EQ(groups.size(), 54u);  // 57 bytes in all
    EXPECT_EQ(TBytes(groups.begin(), groups.begin() + 9),
              (TBytes{0x05, 0x07, 0xFF, 0xFD, 0xF0, 0x02, 0xFF, 0x77, 0xFF}));
    // The ticks past the count go as ticks of no steps, all marked zero.
    EXPECT_EQ(TBytes(groups.begin() + 9, groups.begin() + 18),
              (TBytes{0xFF, 0x77, 0xFF, 0xFF, 0x77, 0xFF, 0xFF, 0x77, 0xFF}));
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{5, 0, -3, 2, 0, 0}));
}

TEST_F(DDxMxV5, RepeatedCountsAndCarriedPreviousTick)
{
    SetMode(1);
    TPacketTicks ticks{};
    for (int t = 0; t < 6; ++t)
        ticks[size_t(t)].Steps = {7, 7, -1, 0, 127, -127};
    Driver.SendMotion(ticks, 6);
    TBytes groups = LastGroups();
    // Second tick: the same non-zero counts give d 00 and nibble 0.
    EXPECT_EQ(TBytes(groups.begin() + 9, groups.begin() + 18),
              (TBytes{0x00, 0x00, 0x00, 0x00, 0x07, 0xFF, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{42, 42, -6, 0, 762, -762}));

    // Mode 0: previous tick (5, 0, ...), tick (3, 0, ...) gives FE, then 00s.
    SetMode(0);
    TPacketTicks five{};
    for (int t = 0; t < 10; ++t)
        five[size_t(t)].Steps = {5, 0, 0, 0, 0, 0};
    Driver.SendMotion(five, 10);
    TakeSent();
    TPacketTicks three{};
    for (int t = 0; t < 10; ++t)
        three[size_t(t)].Steps = {3, 0, 0, 0, 0, 0};
    Driver.SendMotion(three, 10);
    groups = LastGroups();
    ASSERT_EQ(groups.size(), 60u);  // 63 bytes in all
    EXPECT_EQ(TBytes(groups.begin(), groups.begin() + 12), (TBytes{0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Board.LastTick(), (std::array<int, 6>{3, 0, 0, 0, 0, 0}));
}

TEST_F(DDxMxV5, StatusAfterThreeReportsRestoresTheSavedPositionAsOffsets)
{
    SavedDevicePosition = {10, 0, 0, 0, 0, 0};
    Board.SetAxisCounters({500, 1, 2, 3, 4, 5});
    Driver.Connect(ReadConnectSettings());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(Report().PositionsChanged);
    const auto first = Report();
    EXPECT_TRUE(first.PositionsChanged && first.InputsChanged);
    TMotorPosition position;
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{500, 1, 2, 3, 4, 5}));  // never set

    Board.SetAxisCounters({600, 1, 2, 3, 4, 5});
    Report();
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{110, 0, 0, 0, 0, 0}));

    // The next connection restores once more, after its own three reports.
    SavedDevicePosition = {0, 0, 0, 0, 0, 0};
    Driver.Connect(ReadConnectSettings());
    Board.SetAxisCounters({650, 1, 2, 3, 4, 5});
    for (int i = 0; i < 4; ++i)
        Report();
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{}));
}

TEST_F(DDxMxV5, StatusWordCountsAsAnInputChangeAndShortReportsAreIgnored)
{
    ConnectAndWait();
    Report();
    Board.SetStatusWord(0x0102);
    auto delivery = Report();
    EXPECT_FALSE(delivery.PositionsChanged);
    EXPECT_TRUE(delivery.InputsChanged);
    Board.SetInputPin(0, true);
    Board.SetInputPin(31, true);
    delivery = Report();
    EXPECT_TRUE(delivery.InputsChanged);
    EXPECT_TRUE(Driver.GetInput(0));
    EXPECT_TRUE(Driver.GetInput(31));
    EXPECT_FALSE(Driver.GetInput(32));

    const TBytes full = Board.StatusReport();
    delivery = Digest(TBytes(full.begin(), full.begin() + 37));
    EXPECT_FALSE(delivery.PositionsChanged || delivery.InputsChanged);
    Board.SetAxisCounters({9, 9, 9, 9, 9, 9});
    const TBytes moved = Board.StatusReport();
    Digest(TBytes(moved.begin(), moved.begin() + 20));
    TMotorPosition position;
    ASSERT_TRUE(Driver.GetPosition(position));
    EXPECT_EQ(position, (TMotorPosition{}));
}

// The report sequence is taken and written under one lock: polls on one
// thread and packets on another reach the board in number order.
TEST_F(DDxMxV5, ReportsLeaveInSequenceFromTwoThreads)
{
    TPacketTicks ticks{};
    for (int t = 0; t < 10; ++t)
        ticks[size_t(t)].Steps = {1, -1, 0, 0, 0, 0};
    std::thread poller([this] {
        for (int i = 0; i < 500; ++i)
            Driver.Poll();
    });
    for (int i = 0; i < 500; ++i)
        Driver.SendMotion(ticks, 10);
    poller.join();
    EXPECT_EQ(Board.Sequences().size(), 1000u);
    EXPECT_EQ(Board.AxisCounters(), (TMotorPosition{5000, -5000, 0, 0, 0, 0}));
}

}  // namespace
