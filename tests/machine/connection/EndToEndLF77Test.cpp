// The whole road to a simulated LF77 board: found by its ids, initialised
// from the (test) tables, its item reports read by the reader thread, the
// saved position restored as the software position, the poll starting after
// six reports, motion reports sent; and a real board refused.

#include <gtest/gtest.h>

#include "BoardFixture.h"
#include "devices/Lf77Driver.h"
#include "gcode/GCodeProgram.h"
#include "machine/run/RunStack.h"
#include "sim/SimLF77.h"

namespace {

using sim::TSimLF77;

class EndToEndLF77 : public simboardtest::TBoardTest<TSimLF77>
{
protected:
    EndToEndLF77() : TBoardTest("/dev/hidraw-lf77") {}

    void SetUp() override
    {
        TBoardTest::SetUp();
        Sim.SetAutoStatus(false);
    }
};

TEST_F(EndToEndLF77, ConnectsRestoresTheSavedPositionAndPolls)
{
    boardtest::TTestProtocol<TDevLF77, TLF77Protocol> tables(DeviceIndexLF77, &TSimLF77::TestProtocol());
    ASSERT_NE(tables.Driver(), nullptr);
    SavedDevicePosition = {100, -200, 300, 0, 0, 0};
    ASSERT_TRUE(AutoConnect());
    EXPECT_EQ(CurrentHidDriver(), tables.Driver());
    EXPECT_TRUE(Sim.Initialised());

    Sim.SetPositions({5000, 0, 0, 0, 0, 0});
    Sim.SendStatus();
    ASSERT_TRUE(WaitForCoordinates({100, -200, 300, 0, 0, 0}));
    Sim.SetPositions({5010, 0, 0, 0, 0, 0});
    Sim.SendStatus();
    ASSERT_TRUE(WaitForCoordinates({110, -200, 300, 0, 0, 0}));

    // Once more than five reports have come in (since program start), polls go out.
    for (int report = 0; report < 4; ++report)
        Sim.SendStatus();
    ASSERT_TRUE(boardtest::PollUntil([&] { return Sim.PollSets() > 0; }));

    TPacketTicks ticks{};
    ticks[0].Steps = {1, 0, 0, 0, 0, 0};
    const int before = Sim.MotionReports();
    ASSERT_TRUE(SendTicks(ticks));
    EXPECT_EQ(Sim.MotionReports(), before + 1);
}

// A board whose driver refuses it is not a connection: the devices are
// closed, nothing is written to it, the log says why once (not "Connection
// successful.", and not again at every Apply while it stays plugged in), the
// position of the board before it is gone, and a run is refused as not
// connected. Plugged in again, it is tried again and refused again.
TEST_F(EndToEndLF77, RealBoardIsRefusedOncePerPlugIn)
{
    {
        // First a board the driver knows, which reports a position.
        boardtest::TTestProtocol<TDevLF77, TLF77Protocol> tables(DeviceIndexLF77, &TSimLF77::TestProtocol());
        SavedDevicePosition = {100, -200, 300, 0, 0, 0};
        ASSERT_TRUE(AutoConnect());
        Sim.SetPositions({5000, 0, 0, 0, 0, 0});
        Sim.SendStatus();
        ASSERT_TRUE(WaitForCoordinates({100, -200, 300, 0, 0, 0}));
        DisconnectDevice();
        Log.Take();
    }
    ASSERT_EQ(TDevLF77::BoardProtocol(), nullptr);
    const int sentBefore = Sim.ReceivedCount();
    const int writesBefore = Backend.WriteCount("/dev/hidraw-lf77");

    const auto refusals = [](const std::vector<sim::TLogLine>& log) {
        int count = 0;
        for (const auto& line : log) {
            EXPECT_NE(line.Text, "Connection successful.");
            EXPECT_NE(line.Text, "Connection terminated.");
            count += line.Kind == lkError && line.Text.find("Leafboy77 EDG381") != std::string::npos ? 1 : 0;
        }
        return count;
    };

    EXPECT_FALSE(AutoConnect());
    EXPECT_FALSE(HidConnected.load());
    EXPECT_EQ(refusals(Log.Take()), 1);
    EXPECT_FALSE(IsHidReaderRunning());
    TMotorPosition position{};
    EXPECT_FALSE(CurrentHidDriver()->GetPosition(position)) << "the earlier board's position is still shown";

    // Apply, and the device-change checks, while it stays plugged in: silent.
    for (int apply = 0; apply < 3; ++apply) {
        EXPECT_FALSE(AutoConnect());
        CheckConnection();
    }
    EXPECT_EQ(Log.Take(), std::vector<sim::TLogLine>{});
    EXPECT_FALSE(HidConnected.load());

    // Start says the board is not connected, and nothing reaches it.
    TGCodeProgram program;
    program.Lines = {"G1 X2 F600"};
    const TDevicePosition origin{};
    program.Load(&program.Lines, &origin, true, false);
    RunProgram(program, "refused");
    ASSERT_TRUE(WaitForRunsEnded(simboardtest::BoardWaitMs));
    EXPECT_EQ(Log.Take(),
              (std::vector<sim::TLogLine>{{"The device is not connected. Running is impossible!", lkError, false}}));
    PollDevice();
    EXPECT_EQ(Backend.WriteCount("/dev/hidraw-lf77"), writesBefore);
    EXPECT_EQ(Sim.ReceivedCount(), sentBefore);

    // Unplugged and plugged in again: refused again, once.
    Backend.Unplug("/dev/hidraw-lf77");
    CheckConnection();
    Sim.PlugInto(Backend, "/dev/hidraw-lf77");
    CheckConnection();
    EXPECT_FALSE(HidConnected.load());
    EXPECT_EQ(refusals(Log.Take()), 1);
    EXPECT_FALSE(AutoConnect());
    EXPECT_EQ(refusals(Log.Take()), 0);
}

}  // namespace
