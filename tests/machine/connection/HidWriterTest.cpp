// The write path (cut, padding, failures), the motion-packet sender (motor
// channel remap, spindle pulses on an axis channel) and the packet accessors.

#include <gmock/gmock.h>

#include <numeric>

#include "HidFixture.h"
#include "machine/io/CoordinateSystems.h"

namespace hidtest {
namespace {

using ::testing::ElementsAre;

const std::string BoardPath = "/dev/hidraw7";

std::vector<uint8_t> Sequence(size_t count, uint8_t first = 1)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

class HidWrite : public THidTest
{
protected:
    void Connect(uint16_t outputLength = FullReport)
    {
        Backend.Plug(Combined(BoardPath, outputLength));
        ASSERT_TRUE(AutoConnect());
    }
};

TEST_F(HidWrite, NothingIsWrittenWhileNotConnected)
{
    const std::vector<uint8_t> data = Sequence(64);
    EXPECT_EQ(WriteHidReport(data, true, 0), 0);
    EXPECT_FALSE(DeviceSendReport(data));
    EXPECT_TRUE(DeviceSendReport({}));  // an empty report counts as sent
}

TEST_F(HidWrite, ReportsAreCutTo64BytesAndPaddedToTheOutputLength)
{
    struct TCase
    {
        const char* Name;
        uint16_t OutputLength;
        size_t DataLength;
        uint8_t ReportId;
        size_t Written;  // bytes handed to the device: id, data, padding
    };
    const TCase cases[] = {
        {"100 bytes: the id and the first 64", 65, 100, 0, 65},
        {"a short report is padded", 65, 3, 0, 65},
        {"numbered report padded to its length", 33, 3, 5, 33},
        {"longer than the output report: not cut", 9, 20, 2, 21},
        {"output report longer than 65 bytes", 129, 64, 1, 129},
        {"empty report", 65, 0, 0, 65},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        sim::TSimHidBackend backend;
        SetHidBackend(&backend);
        backend.Plug(Combined(BoardPath, c.OutputLength));
        ASSERT_TRUE(AutoConnect());

        const std::vector<uint8_t> data = Sequence(c.DataLength);
        EXPECT_EQ(WriteHidReport(data, true, c.ReportId), int(c.Written));
        EXPECT_EQ(WriteHidReport(data, false, c.ReportId), int(c.Written));  // padded either way
        const auto writes = backend.Writes(BoardPath);
        ASSERT_EQ(writes.size(), 2u);
        std::vector<uint8_t> expected(c.Written, 0);
        expected[0] = c.ReportId;
        const size_t sent = std::min<size_t>(c.DataLength, 64);
        std::copy_n(data.begin(), sent, expected.begin() + 1);
        EXPECT_EQ(writes[0], expected);
        EXPECT_EQ(writes[1], expected);

        DisconnectDevice();
        SetHidBackend(&Backend);
    }
}

TEST_F(HidWrite, AFailedWriteReturnsMinusOne)
{
    Connect();
    Backend.SetFailWrites(BoardPath, true);
    const std::vector<uint8_t> data = Sequence(8);
    EXPECT_EQ(WriteHidReport(data, true, 0), -1);
    EXPECT_FALSE(DeviceSendReport(data));
    Backend.SetFailWrites(BoardPath, false);
    EXPECT_EQ(WriteHidReport(data, true, 0), FullReport);
}

class HidSendTicks : public THidTest
{
protected:
    void SetUp() override
    {
        THidTest::SetUp();
        Backend.Plug(Combined(BoardPath));
        ASSERT_TRUE(AutoConnect());
        // These tests send the packets themselves and change the channel
        // settings between them: the jog thread the connection started,
        // which reads those settings, is not wanted here.
        StopManualControl();
        ASSERT_TRUE(WaitForManualControlEnded(20000));
        GetDevicePacketPeriod();  // as a run does when it is created
    }

    // The packet the driver received last.
    std::pair<TPacketTicks, int> LastPacket() const
    {
        const auto packets = Driver.Packets();
        return packets.empty() ? std::pair<TPacketTicks, int>{} : packets.back();
    }

