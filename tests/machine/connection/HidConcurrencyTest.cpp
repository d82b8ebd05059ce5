// The write path and the reader under concurrent use: many writers at once,
// a disconnection while a write is in flight, and connections made and
// closed while reports and writes keep coming. Run under ThreadSanitizer.

#include <gmock/gmock.h>

#include <thread>

#include "HidFixture.h"

namespace hidtest {
namespace {

const std::string BoardPath = "/dev/hidraw3";

class HidConcurrency : public THidTest
{
protected:
    void SetUp() override
    {
        THidTest::SetUp();
        Backend.Plug(Combined(BoardPath));
        ASSERT_TRUE(AutoConnect());
    }
};

TEST_F(HidConcurrency, ManyWritersAndTheReaderNeverMixReports)
{
    constexpr int Writers = 6;
    constexpr int WritesEach = 150;
    constexpr int Reports = 200;

    std::vector<std::thread> threads;
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([w] {
            for (int i = 0; i < WritesEach; ++i) {
                // Every byte of a writer's report carries its number.
                const std::vector<uint8_t> data(64, uint8_t(w + 1));
                DeviceSendReport(data, uint8_t(w + 1));
            }
        });
    }
    threads.emplace_back([this] {
        for (int i = 0; i < Reports; ++i)
            Backend.QueueInput(BoardPath, {uint8_t(i), uint8_t(i >> 8)});
    });
    for (std::thread& t : threads)
        t.join();
    ASSERT_TRUE(WaitUntil([&] { return Driver.ReportCount() == Reports; }));

    const auto writes = Backend.Writes(BoardPath);
    ASSERT_EQ(writes.size(), size_t(Writers * WritesEach));
    std::vector<int> perWriter(Writers, 0);
    for (const auto& report : writes) {
        ASSERT_EQ(report.size(), FullReport);
        const uint8_t id = report[0];
        ASSERT_TRUE(id >= 1 && id <= Writers);
        EXPECT_EQ(std::count(report.begin(), report.end(), id), FullReport);
        ++perWriter[id - 1];
    }
    EXPECT_THAT(perWriter, ::testing::Each(WritesEach));
    // The reports arrive in the order the board sent them.
    const auto reports = Driver.Reports();
    for (int i = 0; i < Reports; ++i)
        EXPECT_EQ(reports[size_t(i)][0], uint8_t(i));
}

TEST_F(HidConcurrency, DisconnectingWhileAWriteIsInFlightClosesTheDeviceAfterIt)
{
    Backend.HoldWrites(BoardPath);
    std::atomic<int> result{-2};
    std::thread writer([&] {
        const std::vector<uint8_t> data(10, 0x5A);
        result = WriteHidReport(data, true, 0);
    });
    ASSERT_TRUE(Backend.WaitWriteInFlight(BoardPath, 5000));

    DisconnectDevice();  // stops the reader while the write is held in the device
    EXPECT_FALSE(IsHidReaderRunning());
    EXPECT_FALSE(HidConnected.load());
    EXPECT_EQ(Backend.CloseCount(BoardPath), 0);  // the writer still uses it

    Backend.ReleaseWrites(BoardPath);
    writer.join();
    EXPECT_EQ(result.load(), FullReport);
    EXPECT_EQ(Backend.CloseCount(BoardPath), 1);
    EXPECT_EQ(Backend.ClosedWhileInUse(), 0);
    EXPECT_EQ(WriteHidReport({}, true, 0), 0);
}

TEST_F(HidConcurrency, ConnectionsComeAndGoWhileReportsAndWritesFlow)
{
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (uint8_t i = 0; !stop.load(); ++i) {
            Backend.QueueInput(BoardPath, {i});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread writer([&] {
        const std::vector<uint8_t> data(64, 1);
        while (!stop.load())
            WriteHidReport(data, true, 0);
    });
    std::thread sender([&] {
        TPacketTicks ticks{};
        while (!stop.load())
            SendTicks(ticks);
    });

    for (int cycle = 0; cycle < 10; ++cycle) {
        DisconnectDevice();
        EXPECT_TRUE(AutoConnect());
    }
    // A board that fails under the reader while writes go on.
    Backend.FailNextRead(BoardPath);
    ASSERT_TRUE(WaitUntil([] { return !HidConnected.load(); }));
    CheckConnection();
    EXPECT_TRUE(HidConnected.load());
    // The reader of the last connection has handed reports to the driver
    // and the writes reached the board, however slowly the threads ran.
    EXPECT_TRUE(WaitUntil([&] { return Driver.ReportCount() > 0 && Backend.WriteCount(BoardPath) > 0; }));

    stop = true;
    feeder.join();
    writer.join();
    sender.join();
    DisconnectDevice();
    EXPECT_EQ(Backend.OpenCount(BoardPath), Backend.CloseCount(BoardPath));
    EXPECT_EQ(Backend.ClosedWhileInUse(), 0);
    EXPECT_GT(Driver.ReportCount(), 0);
    EXPECT_GT(Backend.WriteCount(BoardPath), 0);
}

}  // namespace
}  // namespace hidtest
