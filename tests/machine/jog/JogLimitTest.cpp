// Jogging into soft limits and limit switches, with the jog thread on the
// manual clock and a model of the board's packet queue: the board executes
// one packet per packet period, in order, so the position it reports runs
// behind what has been sent by up to the jog's lead. The reactions
// (soft limits, input changes) see only that reported position, as the
// reader thread would. Every case is judged by where the axis ends up: the
// sum of every step the board was sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "JogTestSupport.h"
#include "config/SettingsCopy.h"
#include "machine/io/MachineIO.h"

namespace {

using namespace jogtest;

constexpr int WaitMs = 60000;
constexpr int LimitPin = 9;

// A board's packet figures.
struct TBoardFigures
{
    const char* Name;
    int TicksPerPacket;
    double PacketPeriodMs;
};

constexpr TBoardFigures Stb4100{"1 tick per 5 ms", 1, 5.0};
constexpr TBoardFigures SlowTicks{"20 ticks of 3 ms", 20, 60.0};

class JogLimitTest : public TJogTest
{
protected:
    void SetUp() override
    {
        TJogTest::SetUp();
        // The jog engine starts no jog before the board has executed the last
        // run's motion, a time on an earlier test's clock: this clock starts after it.
        Clock.Advance(std::max<int64_t>(0, GetRunMotionDrainedAt() - Clock.Now()));
        for (int axis = 0; axis < AxisCount; ++axis)
            AxisSettings[size_t(axis)].Velocity = 3000.0;
    }

    void TearDown() override
    {
        // The jog thread ends first: the hook is its own until then.
        TJogTest::TearDown();
        Driver.OnMotion = nullptr;
    }

    // Puts the board's figures in force and starts the jog thread on them.
    void UseBoard(const TBoardFigures& board)
    {
        Driver.TicksPerPacket.store(board.TicksPerPacket);
        Driver.PacketPeriodMs.store(board.PacketPeriodMs);
        GetDevicePacketPeriod();
        Driver.SetPosition(TMotorPosition{});
        StartManualControl();
        // After every packet the board reports what it has executed by now
        // and the reactions see it; a switch closes at its position.
        Driver.OnMotion = [this, board](int) {
            const TMotorPosition executed = Executed(board);
            Driver.SetPosition(executed);
            if (SwitchMm > 0.0 && executed[axX] >= int32_t(SwitchMm * StepsPerMm) && !Driver.GetInput(LimitPin)) {
                Driver.SetInput(LimitPin, true);
                HandleInputChanges();
            }
            CheckSoftLimits();
            if (OnReport)
                OnReport(executed);
            return true;
        };
    }

    // The position the queue model has executed by now: packets in order,
    // each starting when it has arrived and its predecessor is done, its
    // ticks spread evenly over its period.
    TMotorPosition Executed(const TBoardFigures& board) const
    {
        const auto period = int64_t(board.PacketPeriodMs * double(NsPerMs));
        const int64_t now = GetClock().Now();
        TMotorPosition position{};
        int64_t busyUntil = 0;
        for (const TDriverEvent& packet : Driver.Events(TEventKind::Motion)) {
            const int64_t start = std::max(busyUntil, packet.Time);
            busyUntil = start + period;
            const auto ticks = int64_t(packet.Ticks.size());
            for (int64_t t = 0; t < ticks; ++t) {
                if (start + period * (t + 1) / ticks > now)
                    return position;
                for (int axis = 0; axis < AxisCount; ++axis)
                    position[size_t(axis)] += packet.Ticks[size_t(t)].Steps[size_t(axis)];
            }
        }
        return position;
    }

    // Where the axis ends up, mm: every step it was sent.
    double EndMm(int axis) const
    {
        int64_t steps = 0;
        for (const TStepTick& tick : PacketTicks(Driver.Events(TEventKind::Motion)))
            steps += tick.Steps[size_t(axis)];
        return double(steps) / StepsPerMm;
    }

