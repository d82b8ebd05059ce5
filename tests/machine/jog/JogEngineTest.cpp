// The jog thread and its packets, on the manual clock with the recording
// driver (4 ticks per packet, 2 ms per packet): the ramp tick by tick, a
// press and a release, handwheel bursts, the lead and the restart
// after a stall, and jog and run packets that never interleave.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "JogTestSupport.h"

namespace {

using namespace jogtest;

constexpr int WaitMs = 20000;

class JogEngineTest : public TJogTest
{
protected:
    // Sets axis X's ramp by hand and generates ticks one packet of one tick at a time.
    static std::vector<int> Ticks(double acceleration, double current, double target, int count)
    {
        {
            TJogState& jog = JogState();
            TLockGuard lock(jog.Lock);
            TJogAxisState& x = jog.Motion.Axes[axX];
            x = TJogAxisState{};
            x.Acceleration = acceleration;
            x.MaxVelocity = std::max(std::abs(target), std::abs(current));
            x.CurrentVelocity = current;
            x.TargetVelocity = target;
        }
        std::vector<int> steps;
        TPacketTicks buffer{};
        for (int i = 0; i < count; ++i) {
            TJogState& jog = JogState();
            TLockGuard lock(jog.Lock);
            FillJogPacket(buffer, 1);
            steps.push_back(buffer[0].Steps[axX]);
        }
        return steps;
    }

    // X steps of every motion packet, in order.
    std::vector<int> XStepsPerPacket(int axis = axX) const
    {
        std::vector<int> steps;
        for (const TDriverEvent& packet : Driver.Events(TEventKind::Motion)) {
            int sum = 0;
            for (const TStepTick& tick : packet.Ticks)
                sum += tick.Steps[size_t(axis)];
            steps.push_back(sum);
        }
        return steps;
    }

    // Every motion packet arrived with at most the jog's lead of motion
    // queued, and the lead was reached.
    void ExpectNeverMoreThanTheLeadQueued() const
    {
        TBoardQueue board(PeriodNs());
        const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
        int64_t most = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const int64_t queued = board.Receive(packets[i].Time);
            ASSERT_LE(queued, LeadNs()) << "packet " << i;
            most = std::max(most, queued);
        }
        EXPECT_EQ(most, LeadNs());
    }

    bool WaitForEndOfMotion(int count) const
    {
        return WaitUntil([this, count] { return Driver.Count(TEventKind::EndOfMotion) >= count; }, WaitMs);
    }

    // The last events are one empty packet and one end of motion.
    void ExpectClosedStream() const
    {
        const std::vector<TDriverEvent> events = Driver.Events();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back().Kind, TEventKind::EndOfMotion);
        EXPECT_TRUE(events[events.size() - 2].IsEmptyPacket());
    }
};

TEST_F(JogEngineTest, BelowOneStepPerTickStepsAreSpacedByTheCountdown)
{
    const std::vector<int> steps = Ticks(0.01, 0.0, 0.5, 153);
    std::vector<int> expected(153, 0);
    expected[0] = 1;  // v = 0.01: a step, then ceil(1 / 0.01) = 100 ticks without
    expected[101] = 1;  // v = 0.02: a step, then 50 ticks without
    expected[152] = 1;  // v = 0.03
    EXPECT_EQ(steps, expected);
}

TEST_F(JogEngineTest, AboveOneStepPerTickTheFractionIsDropped)
{
    EXPECT_EQ(Ticks(0.1, 1.7, 1.7, 5), std::vector<int>(5, 1));
    EXPECT_EQ(Ticks(0.1, -2.5, -2.5, 3), std::vector<int>(3, -2));
    // Ramping from 3 down to 0 by 1 per tick; the target is reached, not passed.
    EXPECT_EQ(Ticks(1.0, 3.0, 0.0, 4), (std::vector<int>{2, 1, 0, 0}));
    // Passing through a speed slower than one acceleration: no step.
    EXPECT_EQ(Ticks(0.5, -0.3, 0.9, 1), (std::vector<int>{0}));
    // A top speed (a crawl) below one acceleration still steps: one, then the countdown.
    EXPECT_EQ(Ticks(0.5, 0.0, 0.3, 5), (std::vector<int>{1, 0, 0, 0, 0}));
}

