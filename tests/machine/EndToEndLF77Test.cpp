// The whole road to a simulated LF77 board: found by its ids, initialised
// from the (test) tables, its item reports read by the reader thread, the
// saved position restored as the software position, the poll starting after
// six reports, motion reports sent; and a real board refused.

#include <gtest/gtest.h>

#include "BoardFixture.h"
#include "devices/Lf77Driver.h"
#include "sim/SimLF77.h"

namespace {

using sim::TSimLF77;

class EndToEndLF77 : public cardtest::TBoardTest<TSimLF77>
{
protected:
    EndToEndLF77() : TBoardTest("/dev/hidraw-lf77") {}

    void SetUp() override
    {
        TBoardTest::SetUp();
        Card.SetAutoStatus(false);
    }
};

TEST_F(EndToEndLF77, ConnectsRestoresTheSavedPositionAndPolls)
{
    boardtest::TTestProtocol<TDevLF77, TLF77Protocol> tables(DeviceIndexLF77, &TSimLF77::TestProtocol());
    ASSERT_NE(tables.Driver(), nullptr);
    SavedDevicePosition = {100, -200, 300, 0, 0, 0};
    ASSERT_TRUE(AutoConnect());
    EXPECT_EQ(CurrentHidDriver(), tables.Driver());
    EXPECT_TRUE(Card.Initialised());

    Card.SetPositions({5000, 0, 0, 0, 0, 0});
    Card.SendStatus();
    ASSERT_TRUE(WaitForCoordinates({100, -200, 300, 0, 0, 0}));
    Card.SetPositions({5010, 0, 0, 0, 0, 0});
    Card.SendStatus();
    ASSERT_TRUE(WaitForCoordinates({110, -200, 300, 0, 0, 0}));

    // Once more than five reports have come in (since program start), polls go out.
    for (int report = 0; report < 4; ++report)
        Card.SendStatus();
    ASSERT_TRUE(boardtest::PollUntil([&] { return Card.PollSets() > 0; }));

    TPacketTicks ticks{};
    ticks[0].Steps = {1, 0, 0, 0, 0, 0};
    const int before = Card.MotionReports();
    ASSERT_TRUE(SendTicks(ticks));
    EXPECT_EQ(Card.MotionReports(), before + 1);
}

TEST_F(EndToEndLF77, RealBoardIsRefusedWithAMessage)
{
    ASSERT_EQ(TDevLF77::BoardProtocol(), nullptr);
    AutoConnect();
    bool refused = false;
    for (const auto& line : Log.Take())
        refused = refused || (line.Kind == lkError && line.Text.find("Leafboy77 EDG381") != std::string::npos);
    EXPECT_TRUE(refused);
    PollDevice();
    EXPECT_EQ(Backend.WriteCount("/dev/hidraw-lf77"), 0);
    EXPECT_EQ(Card.ReceivedCount(), 0);
}

}  // namespace
