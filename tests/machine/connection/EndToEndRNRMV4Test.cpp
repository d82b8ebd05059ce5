// The whole road to a simulated RNRMV4 board: found by its ids, configured
// with the (test) value, its coded status reports read by the reader thread,
// the saved position loaded into the fresh board, outputs and spindle, motion
// moving the counters by exactly the steps, and handwheel turns reaching the
// jog engine.

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <vector>

#include "BoardFixture.h"
#include "devices/Rnrmv4Driver.h"
#include "machine/jog/JogState.h"
#include "sim/SimRNRMV4.h"
#include "sim/SimWait.h"

namespace {

using sim::TSimRNRMV4;

class EndToEndRNRMV4 : public simboardtest::TBoardTest<TSimRNRMV4>
{
protected:
    EndToEndRNRMV4() : TBoardTest("/dev/hidraw-rnrmv4") {}

    boardtest::TTestProtocol<TDevRNRMV4, TRNRMV4Protocol> Tables{DeviceIndexRNRMV4, &TSimRNRMV4::TestProtocol()};

    bool Connect()
    {
        auto* driver = Tables.Driver();
        return driver && AutoConnect() &&
            boardtest::PollUntil([driver] { return driver->ConnectionState() == rnrReady; });
    }
};

TEST_F(EndToEndRNRMV4, ConnectLoadsTheSavedPositionAndMotionMovesTheCounters)
{
    SavedDevicePosition = {10, 20, 30, 40, 50, 0};
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Sim.Configured());
    ASSERT_TRUE(WaitForCoordinates({10, 20, 30, 40, 50, 0}));
    EXPECT_EQ(Sim.Counters(), (std::array<int32_t, 5>{10, 20, 30, 40, 50}));

    Sim.SetAutoStatus(false);
    ASSERT_EQ(GetDeviceTicksPerPacket(), 5);
    std::array<int64_t, 5> sums{10, 20, 30, 40, 50};
    for (int packet = 0; packet < 40; ++packet) {
        TPacketTicks ticks{};
        for (int tick = 0; tick < 5; ++tick)
            for (int axis = 0; axis < 6; ++axis) {
                const int16_t steps = int16_t((packet * 7 + tick * 3 + axis) % 11 - 5);
                ticks[size_t(tick)].Steps[size_t(axis)] = steps;
                if (axis < 5)
                    sums[size_t(axis)] += steps;
            }
        ASSERT_TRUE(SendTicks(ticks)) << packet;
    }
    const std::array<int32_t, 5> expected = {int32_t(sums[0]), int32_t(sums[1]), int32_t(sums[2]), int32_t(sums[3]),
                                             int32_t(sums[4])};
    EXPECT_EQ(Sim.Counters(), expected);
    Sim.SetAutoStatus(true);
    ASSERT_TRUE(WaitForCoordinates({expected[0], expected[1], expected[2], expected[3], expected[4], 0}));
}

TEST_F(EndToEndRNRMV4, OutputsAndSpindleReachTheBoard)
{
    OutputPortDefs[size_t(ofCooling)].Assigned = 1;
    OutputPortDefs[size_t(ofCooling)].Pin = 2;
    ASSERT_TRUE(Connect());
    SwitchCooling(true);
    SetSpindleValue(25000);
    PollDevice();
    EXPECT_EQ(Sim.OutputByte(), 0x02);
    EXPECT_EQ(Sim.SpindleWord(), 511);
}

TEST_F(EndToEndRNRMV4, HandwheelTurnsMoveTheSelectedAxis)
{
    Sim.SetHandwheel(0x02, 9);  // Y selected, a count already standing at connection
    ASSERT_TRUE(Connect());
    SetJogSpeed(1500);
    const auto start = Sim.Counters();
    Sim.SetHandwheel(0x22, 3);  // Y, x4
    Sim.SendStatus();
    ASSERT_TRUE(
        sim::WaitUntil([&] { return Sim.Counters()[axY] > start[axY] && IsJogIdle(); }, simboardtest::BoardWaitMs))
        << "Y moved plus";
    EXPECT_EQ(GetHandwheelMultiplier(), 4);
    const auto end = Sim.Counters();
    EXPECT_EQ(end[axX], start[axX]);
    EXPECT_EQ(end[axZ], start[axZ]);
}

}  // namespace
