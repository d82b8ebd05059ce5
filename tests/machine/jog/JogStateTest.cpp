// The jog record and its commands: jog speed and mode, the refusals, the
// sides of a shared limit switch, slave axes, the crawl and the handwheel
// counts. No jog thread runs here: the tests look at the targets.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "JogTestSupport.h"
#include "MachineTestSupport.h"
#include "config/Settings.h"

namespace {

using namespace jogtest;

// Exposes HoldARun, SetPositionMm and Driver so the refusal table's set-up lambdas can call them,
// since they only get the fixture by reference. Measurement is an optional so a row can start a
// tool-length search and the loop can end it with reset() before the next row.
class JogStateTest : public TJogTest
{
public:
    // For the table's set-up steps.
    using TJogTest::HoldARun;
    using TJogTest::SetPositionMm;
    using TRunTest::Driver;

    // A tool-length measurement searching during a case.
    std::optional<runtest::TSearchingToolZero> Measurement;
};

struct TSpeedCase
{
    const char* Name;
    std::vector<double> AxisVelocities;  // X, Y, Z, ...; the others keep 1500
    int32_t Mode;
    int32_t Speed;
    // GetJogSpeed's value after SetJogSpeed, clamped to 0 .. the highest axis velocity: a request
    // of 5000 with axes at 1500, 1200 and 3000 is stored as 3000, and -20 as 0.
    int32_t StoredSpeed;
    std::vector<double> AxisSpeeds;  // the jog speed each of X, Y, Z gets, mm/min
};

TEST_F(JogStateTest, JogSpeedAndModeGiveEachAxisItsVelocity)
{
    // In mode 3 each axis gets the lower of the stored speed and its own velocity: 1000 with Y at
    // 800 gives X 1000, Y 800, Z 1000. Mode 1 divides the stored speed by 100 and mode 2 by 10
    // before that minimum, so 1000 becomes 10, while Y at 5 stays 5.
    const std::vector<TSpeedCase> cases = {
        {"above the highest axis", {1500, 1200, 3000}, 3, 5000, 3000, {1500, 1200, 3000}},
        {"zero still crawls", {1500, 1200, 3000}, 3, 0, 0, {0, 0, 0}},
        {"negative is zero", {1500, 1500, 1500}, 3, -20, 0, {0, 0, 0}},
        {"mode 1 is a hundredth", {1500, 5, 3000}, 1, 1000, 1000, {10, 5, 10}},
        {"mode 2 is a tenth", {1500, 50, 3000}, 2, 1000, 1000, {100, 50, 100}},
        {"an unknown mode acts as 3", {1500, 800, 3000}, 7, 1000, 1000, {1000, 800, 1000}},
    };
    for (const TSpeedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each row starts from defaults, so an earlier row's velocities and mode cannot change
        // this row's clamp or scaling.
        RestoreDefaultSettings();
        for (size_t axis = 0; axis < c.AxisVelocities.size(); ++axis)
            AxisSettings[axis].Velocity = c.AxisVelocities[axis];
        SetJogMode(c.Mode);
        SetJogSpeed(c.Speed);
        EXPECT_EQ(GetJogSpeed(), c.StoredSpeed);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_DOUBLE_EQ(Axis(axis).MaxVelocity, Velocity(c.AxisSpeeds[size_t(axis)])) << "axis " << axis;
    }
}

TEST_F(JogStateTest, SpeedStepsStayInsideTheRange)
{
    // 1450 + 100 would be 1550, above the highest default axis velocity, so the step stops at
    // 1500.
    SetJogSpeed(1450);
    IncreaseJogSpeed(100);
    EXPECT_EQ(GetJogSpeed(), 1500);  // the highest axis velocity
    SetJogSpeed(50);
    // 50 - 100 would be -50; the step stops at 0 instead of going negative or being refused.
    DecreaseJogSpeed(100);
    EXPECT_EQ(GetJogSpeed(), 0);
    // From 0 a step up gives exactly the step, and the new speed is written into the X axis record
    // at once.
    IncreaseJogSpeed(100);
    EXPECT_EQ(GetJogSpeed(), 100);
    EXPECT_DOUBLE_EQ(Axis(axX).MaxVelocity, Velocity(100));
}

// The axis acceleration is capped at its jog MaxVelocity: with acceleration 20 and speed 1500 it
// stays 20, but at speed 10 the cap of 10 wins.
TEST_F(JogStateTest, AccelerationNeverExceedsTheJogVelocity)
{
    AxisSettings[axX].Acceleration = 20.0;
    SetJogSpeed(1500);
    EXPECT_DOUBLE_EQ(Axis(axX).Acceleration, Velocity(20));
    SetJogSpeed(10);
    EXPECT_DOUBLE_EQ(Axis(axX).Acceleration, Axis(axX).MaxVelocity);
}

// SetJogSpeed also rescales an axis that is already jogging and keeps its sign: X moving minus at
// 1500 is retargeted to -300 without a new JogAxis call.
TEST_F(JogStateTest, AMovingTargetFollowsANewSpeed)
{
    SetJogSpeed(1500);
    JogAxis(axX, -1);
    EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, -Velocity(1500));
    SetJogSpeed(300);
    EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, -Velocity(300));
    JogAxis(axX, 0);
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
}