TEST_F(JogEngineTest, APressRampsUpAReleaseRampsDownAndTheStreamIsClosedOnce)
{
    SetJogSpeed(1500);  // 4 steps per tick, 0.0533 per tick gained
    StartManualControl();
    JogAxis(axX, 1);
    ASSERT_TRUE(WaitUntil([this] { return Driver.Count(TEventKind::Motion) >= 300; }, WaitMs));
    JogAxis(axX, 0);
    ASSERT_TRUE(WaitForEndOfMotion(1));
    ASSERT_TRUE(WaitUntil([] { return IsJogIdle(); }, WaitMs));

    const std::vector<int> steps = XStepsPerPacket();
    const auto peak = std::max_element(steps.begin(), steps.end());
    EXPECT_EQ(*peak, 16);  // 4 ticks of 4 steps
    EXPECT_GE(std::count(steps.begin(), steps.end(), 16), 100);
    // From one step per tick on, every packet carries at least as many steps
    // as the one before while ramping up, and at most as many ramping down;
    // below that the single steps come further apart.
    std::vector<int> fast;
    std::copy_if(steps.begin(), peak, std::back_inserter(fast), [](int s) { return s >= 4; });
    EXPECT_TRUE(std::is_sorted(fast.begin(), fast.end())) << "ramps up";
    fast.clear();
    std::copy_if(peak, steps.end(), std::back_inserter(fast), [](int s) { return s >= 4; });
    EXPECT_TRUE(std::is_sorted(fast.begin(), fast.end(), std::greater<int>())) << "ramps down";
    EXPECT_EQ(steps.front(), 1) << "the first tick starts below one step per tick";
    EXPECT_TRUE(std::all_of(steps.begin(), steps.end(), [](int s) { return s >= 0; }));
    EXPECT_EQ(Driver.Count(TEventKind::EndOfMotion), 1);
    ExpectClosedStream();
    ExpectNeverMoreThanTheLeadQueued();
    EXPECT_EQ(Axis(axX).CurrentVelocity, 0.0);
}

TEST_F(JogEngineTest, HandwheelBurstsGiveOnePacketAtTheJogVelocityPerCountButTheLast)
{
    AxisSettings[axX].Acceleration = 100000.0;  // at full velocity in one tick
    SetJogSpeed(1500);
    StartManualControl();

    StepJogAxis(axX, 1, 1);
    ASSERT_TRUE(WaitUntil([] { return StepCounter(axX) == 0; }, WaitMs));
    EXPECT_EQ(Driver.Count(TEventKind::Motion), 0) << "a single count moves nothing";
    StepJogAxis(axX, 3, 1);
    ASSERT_TRUE(WaitForEndOfMotion(1));
    std::vector<int> steps = XStepsPerPacket();
    // Two packets at 4 steps per tick, the ramp to rest, the closing packet.
    EXPECT_EQ(steps, (std::vector<int>{16, 16, 0, 0}));

    StepJogAxis(axX, -6, 4);
    ASSERT_TRUE(WaitForEndOfMotion(2));
    steps = XStepsPerPacket();
    int total = 0;
    for (int s : steps)
        total += s;
    EXPECT_EQ(total, 32 - 5 * 16);
    EXPECT_EQ(GetHandwheelMultiplier(), 4);
    ExpectClosedStream();
}

TEST_F(JogEngineTest, TheSlaveAxisMovesWithItsMaster)
{
    SlaveAxisSettings[axX].Enabled = 1;
    SlaveAxisSettings[axX].SlaveIndex = axB;
    AxisSettings[axB].Enabled = 1;
    SetJogSpeed(1500);
    StartManualControl();
    JogAxis(axX, -1);
    ASSERT_TRUE(WaitUntil([this] { return Driver.Count(TEventKind::Motion) >= 120; }, WaitMs));
    JogAxis(axX, 0);
    ASSERT_TRUE(WaitForEndOfMotion(1));
    EXPECT_EQ(XStepsPerPacket(axB), XStepsPerPacket(axX));
    const std::vector<int> steps = XStepsPerPacket(axX);
    EXPECT_LT(*std::min_element(steps.begin(), steps.end()), 0);
}

