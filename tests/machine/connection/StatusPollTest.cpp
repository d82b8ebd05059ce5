// The status poll: the driver's poll at the interval, one thread whose
// interval a second start only changes, an end within the current wait,
// polls that throw, and the connection hooks it installs.
//
// The poll's wait is real time (a wake-up period, not a schedule), so these
// tests run in real time and keep to a few short intervals.
//
// A poll thread runs until it is stopped: a hook it calls holds its state by
// value, or the test stops the poll in its own body. (The fixture's own hook
// and TearDown's stop outlive every test body.)

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "RunTestSupport.h"
#include "machine/LayerWiring.h"
#include "machine/connection/HidReader.h"
#include "machine/connection/StatusPoll.h"

namespace {

using namespace runtest;

class StatusPoll : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetHidDriverRegistry(&Registry);
        Driver.OnPoll = [this] {
            std::lock_guard<std::mutex> lock(FLock);
            FThreads.insert(std::this_thread::get_id());
            ++FCalls;
        };
    }

    void TearDown() override
    {
        StopStatusPoll();
        EXPECT_TRUE(WaitForStatusPollEnded(5000));
        SetHidDriverRegistry(nullptr);
    }

    int Calls() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FCalls;
    }

    size_t Threads() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FThreads.size();
    }

    // Gaps between consecutive recorded polls, ms.
    std::vector<double> Gaps() const
    {
        std::vector<double> gaps;
        const std::vector<TDriverEvent> polls = Driver.Events(TEventKind::Poll);
        for (size_t i = 1; i < polls.size(); ++i)
            gaps.push_back(double(polls[i].Time - polls[i - 1].Time) / double(NsPerMs));
        return gaps;
    }

    TRunTestDriver Driver;
    TSingleDriverRegistry Registry{Driver};

private:
    mutable std::mutex FLock;
    std::set<std::thread::id> FThreads;
    int FCalls = 0;
};

// A 20 ms interval polls about 50 times a second: never two polls closer
// than the interval, and typically not much further apart.
TEST_F(StatusPoll, PollsAtItsInterval)
{
    StartStatusPoll(20);
    EXPECT_TRUE(IsStatusPollRunning());
    // Waits for the recorded polls the gaps are taken from (the hook counts
    // a poll before the driver records it).
    ASSERT_TRUE(WaitUntil([this] { return Driver.Count(TEventKind::Poll) >= 11; }, 5000));
    std::vector<double> gaps = Gaps();
    ASSERT_GE(gaps.size(), 10u);
    for (double gap : gaps)
        EXPECT_GE(gap, 19.9);
    std::sort(gaps.begin(), gaps.end());
    // Tolerance for a loaded test machine: the median wake-up no more than 30 ms late.
    EXPECT_LE(gaps[gaps.size() / 2], 50.0);
}

TEST_F(StatusPoll, StartingAgainOnlyChangesTheInterval)
{
    StartStatusPoll(30);
    ASSERT_TRUE(WaitUntil([this] { return Calls() >= 2; }, 5000));
    StartStatusPoll(2);
    const int before = Calls();
    ASSERT_TRUE(WaitUntil([this, before] { return Calls() >= before + 10; }, 5000));
    EXPECT_EQ(Threads(), 1u) << "one poll thread";
    const std::vector<double> gaps = Gaps();
    EXPECT_LT(*std::min_element(gaps.begin(), gaps.end()), 30.0) << "the new interval is in force";
}

// Stopping ends the thread within its current wait: with a 10 s interval
// it has not polled once and is gone at once.
TEST_F(StatusPoll, StopEndsPollingAtOnce)
{
    StartStatusPoll(10000);
    StopStatusPoll();
    EXPECT_FALSE(IsStatusPollRunning());
    EXPECT_TRUE(WaitForStatusPollEnded(2000));
    EXPECT_EQ(Calls(), 0);
}

TEST_F(StatusPoll, APollThatThrowsDoesNotEndThePolling)
{
    // The poll thread calls the hook until it is stopped: the hook holds its
    // count itself, and the poll is stopped here, not after the test's end.
    auto throws = std::make_shared<std::atomic<int>>(3);
    Driver.OnPoll = [throws] {
        if (throws->fetch_sub(1) > 0)
            throw std::runtime_error("board gone");
    };
    StartStatusPoll(1);
    EXPECT_TRUE(WaitUntil([this] { return Driver.Count(TEventKind::Poll) >= 3; }, 5000));
    StopStatusPoll();
    EXPECT_TRUE(WaitForStatusPollEnded(5000));
}

TEST_F(StatusPoll, FivePollsThatThrowInARowEndThePollingAndSaySo)
{
    sim::TLogCapture log;
    Driver.OnPoll = [] { throw std::runtime_error("board gone"); };
    StartStatusPoll(1);
    ASSERT_TRUE(WaitForStatusPollEnded(5000));
    EXPECT_EQ(Driver.Count(TEventKind::Poll), 0);
    const std::vector<sim::TLogLine> lines = log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), sim::TLogLine{std::string(PollFailedText), lkError, true}),
              lines.end());
}

TEST_F(StatusPoll, StartAndStopAsTheConnectionDoes)
{
    StartStatusPoll(1);
    EXPECT_TRUE(IsStatusPollRunning());
    ASSERT_TRUE(WaitUntil([this] { return Calls() >= 2; }, 5000));
    StopStatusPoll();
    EXPECT_FALSE(IsStatusPollRunning());
    EXPECT_TRUE(WaitForStatusPollEnded(2000));

    // A new connection right after: a new thread, while the old one may still end.
    StartStatusPoll(1);
    StopStatusPoll();
    StartStatusPoll(1);
    EXPECT_TRUE(IsStatusPollRunning());
}

}  // namespace