// Each refusal leaves X at rest; the allowed direction (when there is one) moves it.
struct TRefusalCase
{
    const char* Name;
    // Runs after the loop's reset to put the machine into the state that should refuse, or allow,
    // the jog.
    std::function<void(JogStateTest&)> Setup;
    int Direction;
    // Passed as JogAxis's third argument. The rows show it lets the tool-zero search's own jog
    // through, but not a jog during a held run.
    bool Force;
    // True means the expected target is Direction × Velocity(1500); false means it must be exactly
    // 0.0.
    bool Moves;
};

TEST_F(JogStateTest, RefusedJogsLeaveTheAxisAtRest)
{
    // Both pins lie in the 0..32 range the loop clears, so every row starts with them off.
    constexpr int LimitPin = 4;
    constexpr int EmergencyPin = 7;
    const auto separatePlus = [](JogStateTest& t) {
        AssignInputPin(ifLimitXPlus, LimitPin);
        t.Driver.SetInput(LimitPin, true);
    };
    // One pin serves as both Limit+ and Limit-, so a closed input alone cannot say which end was
    // hit. The side loaded here decides which direction is refused, and lsUnknown refuses both.
    const auto sharedActive = [](JogStateTest& t, uint16_t side) {
        AssignInputPin(ifLimitXPlus, LimitPin);
        AssignInputPin(ifLimitXMinus, LimitPin);
        t.Driver.SetInput(LimitPin, true);
        TLimitSides sides{};
        sides[axX].Side = side;
        LoadJogLimitSides(sides);
    };
    const auto runActive = [](JogStateTest& t) { t.HoldARun(); };
    // Starting the search changes the jog speed, so it is set back to 1500; otherwise the expected
    // target of the allowed forced jog would not match.
    const auto toolZero = [](JogStateTest& t) {
        t.Measurement.emplace();
        ASSERT_TRUE(t.Measurement->Started);
        SetJogSpeed(1500);  // the search took it for itself
    };
    const std::vector<TRefusalCase> cases = {
        {"nothing in the way", [](JogStateTest&) {}, 1, false, true},
        {"axis not enabled", [](JogStateTest&) { AxisSettings[axX].Enabled = 0; }, 1, false, false},
        {"a run is active", runActive, 1, false, false},
        {"a run is active, forced", runActive, 1, true, false},
        {"tool zero runs", toolZero, 1, false, false},
        {"tool zero runs, its own forced jog", toolZero, 1, true, true},
        {"separate Limit+ active, jog plus", separatePlus, 1, false, false},
        {"separate Limit+ active, jog minus", separatePlus, -1, false, true},
        {"emergency stop from the board", [](JogStateTest& t) { t.Driver.EmergencyStop.store(true); }, -1, false,
         false},
        {"emergency stop input",
         [](JogStateTest& t) {
             AssignInputPin(ifEmergencyStop, EmergencyPin);
             t.Driver.SetInput(EmergencyPin, true);
         },
         1, false, false},
        {"soft maximum exceeded",
         [](JogStateTest& t) {
             // X stands at 100.5 mm, 0.5 mm past a Max of 100 with the soft maximum on. A plus jog
             // is refused, and the next row shows a minus jog moving back inside.
             AxisSizeSettings[axX].SoftLimitMax = 1;
             AxisSizeSettings[axX].Max = 100.0;
             t.SetPositionMm(axX, 100.5);
         },
         1, false, false},
        {"soft maximum exceeded, jog back",
         [](JogStateTest& t) {
             AxisSizeSettings[axX].SoftLimitMax = 1;
             AxisSizeSettings[axX].Max = 100.0;
             t.SetPositionMm(axX, 100.5);
         },
         -1, false, true},
        {"shared switch on the plus side, jog plus", [&](JogStateTest& t) { sharedActive(t, lsPlus); }, 1, false,
         false},
        {"shared switch on the plus side, jog minus", [&](JogStateTest& t) { sharedActive(t, lsPlus); }, -1, false,
         true},
        {"shared switch on the minus side, jog minus", [&](JogStateTest& t) { sharedActive(t, lsMinus); }, -1, false,
         false},
        {"shared switch on the minus side, jog plus", [&](JogStateTest& t) { sharedActive(t, lsMinus); }, 1, false,
         true},
        {"shared switch, side unknown, jog plus", [&](JogStateTest& t) { sharedActive(t, lsUnknown); }, 1, false,
         false},
        {"shared switch, side unknown, jog minus", [&](JogStateTest& t) { sharedActive(t, lsUnknown); }, -1, false,
         false},
        {"shared switch and emergency stop",
         [&](JogStateTest& t) {
             sharedActive(t, lsPlus);
             t.Driver.EmergencyStop.store(true);
         },
         -1, false, false},
    };
    for (const TRefusalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Resets everything an earlier row could leave behind: settings, jog state including
        // loaded limit sides, the board's emergency flag and every input pin. Then it sets the
        // common speed that the expected targets use.
        RestoreDefaultSettings();
        ResetJogState();
        Driver.EmergencyStop.store(false);
        for (int pin = 0; pin <= 32; ++pin)
            Driver.SetInput(pin, false);
        SetJogSpeed(1500);

        c.Setup(*this);
        JogAxis(axX, c.Direction, c.Force);
        // For example, the separate Limit+ row jogging minus expects -Velocity(1500); a refused
        // row expects exactly 0.0.
        const double expected = c.Moves ? c.Direction * Velocity(1500) : 0.0;
        EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, expected);
        // Called on every row, whether or not it started a run or a measurement, so neither can
        // block the next row.
        ReleaseAndEndHeldRun();
        Measurement.reset();
    }
}