TEST_F(JogEngineTest, AThreadHeldUpRestartsItsScheduleInsteadOfBursting)
{
    SetJogSpeed(1500);
    Driver.OnMotion = [this](int packet) {
        if (packet == 200 || packet == 450)
            Clock.AdvanceMs(packet == 200 ? 350.0 : 200.0);  // held up
        return true;
    };
    StartManualControl();
    JogAxis(axY, 1);
    ASSERT_TRUE(WaitUntil([this] { return Driver.Count(TEventKind::Motion) >= 700; }, WaitMs));
    JogAxis(axY, 0);
    ASSERT_TRUE(WaitForEndOfMotion(1));
    ExpectNeverMoreThanTheLeadQueued();
}

TEST_F(JogEngineTest, JogAndRunPacketsNeverInterleave)
{
    SetJogSpeed(1500);
    StartManualControl();
    JogAxis(axX, 1);
    ASSERT_TRUE(WaitUntil([this] { return Driver.Count(TEventKind::Motion) >= 50; }, WaitMs));

    // The key is still held when the run starts; the run waits for the jog to ramp down.
    auto program = MakeProgram({"G1 Y2 F600"});
    ASSERT_TRUE(RunProgram(*program));
    JogAxis(axX, 1);  // refused while the run is active
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    const int64_t drainedAt = GetRunMotionDrainedAt();

    // Pressed the moment the run has ended: waits until the board is dry.
    const size_t runEnd = Driver.Events().size();
    JogAxis(axX, -1);
    ASSERT_TRUE(
        WaitUntil([this] { return Driver.Count(TEventKind::Motion) > 0 && XStepsPerPacket().back() < 0; }, WaitMs));
    JogAxis(axX, 0);
    ASSERT_TRUE(WaitForEndOfMotion(3));

    const std::vector<TDriverEvent> events = Driver.Events();
    bool runSeen = false;
    bool jogSinceRun = false;
    for (size_t i = 0; i < events.size(); ++i) {
        const TDriverEvent& e = events[i];
        if (e.Kind != TEventKind::Motion)
            continue;
        int x = 0;
        int y = 0;
        for (const TStepTick& tick : e.Ticks) {
            x += tick.Steps[axX];
            y += tick.Steps[axY];
        }
        if (y != 0)
            runSeen = true;
        if (x != 0 && runSeen) {
            jogSinceRun = true;
            EXPECT_GE(i, runEnd) << "jog packet inside the run";
            EXPECT_GE(e.Time, drainedAt) << "jog packet while the run's packets were queued";
        }
        if (y != 0) {
            EXPECT_FALSE(jogSinceRun) << "run packet after the jog resumed";
        }
    }
    EXPECT_TRUE(runSeen);
    EXPECT_TRUE(jogSinceRun);
    // The jog stream before the run was closed before the run's first packet.
    const auto firstRun = std::find_if(events.begin(), events.end(), [](const TDriverEvent& e) {
        return e.Kind == TEventKind::Motion &&
            std::any_of(e.Ticks.begin(), e.Ticks.end(), [](const TStepTick& t) { return t.Steps[axY] != 0; });
    });
    EXPECT_EQ(std::count_if(events.begin(), firstRun,
                            [](const TDriverEvent& e) { return e.Kind == TEventKind::EndOfMotion; }),
              1);
}

TEST_F(JogEngineTest, StartingAgainOnlyUpdatesThePeriodAndStopEndsTheThread)
{
    StartManualControl();
    EXPECT_TRUE(IsManualControlRunning());
    Driver.PacketPeriodMs.store(3.0);
    StartManualControl();
    StopManualControl();
    EXPECT_FALSE(IsManualControlRunning());
    EXPECT_TRUE(WaitForManualControlEnded(WaitMs));
    StartManualControl();
    EXPECT_TRUE(IsManualControlRunning());
}

}  // namespace
