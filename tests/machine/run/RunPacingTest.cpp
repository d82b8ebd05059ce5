// The runner thread and its packet schedule, driven by a manual clock: the
// exact ticks of the planner go out in order, packed per the driver's ticks
// per packet; the board never holds more than the run's lead of motion and
// never runs dry while the runner wakes on time; a runner that was held up
// catches up, or grows its lead (late by more than half the lead), or, a
// whole lead late, starts a new schedule with the grown lead; Stop ends the
// stream within one packet; a failed write ends the run with the
// communication error; the opening and closing packets and sleeps.
//
// The lead depends on whether this machine grants the run's thread real-time
// scheduling (LeadNsHere); every figure here is counted from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "RunTestSupport.h"

namespace {

using namespace runtest;
using sim::TLogLine;

class RunPacing : public TRunTest
{
protected:
    std::vector<TDriverEvent> Packets() const { return Driver.Events(TEventKind::Motion); }

    // The motion the board model holds when each packet arrives, ns.
    std::vector<int64_t> QueuedOnArrival(const std::vector<TDriverEvent>& packets) const
    {
        TBoardQueue board(PeriodNs());
        std::vector<int64_t> queued;
        for (const TDriverEvent& packet : packets)
            queued.push_back(board.Receive(packet.Time));
        return queued;
    }

    // Packets sent at the same clock time as packet index i, after it.
    static int BurstAfter(const std::vector<TDriverEvent>& packets, size_t i)
    {
        int count = 0;
        for (size_t j = i + 1; j < packets.size() && packets[j].Time == packets[i].Time; ++j)
            ++count;
        return count;
    }
};

TEST_F(RunPacing, StreamsExactlyThePlannersTicksInOrderPackedPerPacket)
{
    auto program = MakeProgram({"G1 X3 Y1 F600", "G1 X5 Y-2", "G0 Z1", "G1 X0 Y0 Z0 F900"});
    const TPlannedWalk plan = PlanWalk(*program);
    ASSERT_GT(plan.Ticks.size(), 200u);
    // Lines whose tick counts are not multiples of the packet share packets.
    ASSERT_TRUE(
        std::any_of(plan.LineTickCounts.begin(), plan.LineTickCounts.end(), [](int count) { return count % 4 != 0; }));

    RunToEnd(*program, "part one");

    const std::vector<TDriverEvent> packets = Packets();
    ASSERT_GE(packets.size(), 3u);
    EXPECT_TRUE(packets.front().IsEmptyPacket()) << "the opening packet";
    EXPECT_TRUE(packets.back().IsEmptyPacket()) << "the closing packet";
    for (const TDriverEvent& packet : packets)
        ASSERT_EQ(packet.Ticks.size(), 4u);

    const std::vector<TDriverEvent> motion(packets.begin() + 1, packets.end() - 1);
    std::vector<TStepTick> expected = plan.Ticks;
    expected.resize((expected.size() + 3) / 4 * 4);  // the last packet is padded with zeros
    const std::vector<TStepTick> streamed = PacketTicks(motion);
    ASSERT_EQ(streamed.size(), expected.size()) << "no empty packet between lines, none missing";
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(SameTick(streamed[i], expected[i])) << "tick " << i;

    EXPECT_EQ(Driver.Count(TEventKind::EndOfMotion), 1);
    EXPECT_EQ(Driver.Events().back().Kind, TEventKind::EndOfMotion);
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_EQ(log, (std::vector<TLogLine>{{"Starting execution \"part one\"", lkInformation, false}, EndLine}));
    EXPECT_EQ(GetRunStackCount(), 0);
    EXPECT_EQ(program->Run, nullptr);
}

TEST_F(RunPacing, BoardNeverHoldsMoreThanTheLeadAndTheLeadIsKept)
{
    auto program = MakeProgram({"G1 X20 F1200"});
    RunToEnd(*program);

    const int64_t lead = LeadNs();
    ASSERT_LT(lead, 200 * NsPerMs);
    const std::vector<TDriverEvent> packets = Packets();
    ASSERT_GT(packets.size(), 300u);
    const std::vector<int64_t> queued = QueuedOnArrival(packets);
    EXPECT_EQ(*std::max_element(queued.begin(), queued.end()), lead);
    // From the second program packet on the board is never found empty.
    for (size_t i = 2; i < queued.size(); ++i)
        ASSERT_GT(queued[i], 0) << "packet " << i;

    // Opening packet, one period's sleep, then the lead's worth of packets
    // plus the packet that finds itself ahead go out at once; from then on
    // one packet per period.
    const auto burst = int(lead / PeriodNs());
    EXPECT_EQ(packets[1].Time - packets[0].Time, PeriodNs());
    EXPECT_EQ(BurstAfter(packets, 1), burst);
    for (size_t i = size_t(burst) + 2; i + 2 < packets.size(); ++i)
        ASSERT_EQ(packets[i + 1].Time - packets[i].Time, PeriodNs()) << "packet " << i;
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"Starting execution", lkInformation, false}, EndLine}))
        << "on time: the lead does not grow";
}