TEST_F(JogStateTest, HandwheelCountsAreRefusedWhileARunIsActiveOrTheAxisIsDisabled)
{
    // Counts add up per axis, keeping their sign: 4 and then -6 give -2. The multiplier given with
    // a call can be read back through GetHandwheelMultiplier.
    StepJogAxis(axY, 4, 10);
    EXPECT_EQ(StepCounter(axY), 4);
    EXPECT_EQ(GetHandwheelMultiplier(), 10);
    StepJogAxis(axY, -6, 1);
    EXPECT_EQ(StepCounter(axY), -2);

    HoldARun();  // a run forgets the counts when it starts
    EXPECT_EQ(StepCounter(axY), 0);
    // While the run is held, new counts are dropped, not queued, so the counter stays at 0.
    StepJogAxis(axY, 5, 1);
    EXPECT_EQ(StepCounter(axY), 0);
    ReleaseAndEndHeldRun();

    AxisSettings[axB].Enabled = 0;
    StepJogAxis(axB, 5, 1);
    EXPECT_EQ(StepCounter(axB), 0);
    // Index 6 lies past the last axis. The call must return without touching any counter, and Y
    // still counts afterwards.
    StepJogAxis(6, 5, 1);  // no such axis: nothing, no fault
    StepJogAxis(axY, 2, 1);
    EXPECT_EQ(StepCounter(axY), 2);
}

TEST_F(JogStateTest, ASlaveAxisStartsStopsSlowsAndCountsWithItsMaster)
{
    SlaveAxisSettings[axX].Enabled = 1;
    SlaveAxisSettings[axX].SlaveIndex = axA;
    AxisSettings[axA].Velocity = 1200.0;
    SetJogSpeed(1500);

    // The slave follows the master's direction but is held to its own velocity, 1200 rather than
    // the master's 1500.
    JogAxis(axX, 1);
    EXPECT_DOUBLE_EQ(Axis(axA).TargetVelocity, Velocity(1200));
    // A crawl on the master sets both targets to Velocity(1), whatever their full speeds are.
    SlowAxisJog(axX, 1);
    EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, Velocity(1));
    EXPECT_DOUBLE_EQ(Axis(axA).TargetVelocity, Velocity(1));
    JogAxis(axX, -1);  // the other way: full speed again, for both
    EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, -Velocity(1500));
    EXPECT_DOUBLE_EQ(Axis(axA).TargetVelocity, -Velocity(1200));
    StopAxisJog(axX, 0);
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
    EXPECT_EQ(Axis(axA).TargetVelocity, 0.0);

    // Counts given to the master are also added to the slave. A jog command, even direction 0,
    // clears both counters.
    StepJogAxis(axX, 7, 1);
    EXPECT_EQ(StepCounter(axA), 7);
    JogAxis(axX, 0);
    EXPECT_EQ(StepCounter(axX), 0);
    EXPECT_EQ(StepCounter(axA), 0);
}

