// The whole road to a simulated STB4100 board: the connection finds it through
// the simulated HID backend and the driver registry, the reader thread feeds
// its status reports to the real driver, the machine I/O layer reads
// positions and sets outputs and the spindle, and motion packets move the
// board's counters by exactly their steps.

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <vector>

#include "BoardFixture.h"
#include "SimBoardFixture.h"
#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"
#include "sim/SimSTB4100.h"
#include "sim/SimWait.h"

namespace {

using sim::TSimSTB4100;

class EndToEndSTB4100 : public simboardtest::TSimBoardTest
{
protected:
    static void AssignOutput(int function, int pin)
    {
        OutputPortDefs[size_t(function)].Assigned = 1;
        OutputPortDefs[size_t(function)].Pin = pin;
        OutputPortDefs[size_t(function)].Inverted = 0;
    }
};

// Connecting finds the board by its ids, stores its driver's defaults, sends
// the configuration, and the first usable status report loads the saved
// position into the board's counters, which GetCoordinates then shows.
TEST_F(EndToEndSTB4100, ConnectRestoresTheSavedPositionAndShowsIt)
{
    AxisSettings[axY].InvertDirection = 1;
    AxisSettings[axZ].InvertStep = 1;
    SavedDevicePosition = {100, -200, 300, -400, 0, 0};
    ASSERT_TRUE(Connect());
    EXPECT_EQ(DeviceSettings.VendorId, TSimSTB4100::VendorId);
    EXPECT_EQ(DeviceSettings.ProductId, TSimSTB4100::ProductId);
    EXPECT_EQ(DeviceSettings.PulseWidth, 99);
    EXPECT_EQ(DeviceSettings.PulsePeriod, 5);
    EXPECT_DOUBLE_EQ(GetDevicePacketPeriod(), 5.0);
    EXPECT_EQ(Sim.Configurations(), 1);
    EXPECT_TRUE(Sim.Started());
    EXPECT_EQ(Sim.PulseWidthId(), 99);
    EXPECT_EQ(Sim.PulsePeriodId(), 5);
    EXPECT_EQ(Sim.InvertBits(), 0x24);  // step invert Z (bit 2), direction invert Y (bit 4 + 1)

    ASSERT_TRUE(WaitForCoordinates({100, -200, 300, -400, 0, 0}));
    EXPECT_EQ(Sim.Counters(), (std::array<int32_t, 4>{100, -200, 300, -400}));
    EXPECT_EQ(Sim.SetPositionReports(), 1);

    // A system with an offset reads through to the board's counters.
    SetCoordinates(0, -200, 300, -400, 0, 0, csG55);
    ASSERT_TRUE(WaitForCoordinates({0, -200, 300, -400, 0, 0}, csG55));
    SetCoordinates(1, 2, 3, 4, 0, 0, csWork);
    ASSERT_TRUE(WaitForCoordinates({1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(Sim.Counters(), (std::array<int32_t, 4>{1, 2, 3, 4}));
    ASSERT_TRUE(WaitForCoordinates({0, -200, 300, -400, 0, 0}, csG55));  // G55 keeps its position

    SaveDevicePosition();
    EXPECT_EQ(SavedDevicePosition, (TDevicePosition{1, 2, 3, 4, 0, 0}));
}

// Outputs and the spindle value set through the machine I/O layer reach the
// board with the next poll and with every motion report.
TEST_F(EndToEndSTB4100, OutputsAndSpindleReachTheBoard)
{
    AssignOutput(ofSpindle, 1);
    AssignOutput(ofCooling, 3);
    SpindleSettings.Direction = 1;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForCoordinates({0, 0, 0, 0, 0, 0}));

    SwitchCooling(true);
    SwitchSpindle(true);
    SetSpindleValue(25000);
    PollDevice();
    EXPECT_EQ(Sim.OutputWord(), 0b101u);
    EXPECT_EQ(Sim.SpindleWord(), 511);
    EXPECT_TRUE(GetOutputFunction(ofCooling));
    EXPECT_EQ(GetSpindleValue(), 25000);

    TPacketTicks ticks{};
    ASSERT_TRUE(SendTicks(ticks));
    EXPECT_EQ(Sim.MotionOutputByte(), 0b101u);

    SwitchSpindle(false);
    PollDevice();
    EXPECT_EQ(Sim.OutputWord(), 0b100u);
    EXPECT_EQ(Sim.SpindleWord(), 0);
}

// A known tick sequence moves the board's counters by exactly its steps:
// X..A as given, the B and C steps dropped (the board has no such axes), and an
// axis remapped onto another motor channel lands on that channel.
TEST_F(EndToEndSTB4100, MotionPacketsMoveTheCountersByTheirSteps)
{
    SavedDevicePosition = {1000, 2000, 3000, 4000, 0, 0};
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForCoordinates({1000, 2000, 3000, 4000, 0, 0}));
    Sim.SetAutoStatus(false);  // motion is not answered: only the counters matter here

    std::array<int64_t, 4> sums{};
    constexpr int Packets = 400;
    ASSERT_EQ(GetDeviceTicksPerPacket(), 1);
    for (int k = 0; k < Packets; ++k) {
        TPacketTicks ticks{};
        ticks[0].Steps = {
            int16_t(k % 7 - 3), int16_t(k % 2 == 0 ? 480 : -479), int16_t(k / 100), int16_t(-(k % 3)), 11, -11};
        for (int axis = 0; axis < 4; ++axis)
            sums[size_t(axis)] += ticks[0].Steps[size_t(axis)];
        ASSERT_TRUE(SendTicks(ticks)) << "packet " << k;
    }
    EXPECT_EQ(Sim.MotionReports(), Packets);
    const std::array<int32_t, 4> expected = {int32_t(1000 + sums[0]), int32_t(2000 + sums[1]), int32_t(3000 + sums[2]),
                                             int32_t(4000 + sums[3])};
    EXPECT_EQ(Sim.Counters(), expected);

    // Z carried by motor channel 3 (the board's A): Z's steps move channel 3,
    // and channel 2, which no remapped axis targets, keeps Z's own steps too.
    {
        // Published as the settings dialog does: the jog thread reads the rows.
        const std::unique_lock lock(SettingsLock());
        AxisSettings[axZ].RemapMotor = 1;
        AxisSettings[axZ].MotorChannel = 3;
    }
    TPacketTicks ticks{};
    ticks[0].Steps = {0, 0, 25, -7, 0, 0};
    ASSERT_TRUE(SendTicks(ticks));
    EXPECT_EQ(Sim.Counters(), (std::array<int32_t, 4>{expected[0], expected[1], expected[2] + 25, expected[3] + 25}));

    // The reader shows the final counters through GetCoordinates (Z reads channel 3).
    Sim.SetAutoStatus(true);
    ASSERT_TRUE(WaitForCoordinates({expected[0], expected[1], expected[3] + 25, expected[3] + 25, 0, 0}));
}

// Handwheel counts on the board reach the jog engine through the reader thread.
TEST_F(EndToEndSTB4100, HandwheelCountsMoveTheSelectedAxis)
{
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(WaitForCoordinates({0, 0, 0, 0, 0, 0}));
    SetJogSpeed(1500);

    Sim.SetInput(6, true);  // Y
    Sim.SetInput(10, true);  // x4
    Sim.SetHandwheelCounter(5);
    Sim.SendStatus();
    ASSERT_TRUE(sim::WaitUntil([this] { return Sim.Counters()[axY] > 0 && IsJogIdle(); }, simboardtest::BoardWaitMs))
        << "Y moved plus";
    EXPECT_EQ(GetHandwheelMultiplier(), 4);
    EXPECT_EQ(Sim.Counters()[axX], 0);
    EXPECT_EQ(Sim.Counters()[axZ], 0);
}

}  // namespace
