// The whole road to a simulated STB5100 board of both variants: Connect sends
// the opening report and waits for the reader thread to see the answer, the
// variant holds for the connection, the saved position is loaded into the
// fresh board, and motion moves its counters by exactly the steps.

#include <gtest/gtest.h>

#include <array>

#include "BoardFixture.h"
#include "devices/Stb5100Driver.h"
#include "sim/SimSTB5100.h"

namespace {

using sim::TSimSTB5100;

class EndToEndSTB5100 : public simboardtest::TBoardTest<TSimSTB5100>
{
protected:
    EndToEndSTB5100() : TBoardTest("/dev/hidraw-stb5100") {}

    void SetUp() override
    {
        TBoardTest::SetUp();
        DeviceSettings.DeviceMode = 11;
    }

    boardtest::TTestProtocol<TDevSTB5100, TSTB5100Protocol> Tables{DeviceIndexSTB5100, &TSimSTB5100::TestProtocol()};

    bool Connect()
    {
        auto* driver = Tables.Driver();
        return driver && AutoConnect() && driver->ConnectionState() != stb5Connecting &&
            boardtest::PollUntil([driver] { return driver->ConnectionState() == stb5Ready; });
    }

    void RunAndCheck()
    {
        SavedDevicePosition = {7, -7, 70, -70, 700, 0};
        ASSERT_TRUE(Connect());
        EXPECT_TRUE(Sim.Opened());
        EXPECT_EQ(Sim.Configurations(), 1);
        ASSERT_TRUE(WaitForCoordinates({7, -7, 70, -70, 700, 0}));
        EXPECT_DOUBLE_EQ(GetDevicePacketPeriod(), 25.0);

        Sim.SetAutoStatus(false);
        ASSERT_EQ(GetDeviceTicksPerPacket(), 6);
        std::array<int32_t, 5> expected{7, -7, 70, -70, 700};
        for (int packet = 0; packet < 30; ++packet) {
            TPacketTicks ticks{};
            for (int tick = 0; tick < 6; ++tick)
                for (int axis = 0; axis < 6; ++axis) {
                    const int16_t steps = int16_t((packet * 5 + tick * 3 + axis * 7) % 13 - 6);
                    ticks[size_t(tick)].Steps[size_t(axis)] = steps;
                    if (axis < 5)
                        expected[size_t(axis)] += steps;
                }
            ASSERT_TRUE(SendTicks(ticks)) << packet;
        }
        EXPECT_EQ(Sim.Counters(), expected);
        Sim.SetAutoStatus(true);
        ASSERT_TRUE(WaitForCoordinates({expected[0], expected[1], expected[2], expected[3], expected[4], 0}));
    }
};

TEST_F(EndToEndSTB5100, PlainBoard)
{
    RunAndCheck();
    EXPECT_EQ(Tables.Driver()->Coding(), TSTB5100Coding::Plain);
}

TEST_F(EndToEndSTB5100, MaskedBoardWithTheTestTable)
{
    Sim.SetVariant(TSimSTB5100::TVariant::Masked);
    RunAndCheck();
    EXPECT_EQ(Tables.Driver()->Coding(), TSTB5100Coding::Masked);
}

}  // namespace
