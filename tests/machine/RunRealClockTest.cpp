// The runner on the real monotonic clock: a short program (about 0.3 s)
// whose packets leave on their schedule.
//
// Tolerance: a sleep is whole milliseconds, truncated, so a packet may leave
// up to 1 ms before its time (1.5 ms allowed for reading the clock); a
// sleeping thread may wake late, which the 200 ms lead absorbs: 50 ms late is
// allowed for a loaded test machine. Lateness does not add up, since every
// sleep is measured from the schedule's start.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "RunTestSupport.h"

namespace {

using namespace runtest;

class RunRealClock : public TRunTest
{};

TEST_F(RunRealClock, PacketsLeaveOnTimeWithinTheTolerance)
{
    SetClock(nullptr);
    constexpr int64_t EarlyNs = 1500 * 1000;
    constexpr int64_t LateNs = 50 * NsPerMs;
    auto program = MakeProgram({"G1 X5 F1200"});
    RunToEnd(*program);

    const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
    ASSERT_GT(packets.size(), 140u) << "some packets beyond the first 200 ms worth are paced";
    // The schedule starts 200 ms before the clock reading taken between the
    // end of the opening sleep and the first program packet; packet i (1 the
    // first) is sent once packet i - 1 is due.
    const int64_t period = PeriodNs();
    const int64_t earliestStart = packets[0].Time + period - 200 * NsPerMs;
    const int64_t latestStart = packets[1].Time - 200 * NsPerMs;
    const auto due = [period](int64_t start, size_t i) {
        return std::max(start + 200 * NsPerMs, start + int64_t(i - 1) * period);
    };
    int paced = 0;
    for (size_t i = 2; i + 1 < packets.size(); ++i) {
        EXPECT_GE(packets[i].Time, due(earliestStart, i) - EarlyNs) << "packet " << i;
        EXPECT_LE(packets[i].Time, due(latestStart, i) + LateNs) << "packet " << i;
        paced += int64_t(i - 1) * period > 200 * NsPerMs ? 1 : 0;
    }
    EXPECT_GT(paced, 30);
}

}  // namespace