    // The furthest any prefix of the sent steps took the axis, mm.
    double FurthestMm(int axis) const
    {
        int64_t steps = 0;
        int64_t furthest = 0;
        for (const TStepTick& tick : PacketTicks(Driver.Events(TEventKind::Motion))) {
            steps += tick.Steps[size_t(axis)];
            furthest = std::max(furthest, steps);
        }
        return double(furthest) / StepsPerMm;
    }

    bool WaitForRest() const
    {
        return WaitUntil([this] { return Driver.Count(TEventKind::EndOfMotion) >= 1 && IsJogIdle(); }, WaitMs);
    }

    static void SoftMax(int axis, double max, double safe)
    {
        AxisSizeSettings[size_t(axis)].SoftLimitMax = 1;
        AxisSizeSettings[size_t(axis)].Max = max;
        AxisSizeSettings[size_t(axis)].SafeDistance = safe;
    }

    double SwitchMm = 0.0;  // X's Limit+ closes here (0: no switch)
    std::function<void(const TMotorPosition& executed)> OnReport;
};

struct TJogCase
{
    TBoardFigures Board;
    int Speed;
};

std::ostream& operator<<(std::ostream& out, const TJogCase& c) { return out << c.Board.Name << " at " << c.Speed; }

class JogLimitCases : public JogLimitTest, public ::testing::WithParamInterface<TJogCase>
{};

INSTANTIATE_TEST_SUITE_P(Boards, JogLimitCases,
                         ::testing::Values(TJogCase{Stb4100, 500}, TJogCase{Stb4100, 1500}, TJogCase{Stb4100, 3000},
                                           TJogCase{SlowTicks, 500}, TJogCase{SlowTicks, 1500},
                                           TJogCase{SlowTicks, 3000}));

// A held key towards the soft maximum (100 mm, no slow zone) stops at it,
// whatever the speed and the board: the braking is planned from where the
// queued packets end, not from the reported position.
TEST_P(JogLimitCases, AHeldKeyStopsAtTheSoftLimit)
{
    SoftMax(axX, 100.0, 0.0);
    SwitchMm = 110.0;
    AssignInputPin(ifLimitXPlus, LimitPin);
    UseBoard(GetParam().Board);
    SetJogSpeed(GetParam().Speed);
    JogAxis(axX, 1);
    ASSERT_TRUE(WaitForRest());
    EXPECT_LE(FurthestMm(axX), 100.0);
    EXPECT_GE(EndMm(axX), 99.0);  // it did go there, and stands just in front
    EXPECT_FALSE(Driver.GetInput(LimitPin));
}

// With the default 10 mm slow zone the jog brakes into the crawl at the
// axis' own acceleration (or, fast enough, stops in front of the limit at
// once) and never passes the limit; the key is released once the axis
// crawls (a crawl over the last millimetres would take minutes).
TEST_P(JogLimitCases, TheSlowZoneBrakesIntoACrawlAndNeverPassesTheLimit)
{
    SoftMax(axX, 100.0, 10.0);
    SwitchMm = 110.0;
    AssignInputPin(ifLimitXPlus, LimitPin);
    UseBoard(GetParam().Board);
    SetJogSpeed(GetParam().Speed);
    const double stepsPerMinutePerVelocity = double(JogTicksPerMinute());
    // The jog thread calls the hook until it stops: the hook holds its state.
    auto crawled = std::make_shared<std::atomic<bool>>(false);
    OnReport = [crawled, stepsPerMinutePerVelocity](const TMotorPosition&) {
        const TJogAxisState x = Axis(axX);
        const double topSpeed = x.MaxVelocity * stepsPerMinutePerVelocity / StepsPerMm;  // mm/min
        if (!*crawled && topSpeed < 2.0 && x.CurrentVelocity > 0.0 && x.CurrentVelocity <= x.MaxVelocity) {
            *crawled = true;
            StopAxisJog(axX, 0);
        }
    };
    JogAxis(axX, 1);
    ASSERT_TRUE(WaitForRest());
    EXPECT_LE(FurthestMm(axX), 100.0);
    EXPECT_GE(EndMm(axX), 90.0);
    EXPECT_FALSE(Driver.GetInput(LimitPin));
}

// With soft limits off, a limit switch stops the axis at its full braking:
// past the switch by no more than the queued lead and the braking distance.
TEST_P(JogLimitCases, ALimitSwitchStopsAtFullBraking)
{
    const TJogCase& c = GetParam();
    SwitchMm = 110.0;
    AssignInputPin(ifLimitXPlus, LimitPin);
    UseBoard(c.Board);
    SetJogSpeed(c.Speed);
    JogAxis(axX, 1);
    ASSERT_TRUE(WaitForRest());
    const double ticksPerMinute = double(JogTicksPerMinute());
    const double v = c.Speed * double(StepsPerMm) / ticksPerMinute;
    const double a = 20.0 * StepsPerMm / ticksPerMinute;  // the default 20 mm/min per tick
    // The lead, plus up to two packets: the report that shows the switch
    // comes after a packet, and the packet being made is still sent.
    const double leadS = double(LeadNsHere(c.Board.PacketPeriodMs)) / 1e9;
    const double leadMm = c.Speed * (leadS + 2 * c.Board.PacketPeriodMs / 1000.0) / 60.0;
    const double brakingMm = (v * v / (2 * a) + 2 * v) / StepsPerMm;
    EXPECT_TRUE(Driver.GetInput(LimitPin));
    EXPECT_LE(EndMm(axX), 110.0 + leadMm + brakingMm + 0.5);
    EXPECT_GT(EndMm(axX), 110.0);
}

// A gantry: X drives and A follows. A's soft limit (50 mm) stops X too,
// and a jog of X towards A's closed switch does not start.
TEST_F(JogLimitTest, ASlavesLimitsStopItsMaster)
{
    SlaveAxisSettings[axX].Enabled = 1;
    SlaveAxisSettings[axX].SlaveIndex = axA;
    SoftMax(axA, 50.0, 0.0);
    UseBoard(Stb4100);
    SetJogSpeed(1500);
    JogAxis(axX, 1);
    ASSERT_TRUE(WaitForRest());
    EXPECT_LE(FurthestMm(axA), 50.0);
    EXPECT_LE(FurthestMm(axX), 50.0);
    EXPECT_GE(EndMm(axX), 49.0);
    EXPECT_EQ(EndMm(axX), EndMm(axA));  // the gantry stays square

    const double stood = EndMm(axX);
    AssignInputPin(ifLimitAPlus, LimitPin + 1);
    Driver.SetInput(LimitPin + 1, true);
    {
        // The jog thread reads the rows meanwhile: written as the settings dialog publishes them.
        std::unique_lock<std::shared_mutex> lock(SettingsLock());
        AxisSizeSettings[axA].SoftLimitMax = 0;
    }
    JogAxis(axX, 1);
    StepJogAxis(axX, 200, 1);
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
    EXPECT_EQ(StepCounter(axX), 0);
    EXPECT_EQ(StepCounter(axA), 0);
    EXPECT_EQ(EndMm(axX), stood);
    EXPECT_EQ(EndMm(axA), stood);
}

// Handwheel counts towards a closed switch, or during an emergency stop, are
// refused; away from the switch they move.
TEST_F(JogLimitTest, HandwheelCountsAreRefusedIntoAClosedSwitchAndUnderEmergencyStop)
{
    constexpr int EmergencyPin = 4;
    AssignInputPin(ifLimitXPlus, LimitPin);
    AssignInputPin(ifEmergencyStop, EmergencyPin);
    UseBoard(Stb4100);
    SetJogSpeed(1500);
    Driver.SetInput(LimitPin, true);
    StepJogAxis(axX, 200, 1);
    EXPECT_EQ(StepCounter(axX), 0);
    EXPECT_EQ(Driver.Count(TEventKind::Motion), 0);
    EXPECT_EQ(EndMm(axX), 0.0);

    Driver.SetInput(EmergencyPin, true);
    StepJogAxis(axX, -20, 1);
    EXPECT_EQ(StepCounter(axX), 0);
    EXPECT_EQ(Driver.Count(TEventKind::Motion), 0);

    Driver.SetInput(EmergencyPin, false);
    StepJogAxis(axX, -20, 1);
    ASSERT_TRUE(WaitForRest());
    EXPECT_LT(EndMm(axX), 0.0);
}

}  // namespace
