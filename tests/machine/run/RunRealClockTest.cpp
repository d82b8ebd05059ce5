// The runner on the real monotonic clock: a short program (about 0.3 s)
// whose packets leave on their schedule.
//
// Tolerance: a sleep is whole milliseconds, truncated, so a packet may leave
// up to 1 ms before its time (1.5 ms allowed for reading the clock); a
// sleeping thread may wake late: 50 ms late is allowed for a loaded test
// machine. Lateness does not add up, since every sleep is measured from the
// schedule's start. A wake-up later than half the run's lead grows the lead
// and moves the schedule's start back: packets may then leave up to the
// growth earlier (the log says so).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/connection/MotionLead.h"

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
    const int64_t lead = LeadNs();
    const std::vector<sim::TLogLine> log = Log.Take();
    const bool grew = std::any_of(log.begin(), log.end(), IsLeadGrowthLine);
    const int64_t moved = grew ? int64_t(MaxMotionLeadUs) * 1000 - lead : 0;
    ASSERT_GT(int64_t(packets.size()) * PeriodNs(), lead + 40 * PeriodNs())
        << "some packets beyond the first lead's worth are paced";
    // The schedule starts the lead before the clock reading taken between
    // the end of the opening sleep and the first program packet; packet i
    // (1 the first) is sent once packet i - 1 is due.
    const int64_t period = PeriodNs();
    const int64_t earliestStart = packets[0].Time + period - lead - moved;
    const int64_t latestStart = packets[1].Time - lead;
    const auto due = [period, lead](int64_t start, size_t i) {
        return std::max(start + lead, start + int64_t(i - 1) * period);
    };
    int paced = 0;
    for (size_t i = 2; i + 1 < packets.size(); ++i) {
        EXPECT_GE(packets[i].Time, due(earliestStart, i) - EarlyNs) << "packet " << i;
        EXPECT_LE(packets[i].Time, due(latestStart, i) + LateNs) << "packet " << i;
        paced += int64_t(i - 1) * period > lead ? 1 : 0;
    }
    EXPECT_GT(paced, 30);
}

}  // namespace
