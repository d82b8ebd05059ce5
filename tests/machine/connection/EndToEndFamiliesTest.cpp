// The whole road to a simulated DDUMxV1, DDxMxV5 and WiXHC board: the
// connection finds the board through the simulated HID backend and the driver
// registry, the driver's initialisation reaches the board, the reader thread
// feeds the board's status reports to the real driver, the saved position is
// restored by the family's own rule, and runs of motion packets move the
// board's counters by exactly their steps.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "SimBoardFixture.h"
#include "config/Settings.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "sim/SimDDUMxV1.h"
#include "sim/SimDDxMxV5.h"
#include "sim/SimWiXHC.h"

namespace {

using simboardtest::TBoardTest;

TAxisValues Values(const TMotorPosition& position)
{
    TAxisValues values{};
    std::copy(position.begin(), position.end(), values.begin());
    return values;
}

// Sends packets of the driver's tick count, each tick a different mix of
// full-range, small and zero counts, then a packet of no steps as a run ends;
// returns the steps sent per axis.
TMotorPosition SendKnownPackets(int packets)
{
    const int ticksPerPacket = GetDeviceTicksPerPacket();
    const int most = CurrentHidDriver()->GetMaxStepsPerTick();
    std::array<int64_t, MotorAxisCount> sums{};
    for (int k = 0; k < packets; ++k) {
        TPacketTicks ticks{};
        for (int t = 0; t < ticksPerPacket; ++t) {
            auto& steps = ticks[size_t(t)].Steps;
            steps = {int16_t((k + t) % 2 ? most : -most),
                     int16_t(k % 7 - 3),
                     int16_t(t == 1 ? 0 : k / 10),
                     int16_t(-(k % 3)),
                     int16_t(most - k % 5),
                     int16_t(k % 4 == 0 ? -1 : 1)};
            for (size_t axis = 0; axis < sums.size(); ++axis)
                sums[axis] += steps[axis];
        }
        EXPECT_TRUE(SendTicks(ticks)) << "packet " << k;
    }
    // As a run or a jog ends: a packet of no steps.
    TPacketTicks rest{};
    EXPECT_TRUE(SendTicks(rest));
    TMotorPosition sent{};
    for (size_t axis = 0; axis < sent.size(); ++axis)
        sent[axis] = int32_t(sums[axis]);
    return sent;
}

TMotorPosition Plus(const TMotorPosition& a, const TMotorPosition& b)
{
    TMotorPosition sum;
    for (size_t axis = 0; axis < sum.size(); ++axis)
        sum[axis] = a[axis] + b[axis];
    return sum;
}

// ---- DDUMxV1: the saved position is loaded into a board that powered up at zero

class EndToEndDDUMxV1 : public TBoardTest<sim::TSimDDUMxV1>
{
protected:
    EndToEndDDUMxV1() : TBoardTest("/dev/hidraw-ddumxv1") {}
};

TEST_F(EndToEndDDUMxV1, ConnectLoadsTheSavedPositionIntoABoardAtZero)
{
    SavedDevicePosition = {100, -200, 300, -400, 500, -600};
    ASSERT_TRUE(AutoConnect());
    EXPECT_EQ(DeviceSettings.PulseWidth, 4);
    EXPECT_EQ(DeviceSettings.PulsePeriod, 1020);
    EXPECT_DOUBLE_EQ(GetDevicePacketPeriod(), 18.965625);
    ASSERT_TRUE(WaitForCoordinates({100, -200, 300, -400, 500, -600}));
    EXPECT_EQ(Sim.AxisCounters(), (TMotorPosition{100, -200, 300, -400, 500, -600}));
    EXPECT_EQ(Sim.SetPositionReports(), 1);
    EXPECT_EQ(Sim.Initialisations(), 1);
    EXPECT_EQ(Sim.PulseWidthId(), 4);
    EXPECT_EQ(Sim.PulsePeriodId(), 1020);
}

TEST_F(EndToEndDDUMxV1, ABoardWithAPositionKeepsIt)
{
    SavedDevicePosition = {1, 1, 1, 1, 1, 1};
    Sim.SetAxisCounters({5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(AutoConnect());
    ASSERT_TRUE(WaitForCoordinates({5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Sim.SetPositionReports(), 0);
}

TEST_F(EndToEndDDUMxV1, PacketsMoveTheCountersByTheirSteps)
{
    const TMotorPosition saved = {1000, 2000, 3000, 4000, 5000, 6000};
    SavedDevicePosition = saved;
    ASSERT_TRUE(AutoConnect());
    ASSERT_TRUE(WaitForCoordinates(Values(saved)));
    Sim.SetAutoStatus(false);
    ASSERT_EQ(GetDeviceTicksPerPacket(), 7);
    const TMotorPosition expected = Plus(saved, SendKnownPackets(200));
    EXPECT_EQ(Sim.AxisCounters(), expected);
    Sim.SetAutoStatus(true);
    ASSERT_TRUE(WaitForCoordinates(Values(expected)));
}

// ---- DDxMxV5: the saved position becomes current through software offsets

class EndToEndDDxMxV5 : public TBoardTest<sim::TSimDDxMxV5>
{
protected:
    EndToEndDDxMxV5() : TBoardTest("/dev/hidraw-ddxmxv5") {}
};

TEST_F(EndToEndDDxMxV5, ConnectRestoresTheSavedPositionWithoutSettingTheCounters)
{
    SavedDevicePosition = {100, -200, 300, -400, 500, -600};
    Sim.SetAxisCounters({7, 7, 7, 7, 7, 7});
    ASSERT_TRUE(AutoConnect());
    EXPECT_EQ(DeviceSettings.PulseWidth, 1);
    EXPECT_EQ(DeviceSettings.PulsePeriod, 510);
    ASSERT_TRUE(WaitForCoordinates({100, -200, 300, -400, 500, -600}));
    EXPECT_EQ(Sim.AxisCounters(), (TMotorPosition{7, 7, 7, 7, 7, 7}));
    EXPECT_EQ(Sim.Initialisations(), 1);
}

TEST_F(EndToEndDDxMxV5, PacketsMoveTheCountersByTheirStepsInBothModes)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        DisconnectDevice();
        DeviceSettings.DeviceMode = int16_t(mode);
        Sim.SetDeviceMode(mode);
        Sim.SetAutoStatus(true);
        const TMotorPosition start = {10, 20, 30, 40, 50, 60};
        Sim.SetAxisCounters(start);
        SavedDevicePosition = {-1, -2, -3, -4, -5, -6};
        ASSERT_TRUE(AutoConnect());
        ASSERT_TRUE(WaitForCoordinates({-1, -2, -3, -4, -5, -6}));
        Sim.SetAutoStatus(false);
        ASSERT_EQ(GetDeviceTicksPerPacket(), mode == 1 ? 6 : 10);
        const TMotorPosition sent = SendKnownPackets(150);
        EXPECT_EQ(Sim.AxisCounters(), Plus(start, sent));
        Sim.SetAutoStatus(true);
        ASSERT_TRUE(WaitForCoordinates(Values(Plus(SavedDevicePosition, sent))));
    }
}

// ---- WiXHC: the saved position is sent while the controller reports zeros

class EndToEndWiXHC : public TBoardTest<sim::TSimWiXHC>
{
protected:
    EndToEndWiXHC() : TBoardTest("/dev/hidraw-wixhc") { StreamStatus = true; }
};

TEST_F(EndToEndWiXHC, ConnectInitialisesAndLoadsTheSavedPosition)
{
    SavedDevicePosition = {100, -200, 300, -400, 500, -600};
    ASSERT_TRUE(AutoConnect());
    ASSERT_TRUE(WaitForCoordinates({100, -200, 300, -400, 500, -600}));
    EXPECT_TRUE(Sim.Initialised());
    EXPECT_GE(Sim.Initialisations(), 1);
    EXPECT_EQ(Sim.AxisCounters(), (TMotorPosition{100, -200, 300, -400, 500, -600}));
    EXPECT_DOUBLE_EQ(GetDevicePacketPeriod(), 12.0);
}

TEST_F(EndToEndWiXHC, PacketsMoveTheCountersByTheirSteps)
{
    const TMotorPosition saved = {-1000, 2000, -3000, 4000, -5000, 6000};
    SavedDevicePosition = saved;
    ASSERT_TRUE(AutoConnect());
    ASSERT_TRUE(WaitForCoordinates(Values(saved)));
    Sim.SetAutoStatus(false);
    StreamStatus = false;
    ASSERT_EQ(GetDeviceTicksPerPacket(), 3);
    const TMotorPosition expected = Plus(saved, SendKnownPackets(300));
    EXPECT_EQ(Sim.AxisCounters(), expected);
    StreamStatus = true;
    ASSERT_TRUE(WaitForCoordinates(Values(expected)));
}

}  // namespace