    // The spindle-channel values of n packets of ticks.
    std::vector<int> SpindleTrain(int packets, int channel)
    {
        std::vector<int> train;
        for (int p = 0; p < packets; ++p) {
            TPacketTicks ticks{};
            EXPECT_TRUE(SendTicks(ticks));
            const auto [packet, count] = LastPacket();
            for (int t = 0; t < count; ++t)
                train.push_back(packet[size_t(t)].Steps[size_t(channel)]);
        }
        return train;
    }
};

TEST_F(HidSendTicks, RemappedAxesMoveToTheirMotorChannels)
{
    AxisSettings[axY].RemapMotor = 1;
    AxisSettings[axY].MotorChannel = 2;
    TPacketTicks ticks{};
    for (int t = 0; t < Driver.TicksPerPacket; ++t)
        ticks[size_t(t)].Steps = {int16_t(1 + t), 2, 3, 4, 5, 6};
    ticks[size_t(Driver.TicksPerPacket)].Steps = {9, 9, 9, 9, 9, 9};  // beyond the packet

    EXPECT_TRUE(SendTicks(ticks));
    const auto [packet, count] = LastPacket();
    EXPECT_EQ(count, Driver.TicksPerPacket);
    // Y's steps in channel 2 and in its own slot (no axis targets it); Z's dropped.
    EXPECT_THAT(packet[0].Steps, ElementsAre(1, 2, 2, 4, 5, 6));
    EXPECT_THAT(packet[3].Steps, ElementsAre(4, 2, 2, 4, 5, 6));
    EXPECT_THAT(packet[size_t(count)].Steps, ElementsAre(0, 0, 0, 0, 0, 0));
    EXPECT_THAT(ticks[0].Steps, ElementsAre(1, 2, 3, 4, 5, 6));  // the caller's ticks keep axis order

    Driver.SendMotionResult = false;
    EXPECT_FALSE(SendTicks(ticks));
}

TEST_F(HidSendTicks, TheLaterAxisWinsAChannelAndOnlyFlagOneRemaps)
{
    AxisSettings[axX].RemapMotor = 1;
    AxisSettings[axX].MotorChannel = 3;
    AxisSettings[axB].RemapMotor = 1;
    AxisSettings[axB].MotorChannel = 3;
    AxisSettings[axC].RemapMotor = 2;  // not 1: ignored
    AxisSettings[axC].MotorChannel = 0;
    TPacketTicks ticks{};
    ticks[0].Steps = {10, 20, 30, 40, 50, 60};
    EXPECT_TRUE(SendTicks(ticks));
    EXPECT_THAT(LastPacket().first[0].Steps, ElementsAre(10, 20, 30, 50, 50, 60));
}

// Packets and positions share one channel rule, also for a row whose channel
// is out of range (settings not yet normalised): that axis stays on its own
// channel, after X has been moved there.
TEST_F(HidSendTicks, PacketsAndPositionsShareTheChannelRule)
{
    AxisSettings[axX].RemapMotor = 1;
    AxisSettings[axX].MotorChannel = 2;
    AxisSettings[axZ].RemapMotor = 1;
    AxisSettings[axZ].MotorChannel = 9;
    TPacketTicks ticks{};
    ticks[0].Steps = {10, 20, 30, 40, 50, 60};
    EXPECT_TRUE(SendTicks(ticks));
    EXPECT_THAT(LastPacket().first[0].Steps, ElementsAre(10, 20, 30, 40, 50, 60));
    EXPECT_EQ(AxesToChannels({10, 20, 30, 40, 50, 60}), (TDevicePosition{10, 20, 30, 40, 50, 60}));
    AxisSettings[axZ].RemapMotor = 0;
    EXPECT_TRUE(SendTicks(ticks));
    EXPECT_THAT(LastPacket().first[0].Steps, ElementsAre(10, 20, 10, 40, 50, 60));
    EXPECT_EQ(AxesToChannels({10, 20, 30, 40, 50, 60}), (TDevicePosition{10, 20, 10, 40, 50, 60}));
}

TEST_F(HidSendTicks, SpindlePulsesFillTheirAxisChannel)
{
    sim::TRecordingHost host;  // answers the spindle value and the outputs
    StartHidConnectionLayer();  // the connection's writer stays the report writer
    SpindleSettings.UseAxisPwm = 1;
    SpindleSettings.PwmAxis = 5;
    SpindleSettings.PwmFrequency = 5000;
    host.SetSpindleValue(50000);
    // 5000 Hz at 500 packets per second and 4 ticks per packet: 2.5 pulses per tick.
    struct TCase
    {
        const char* Name;
        int MaxStepsPerTick;
        bool CounterClockwise;
        int Expected;
    };
    const TCase cases[] = {
        {"trunc(2.5)", 254, false, 2},
        {"limited by the driver", 1, false, 1},
        {"counter-clockwise", 254, true, -2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Driver.MaxStepsPerTick = c.MaxStepsPerTick;
        host.SetOutputFunction(ofSpindleCCW, c.CounterClockwise);
        TPacketTicks ticks{};
        for (int t = 0; t < 4; ++t)
            ticks[size_t(t)].Steps = {1, 1, 1, 1, 1, 99};  // the planner's C values are replaced
        EXPECT_TRUE(SendTicks(ticks));
        for (int t = 0; t < 4; ++t)
            EXPECT_THAT(LastPacket().first[size_t(t)].Steps, ElementsAre(1, 1, 1, 1, 1, c.Expected));
        EXPECT_EQ(ticks[0].Steps[5], c.Expected);  // added into the caller's ticks
    }
}

TEST_F(HidSendTicks, FractionalSpindlePulsesCarryAcrossPackets)
{
    sim::TRecordingHost host;
    StartHidConnectionLayer();
    SpindleSettings.UseAxisPwm = 1;
    SpindleSettings.PwmAxis = 2;
    SpindleSettings.PwmFrequency = 5000;
    Driver.TicksPerPacket = 3;
    // 3750 of 50000 at 5000 Hz: 375 pulses per second, 500 packets of 3
    // ticks: 0.25 pulses per tick, one pulse on every fourth tick.
    host.SetSpindleValue(3750);

    const std::vector<int> train = SpindleTrain(6, 2);
    ASSERT_EQ(train.size(), 18u);
    std::vector<size_t> pulses;
    for (size_t i = 0; i < train.size(); ++i) {
        EXPECT_TRUE(train[i] == 0 || train[i] == 1) << i;
        if (train[i] == 1)
            pulses.push_back(i);
    }
    // The remainder is carried over from before the test: the first pulse
    // comes within four ticks, then every fourth tick, across packet ends.
    ASSERT_FALSE(pulses.empty());
    EXPECT_LT(pulses[0], 4u);
    EXPECT_GE(pulses.size(), 4u);
    for (size_t k = 1; k < pulses.size(); ++k)
        EXPECT_EQ(pulses[k] - pulses[k - 1], 4u);
}

TEST_F(HidSendTicks, SpindlePulsesNeedTheFlagAValueAndAPacketPeriod)
{
    sim::TRecordingHost host;
    StartHidConnectionLayer();
    SpindleSettings.PwmAxis = 5;
    host.SetSpindleValue(50000);
    const auto planned = [] {
        TPacketTicks ticks{};
        ticks[0].Steps = {0, 0, 0, 0, 0, 7};
        return ticks;
    };

    SpindleSettings.UseAxisPwm = 0;
    TPacketTicks ticks = planned();
    SendTicks(ticks);
    EXPECT_EQ(LastPacket().first[0].Steps[5], 7);

    SpindleSettings.UseAxisPwm = 1;
    host.SetSpindleValue(0);
    ticks = planned();
    SendTicks(ticks);
    EXPECT_EQ(LastPacket().first[0].Steps[5], 7);

    host.SetSpindleValue(50000);
    Driver.PacketPeriodMs = 0.0;
    EXPECT_EQ(GetDevicePacketPeriod(), 0.0);  // caches 0: no pulses
    ticks = planned();
    SendTicks(ticks);
    EXPECT_EQ(LastPacket().first[0].Steps[5], 7);
}

TEST_F(HidSendTicks, AccessorsAskTheCurrentDriver)
{
    Driver.TicksPerPacket = 20;
    Driver.MaxStepsPerTick = 32766;
    EXPECT_EQ(GetDeviceTicksPerPacket(), 20);
    EXPECT_EQ(GetDeviceMaxStepsPerTick(), 32766);
    const std::pair<double, int> periods[] = {{1.0, 1}, {1.2, 2}, {2.0, 2}, {0.5, 1}, {2.0001, 3}};
    for (const auto& [period, ceil] : periods) {
        Driver.PacketPeriodMs = period;
        EXPECT_EQ(GetDevicePacketPeriod(), period);
        EXPECT_EQ(GetDevicePacketPeriodCeil(), ceil) << period;
    }
    PollDevice();
    PollDevice();
    EndDeviceMotion();
    EXPECT_EQ(Driver.Polls.load(), 2);
    EXPECT_EQ(Driver.EndsOfMotion.load(), 1);

    Log.Take();
    LogDeviceMessage("Board says hello", lkHint, true);
    EXPECT_THAT(Log.Take(), ElementsAre(sim::TLogLine{"Board says hello", lkHint, true}));
}

}  // namespace
}  // namespace hidtest
