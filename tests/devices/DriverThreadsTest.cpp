// The LF77, RNRMV4 and STB5100 drivers with their threads at once: a reader
// thread digests the board's answers while a poll thread polls and a motion
// thread streams packets and changes outputs. The boards see every report
// whole and in sequence order, and the history ends at the board's state.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DriverFixture.h"
#include "devices/Lf77Driver.h"
#include "devices/Rnrmv4Driver.h"
#include "devices/Stb5100Driver.h"
#include "platform/Clock.h"
#include "sim/SimLF77.h"
#include "sim/SimRNRMV4.h"
#include "sim/SimSTB5100.h"

namespace {

using drivertest::SmallHistory;

struct TLF77Family
{
    using TSim = sim::TSimLF77;
    static std::unique_ptr<TBaseDevice> Make(TManualClock&)
    {
        return std::make_unique<TDevLF77>(&TSim::TestProtocol(), SmallHistory);
    }
    // The board's fixed motion report moves nothing the board reports.
    static TMotorPosition BoardPosition(const TSim&) { return {}; }
};

struct TRNRMV4Family
{
    using TSim = sim::TSimRNRMV4;
    static std::unique_ptr<TBaseDevice> Make(TManualClock&)
    {
        return std::make_unique<TDevRNRMV4>(&TSim::TestProtocol(), SmallHistory);
    }
    static TMotorPosition BoardPosition(const TSim& board)
    {
        const auto counters = board.Counters();
        return {counters[0], counters[1], counters[2], counters[3], counters[4], 0};
    }
};

struct TSTB5100Family
{
    using TSim = sim::TSimSTB5100;
    static std::unique_ptr<TBaseDevice> Make(TManualClock& clock)
    {
        return std::make_unique<TDevSTB5100>(&TSim::TestProtocol(), &clock, SmallHistory);
    }
    static TMotorPosition BoardPosition(const TSim& board)
    {
        const auto counters = board.Counters();
        return {counters[0], counters[1], counters[2], counters[3], counters[4], 0};
    }
};

template <class TFamily>
class DriverThreads : public drivertest::TDriverTest<typename TFamily::TSim>
{};

using TFamilies = ::testing::Types<TLF77Family, TRNRMV4Family, TSTB5100Family>;
TYPED_TEST_SUITE(DriverThreads, TFamilies);

TYPED_TEST(DriverThreads, ReaderPollerAndMotionTogether)
{
    DeviceSettings.DeviceMode = 10;
    TManualClock clock;
    auto driver = TypeParam::Make(clock);
    this->Board.SetAutoStatus(false);
    this->Board.SetAutoDeliver(driver.get());  // the opening answer of the STB5100
    ASSERT_TRUE(driver->Connect(ReadConnectSettings()));
    this->Board.SetAutoDeliver(nullptr);
    this->Board.SetAutoStatus(true);

    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<uint8_t> report;
        while (!done.load() || this->Board.PendingAnswers() > 0) {
            if (!this->Board.PopAnswer(report)) {
                std::this_thread::yield();
                continue;
            }
            bool positions = false;
            bool inputs = false;
            driver->ProcessReport(report, positions, inputs);
            TMotorPosition position{};
            driver->GetPosition(position);
        }
    });
    std::thread poller([&] {
        for (int i = 0; i < 300; ++i) {
            driver->Poll();
            driver->SetSpindlePwm(i * 100);
        }
    });
    std::thread motion([&] {
        TPacketTicks ticks{};
        for (int i = 0; i < 300; ++i) {
            for (int tick = 0; tick < driver->GetTicksPerPacket(); ++tick)
                ticks[size_t(tick)].Steps = {int16_t(i % 5 - 2), 1, -1, 0, 2, 0};
            driver->SendMotion(ticks, driver->GetTicksPerPacket());
            driver->SetOutput(1 + i % 4, i % 2 == 0);
        }
        driver->EndOfMotion();
    });
    poller.join();
    motion.join();
    done.store(true);
    reader.join();

    // The newest report shows where the steps of every packet took the board.
    this->Board.SetAutoStatus(false);
    this->Board.SendStatus();
    EXPECT_EQ(this->Board.Deliver(*driver).Reports, 1);
    TMotorPosition position{};
    EXPECT_TRUE(driver->GetPosition(position));
    EXPECT_EQ(position, TypeParam::BoardPosition(this->Board));
}

}  // namespace