// How late the runner is held up, in parts of its lead (ms, rounded down)
// plus whole ms.
struct THeldUpCase
{
    const char* Name;
    double LeadParts;
    int ExtraMs;
    bool Grows;  // late by more than half the lead
    bool Restarted;  // late by the lead and one period or more: the machine ran dry
};

class RunHeldUp : public RunPacing, public ::testing::WithParamInterface<THeldUpCase>
{};

// One wake-up comes d ms late (the write of packet 250 takes that long). A
// runner up to half its lead late catches up on the old schedule: the packets
// it missed leave at once. One later than that doubles its lead and moves
// its schedule back by the growth: the packets it missed and the growth leave
// at once. One that finds the machine dry (it had been one period ahead: d is
// the lead and a period or more) starts a new schedule with the doubled lead.
// Every case streams the planner's exact ticks, the board never holds more
// than the lead in force, and the growth is logged once.
TEST_P(RunHeldUp, CatchesUpGrowsItsLeadOrRestartsItsClock)
{
    const THeldUpCase c = GetParam();
    const int64_t period = PeriodNs();
    const int64_t lead = LeadNs();
    const int64_t grown = std::min(2 * lead, 200 * NsPerMs);
    const int64_t delayMs = int64_t(c.LeadParts * double(lead / NsPerMs)) + c.ExtraMs;
    const int64_t delay = delayMs * NsPerMs;
    ASSERT_EQ(2 * delay > lead, c.Grows);
    ASSERT_EQ(delay >= lead + period, c.Restarted);
    constexpr int LatePacket = 250;
    Driver.OnMotion = [this, delayMs](int packet) {
        if (packet == LatePacket)
            Clock.AdvanceMs(double(delayMs));
        return true;
    };
    auto program = MakeProgram({"G1 X20 F1200"});
    const TPlannedWalk plan = PlanWalk(*program);
    RunToEnd(*program);

    const std::vector<TDriverEvent> packets = Packets();
    ASSERT_GT(packets.size(), size_t(LatePacket + 150));
    const size_t late = LatePacket - 1;
    const int64_t atOnce = c.Restarted ? grown / period : c.Grows ? (delay + grown - lead) / period : delay / period;
    EXPECT_EQ(BurstAfter(packets, late), atOnce);
    const size_t next = late + size_t(atOnce) + 1;
    EXPECT_GE(packets[next].Time - packets[late].Time, period - NsPerMs);
    EXPECT_LE(packets[next].Time - packets[late].Time, period);

    // Without a restart the schedule is the old one, moved back by any
    // growth: the packet after the burst leaves when it would have without
    // the hold-up, less the growth.
    if (!c.Restarted) {
        const int64_t moved = c.Grows ? grown - lead : 0;
        EXPECT_EQ(packets[next].Time - packets[late - 1].Time, int64_t(next - (late - 1)) * period - moved);
    }

    const std::vector<int64_t> queued = QueuedOnArrival(packets);
    EXPECT_EQ(*std::max_element(queued.begin(), queued.begin() + std::ptrdiff_t(late) + 1), lead);
    EXPECT_EQ(*std::max_element(queued.begin() + std::ptrdiff_t(late) + 1, queued.end()), c.Grows ? grown : lead)
        << "the lead in force after the hold-up is kept";

    // Every step of the program reached the board, in order.
    const std::vector<TDriverEvent> motion(packets.begin() + 1, packets.end() - 1);
    std::vector<TStepTick> expected = plan.Ticks;
    expected.resize((expected.size() + 3) / 4 * 4);
    const std::vector<TStepTick> streamed = PacketTicks(motion);
    ASSERT_EQ(streamed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(SameTick(streamed[i], expected[i])) << "tick " << i;

    std::vector<TLogLine> log{{"Starting execution", lkInformation, false}};
    const std::string grownText = "; the lead is now " + std::to_string(grown / NsPerMs) + " ms.";
    if (c.Restarted)
        log.push_back({"The motion queue ran dry" + grownText, lkError, false});
    else if (c.Grows)
        log.push_back({"The motion thread woke up " + std::to_string(delayMs) + " ms late" + grownText, lkHint, false});
    log.push_back(EndLine);
    EXPECT_EQ(Log.Take(), log);
}

INSTANTIATE_TEST_SUITE_P(Delays, RunHeldUp,
                         ::testing::Values(THeldUpCase{"AQuarterLead", 0.25, 0, false, false},
                                           THeldUpCase{"HalfTheLead", 0.5, 0, false, false},
                                           THeldUpCase{"HalfTheLeadAnd1ms", 0.5, 1, true, false},
                                           THeldUpCase{"TheLead", 1.0, 0, true, false},
                                           THeldUpCase{"TheLeadAndAPeriod", 1.0, 2, true, true},
                                           THeldUpCase{"TwiceTheLead", 2.0, 0, true, true}),
                         [](const ::testing::TestParamInfo<THeldUpCase>& tested) { return tested.param.Name; });

// A runner late again and again doubles its lead each time, up to 200 ms
// and no further, and says so once.
TEST_F(RunPacing, TheLeadGrowsUpTo200msAndIsLoggedOnce)
{
    Driver.OnMotion = [this](int packet) {
        if (packet % 100 == 0 && packet <= 700)
            Clock.AdvanceMs(300.0);  // the machine runs dry every time
        return true;
    };
    auto program = MakeProgram({"G1 X45 F1200"});
    RunToEnd(*program);

    const std::vector<TDriverEvent> packets = Packets();
    ASSERT_GT(packets.size(), 900u);
    const std::vector<int64_t> queued = QueuedOnArrival(packets);
    EXPECT_EQ(*std::max_element(queued.begin(), queued.end()), 200 * NsPerMs);
    // After the last hold-up the runner keeps 200 ms: the burst of a restart.
    EXPECT_EQ(BurstAfter(packets, 699), 100);
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), IsLeadGrowthLine), 1);
}

