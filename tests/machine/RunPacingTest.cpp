// The runner thread and its packet schedule, driven by a manual clock: the
// exact ticks of the planner go out in order, packed per the driver's ticks
// per packet; the board never holds more than 200 ms of motion; a runner that
// was held up catches up or, 200 ms late, starts a new schedule; Stop ends the
// stream within one packet; a failed write ends the run with the
// communication error; the opening and closing packets and sleeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

    const std::vector<TDriverEvent> packets = Packets();
    ASSERT_GT(packets.size(), 300u);
    TBoardQueue board(PeriodNs());
    int64_t mostQueued = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const int64_t queued = board.Receive(packets[i].Time);
        ASSERT_LE(queued, 200 * NsPerMs) << "packet " << i;
        mostQueued = std::max(mostQueued, queued);
    }
    EXPECT_EQ(mostQueued, 200 * NsPerMs);

    // Opening packet, one period's sleep, then 200 ms worth (100 packets)
    // plus the packet that finds itself ahead go out at once; from then on
    // one packet per period.
    EXPECT_EQ(packets[1].Time - packets[0].Time, PeriodNs());
    EXPECT_EQ(BurstAfter(packets, 1), 100);
    for (size_t i = 102; i + 2 < packets.size(); ++i)
        ASSERT_EQ(packets[i + 1].Time - packets[i].Time, PeriodNs()) << "packet " << i;
}

struct THeldUpCase
{
    int DelayMs;
    int PacketsAtOnce;  // packets that follow the late one without a sleep
    bool Restarted;
};

class RunHeldUp : public RunPacing, public ::testing::WithParamInterface<THeldUpCase>
{};

// A runner whose schedule has fallen less than the lead behind catches up on
// the old schedule; one 200 ms or more behind starts a new schedule and sends
// 200 ms worth at once, the late packet included. (A hold-up of d ms leaves
// the runner d - 2 ms behind: it had been one period ahead.)
TEST_P(RunHeldUp, CatchesUpOrRestartsItsClock)
{
    const THeldUpCase c = GetParam();
    constexpr int LatePacket = 250;
    Driver.OnMotion = [this, c](int packet) {
        if (packet == LatePacket)
            Clock.AdvanceMs(c.DelayMs);
        return true;
    };
    auto program = MakeProgram({"G1 X20 F1200"});
    RunToEnd(*program);

    const std::vector<TDriverEvent> packets = Packets();
    ASSERT_GT(packets.size(), size_t(LatePacket + 150));
    const size_t late = LatePacket - 1;
    EXPECT_EQ(BurstAfter(packets, late), c.PacketsAtOnce);
    const size_t next = late + size_t(c.PacketsAtOnce) + 1;
    EXPECT_EQ(packets[next].Time - packets[late].Time, PeriodNs());

    // Without a restart the schedule is the old one: the packet after the
    // burst leaves when it would have without the hold-up.
    if (!c.Restarted) {
        EXPECT_EQ(packets[next].Time - packets[late - 1].Time, int64_t(next - (late - 1)) * PeriodNs());
    }

    TBoardQueue board(PeriodNs());
    for (const TDriverEvent& packet : packets)
        ASSERT_LE(board.Receive(packet.Time), 200 * NsPerMs);
}

INSTANTIATE_TEST_SUITE_P(Delays, RunHeldUp,
                         ::testing::Values(THeldUpCase{150, 75, false}, THeldUpCase{200, 100, false},
                                           THeldUpCase{202, 100, true}, THeldUpCase{250, 100, true}),
                         [](const ::testing::TestParamInfo<THeldUpCase>& tested) {
                             return "HeldUp" + std::to_string(tested.param.DelayMs) + "ms";
                         });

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