TEST_F(JogStateTest, ASlavesClosedLimitHoldsItsMasterInThatDirectionOnly)
{
    SlaveAxisSettings[axX].Enabled = 1;
    SlaveAxisSettings[axX].SlaveIndex = axA;
    // Only A's Limit+ is assigned, so the refusal of X plus can only come from the slave's input
    // being checked for its master.
    AssignInputPin(ifLimitAPlus, 9);
    Driver.SetInput(9, true);
    SetJogSpeed(1500);
    JogAxis(axX, 1);  // the gantry's A side is on its switch: neither side moves
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
    EXPECT_EQ(Axis(axA).TargetVelocity, 0.0);
    JogAxis(axX, -1);  // away from it both go
    EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, -Velocity(1500));
    EXPECT_DOUBLE_EQ(Axis(axA).TargetVelocity, -Velocity(1500));
    JogAxis(axA, 1);  // on its own, A is held by its limit
    EXPECT_EQ(Axis(axA).TargetVelocity, 0.0);
}

TEST_F(JogStateTest, ACrawlLastsUntilAJogTheOtherWay)
{
    SetJogSpeed(1500);
    SlowAxisJog(axZ, -1);  // Z stands: nothing to slow
    JogAxis(axZ, -1);
    EXPECT_DOUBLE_EQ(Axis(axZ).TargetVelocity, -Velocity(1500));

    // SlowAxisJog only acts when its direction matches the current motion. The crawl then survives
    // repeated jogs the same way and ends on a reversal; full speed stays in force after that in
    // both directions.
    SlowAxisJog(axZ, 1);  // Z moves down: a crawl upwards does not apply
    EXPECT_DOUBLE_EQ(Axis(axZ).TargetVelocity, -Velocity(1500));
    SlowAxisJog(axZ, -1);
    EXPECT_DOUBLE_EQ(Axis(axZ).TargetVelocity, -Velocity(1));
    JogAxis(axZ, -1);  // down again: still crawling
    EXPECT_DOUBLE_EQ(Axis(axZ).TargetVelocity, -Velocity(1));
    JogAxis(axZ, 1);  // up: full speed
    EXPECT_DOUBLE_EQ(Axis(axZ).TargetVelocity, Velocity(1500));
    JogAxis(axZ, -1);
    EXPECT_DOUBLE_EQ(Axis(axZ).TargetVelocity, -Velocity(1500));
}

TEST_F(JogStateTest, StopCommandsAndIdle)
{
    SetJogSpeed(1500);
    EXPECT_TRUE(IsJogIdle());
    JogAxis(axX, 1);
    JogAxis(axY, -1);
    StepJogAxis(axZ, 3, 1);
    EXPECT_FALSE(IsJogIdle());

    // StopAxisJog clears the target only when the given direction matches the way the axis is
    // moving.
    StopAxisJog(axX, -1);  // X moves plus: not stopped
    EXPECT_NE(Axis(axX).TargetVelocity, 0.0);
    StopAxisJog(axX, 1);
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);

    {
        // CurrentVelocity is written directly, under the same lock that guards the jog record,
        // because no jog thread runs here to set it.
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        jog.Motion.Axes[axY].CurrentVelocity = -2.0;
    }
    // ClearJogTargets zeroes targets and handwheel counts but leaves current velocities alone, so
    // with Y still at -2 the jog is not idle.
    ClearJogTargets();
    EXPECT_EQ(Axis(axY).TargetVelocity, 0.0);
    EXPECT_EQ(Axis(axY).CurrentVelocity, -2.0);  // ramps down in the jog thread
    EXPECT_EQ(StepCounter(axZ), 0);
    EXPECT_FALSE(IsJogIdle());

    JogAxis(axX, 1);
    // Unlike ClearJogTargets, StopAllJog also zeroes current velocities, which is what lets
    // IsJogIdle report true.
    StopAllJog();
    EXPECT_EQ(Axis(axY).CurrentVelocity, 0.0);
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
    EXPECT_TRUE(IsJogIdle());
}