TEST_F(RunPacing, StopEndsTheStreamWithinOnePacket)
{
    constexpr int StopAt = 120;
    Driver.OnMotion = [](int packet) {
        if (packet == StopAt)
            StopAllRuns("Stop button activated.");
        return true;
    };
    auto program = MakeProgram({"G1 X20 F1200"});
    RunToEnd(*program);

    const std::vector<TDriverEvent> packets = Packets();
    ASSERT_EQ(packets.size(), size_t(StopAt + 1)) << "the packet being sent, then only the closing packet";
    EXPECT_FALSE(packets[StopAt - 1].IsEmptyPacket());
    EXPECT_TRUE(packets.back().IsEmptyPacket());
    EXPECT_EQ(Driver.Count(TEventKind::EndOfMotion), 1);
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_EQ(log,
              (std::vector<TLogLine>{
                  {"Starting execution", lkInformation, false}, {"Stop button activated.", lkError, false}, EndLine}));
}

TEST_F(RunPacing, FailedWriteEndsTheRunWithTheCommunicationError)
{
    constexpr int FailAt = 60;
    Driver.OnMotion = [](int packet) { return packet != FailAt; };
    auto program = MakeProgram({"G1 X20 F1200"});
    RunToEnd(*program);

    EXPECT_EQ(Driver.Count(TEventKind::Motion), FailAt - 1) << "nothing after the failed packet";
    EXPECT_EQ(Driver.Count(TEventKind::EndOfMotion), 0);
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_EQ(log, (std::vector<TLogLine>{{"Starting execution", lkInformation, false}, CommunicationError, EndLine}));
    EXPECT_EQ(GetRunStackCount(), 0);
}

TEST_F(RunPacing, NotConnectedPostsOnlyTheErrorAndSendsNothing)
{
    HidConnected.store(false);
    auto program = MakeProgram({"G1 X2 F600"});
    RunToEnd(*program, "title");
    EXPECT_TRUE(Driver.Events().empty());
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{NotConnected}));
}

// A packet period that is not positive would send every packet at once from
// a real-time thread: the run refuses to start.
TEST_F(RunPacing, PeriodNotPositiveRefusesTheRun)
{
    for (double period : {0.0, -10.0, std::nan("")}) {
        Driver.PacketPeriodMs.store(period);
        auto program = MakeProgram({"G1 X2 F600"});
        RunToEnd(*program, "title");
        EXPECT_TRUE(Driver.Events(TEventKind::Motion).empty()) << period;
        EXPECT_EQ(Log.Take(),
                  (std::vector<TLogLine>{
                      {"The device reports no valid packet period. Running is impossible!", lkError, true}}))
            << period;
    }
}

// With a packet period of 60.24 ms every whole-period sleep is 60 ms: after
// the opening packet, after the short last packet and after the closing one.
TEST_F(RunPacing, OpeningAndClosingPacketsAndSleeps)
{
    Driver.PacketPeriodMs = 60.24;
    auto program = MakeProgram({"G1 X1.1 F300"});
    const TPlannedWalk plan = PlanWalk(*program);
    ASSERT_NE(plan.Ticks.size() % 4, 0u) << "the last packet must be a short one";
    const int64_t started = Clock.Now();
    RunToEnd(*program);

    const std::vector<TDriverEvent> events = Driver.Events();
    const std::vector<TDriverEvent> packets = Packets();
    ASSERT_GE(packets.size(), 3u);
    EXPECT_EQ(packets.front().Time - started, 200 * NsPerMs) << "the settling time after jogging";
    EXPECT_EQ(packets[1].Time - packets[0].Time, 60 * NsPerMs);
    const TDriverEvent& last = packets[packets.size() - 2];
    EXPECT_FALSE(last.IsEmptyPacket());
    EXPECT_TRUE(SameTick(last.Ticks.back(), TStepTick{})) << "a short packet, padded";
    EXPECT_EQ(packets.back().Time - last.Time, 60 * NsPerMs);
    ASSERT_EQ(events.back().Kind, TEventKind::EndOfMotion);
    EXPECT_EQ(events.back().Time - packets.back().Time, 60 * NsPerMs);
}

TEST_F(RunPacing, RunReportsItsLineAndFreesItsProgramLink)
{
    std::atomic<int32_t> lineSeen{-2};
    std::atomic<int32_t> stateSeen{-1};
    TGCodeProgram* watched = nullptr;
    Driver.OnMotion = [&](int packet) {
        if (packet == 40) {
            lineSeen = GetProgramRunLine(watched);
            stateSeen = GetRunState();
        }
        return true;
    };
    auto program = MakeProgram({"G1 X0.1 F600", "G1 X20 F1200"});
    watched = program.get();
    RunToEnd(*program);
    EXPECT_EQ(lineSeen.load(), 1);
    EXPECT_EQ(stateSeen.load(), 1);
    EXPECT_EQ(GetProgramRunLine(watched), -1);
    EXPECT_EQ(GetRunState(), 0);
}

}  // namespace