TEST_F(JogStateTest, TheSideOfASharedSwitchIsRememberedAndLatched)
{
    AssignInputPin(ifLimitXPlus, 4);
    AssignInputPin(ifLimitXMinus, 4);
    SetJogSpeed(1500);

    // With the shared switch open, the remembered side follows the jog direction as soon as
    // JogAxis runs.
    JogAxis(axX, -1);  // switch open: the side follows the jog
    TLimitSides sides{};
    ReadJogLimitSides(sides);
    EXPECT_EQ(sides[axX].Side, lsMinus);

    EXPECT_FALSE(TrackLimitSide(axX, false));  // open, moving minus
    ReadJogLimitSides(sides);
    EXPECT_EQ(sides[axX].Side, lsMinus);
    EXPECT_EQ(sides[axX].Latched, 0);

    // TrackLimitSide returns true only when the input goes from open to closed; a second closed
    // reading returns false. The latch then keeps the side even when a later jog goes the other
    // way.
    EXPECT_TRUE(TrackLimitSide(axX, true));  // closes: once
    EXPECT_FALSE(TrackLimitSide(axX, true));
    JogAxis(axX, 1);  // latched: the side stays
    ReadJogLimitSides(sides);
    EXPECT_EQ(sides[axX].Side, lsMinus);
    EXPECT_EQ(sides[axX].Latched, 1);

    JogAxis(axX, 0);
    // Once the switch is open again and the axis stands, the latch is released and the side falls
    // back to unknown.
    EXPECT_FALSE(TrackLimitSide(axX, false));  // open and standing: unknown
    ReadJogLimitSides(sides);
    EXPECT_EQ(sides[axX].Side, lsUnknown);
    EXPECT_EQ(sides[axX].Latched, 0);
}

TEST_F(JogStateTest, TheSideDuringARunComesFromThePositionAgainstTheRunsStart)
{
    SetPositionMm(axY, 10.0);
    // This call records Y's 10 mm as the run's start. Later calls compare Y against it: 12 gives
    // plus, 8 gives minus, and an equal position gives unknown.
    EXPECT_TRUE(UpdateLimitSide(false, -1, false));
    const struct
    {
        double Mm;
        uint16_t Side;
    } cases[] = {{12.0, lsPlus}, {8.0, lsMinus}, {10.0, lsUnknown}};
    for (const auto& c : cases) {
        SetPositionMm(axY, c.Mm);
        EXPECT_TRUE(UpdateLimitSide(true, axY, true));
        TLimitSides sides{};
        ReadJogLimitSides(sides);
        EXPECT_EQ(sides[axY].Side, c.Side) << c.Mm;
    }
    SetPositionMm(axY, 30.0);
    // With the third argument false the call leaves the side as the last case set it, so the 30 mm
    // reading never becomes plus.
    UpdateLimitSide(true, axY, false);  // not applied
    TLimitSides sides{};
    ReadJogLimitSides(sides);
    EXPECT_EQ(sides[axY].Side, lsUnknown);
}

TEST_F(JogStateTest, LimitLampsOfASharedSwitch)
{
    AssignInputPin(ifLimitXPlus, 4);
    AssignInputPin(ifLimitXMinus, 4);
    bool plus = true;
    bool minus = true;
    // With the shared input open no lamp is lit. Once it closes, the remembered side picks the
    // lamp, and an unknown side lights both.
    GetLimitLamps(axX, plus, minus);
    EXPECT_FALSE(plus || minus);
    Driver.SetInput(4, true);
    const struct
    {
        uint16_t Side;
        bool Plus;
        bool Minus;
    } cases[] = {{lsUnknown, true, true}, {lsPlus, true, false}, {lsMinus, false, true}};
    for (const auto& c : cases) {
        TLimitSides sides{};
        sides[axX].Side = c.Side;
        LoadJogLimitSides(sides);
        GetLimitLamps(axX, plus, minus);
        EXPECT_EQ(plus, c.Plus) << c.Side;
        EXPECT_EQ(minus, c.Minus) << c.Side;
    }
}

TEST_F(JogStateTest, LimitSidesGoToAndComeFromTheInitCoordFile)
{
    machinetest::TConfigFolder folder("millrune_jog_");
    TLimitSides sides{};
    sides[axZ].Side = lsMinus;
    sides[axZ].Latched = 1;
    LoadJogLimitSides(sides);
    ASSERT_TRUE(SaveInitCoord());

    // Both the jog state and the LimitSides settings are cleared before loading, so the side and
    // latch read back can only have come from the saved file.
    ResetJogState();
    LimitSides = TLimitSides{};
    ASSERT_TRUE(LoadInitCoord());
    TLimitSides loaded{};
    ReadJogLimitSides(loaded);
    EXPECT_EQ(loaded[axZ].Side, lsMinus);
    EXPECT_EQ(loaded[axZ].Latched, 1);
}

}  // namespace
