// The input reactions and the soft limits, called as the reader thread calls
// them, with the recording driver's input pins and position: the emergency
// stop and the order of its effects, limit switches (separate and shared,
// with homing), soft limits, Start on its rising edge only, jog buttons and
// axis selection, and the commands that act once per press.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "JogTestSupport.h"

namespace {

using namespace jogtest;
using sim::TLogLine;

class InputReactionsTest : public TJogTest
{
public:
    using TJogTest::Actions;  // observed by the table's checks

protected:
    // Sets a pin and lets the reactions see the change.
    void Input(int pin, bool on)
    {
        Driver.SetInput(pin, on);
        HandleInputChanges();
    }

    bool LogHas(const std::vector<TLogLine>& lines, const std::string& text) const
    {
        return HasLine(lines, {text, lkError, false});
    }
};

TEST_F(InputReactionsTest, TheEmergencyStopSwitchesOffThenStopsRunsThenJogging)
{
    constexpr int EmergencyPin = 1;
    AssignInputPin(ifEmergencyStop, EmergencyPin);
    AssignInputPin(ifStart, 2);
    AssignInputPin(ifJogYPlus, 3);
    AssignOutput(ofSpindle, 10);
    AssignOutput(ofSpindleCW, 11);
    AssignOutput(ofSpindleCCW, 12);
    SetOutputFunction(ofSpindle, true);
    SetSpindleValue(30000);
    SetJogSpeed(1500);
    JogAxis(axX, 1);

    // X is moving at its jog speed when the stop comes.
    const auto moving = [] {
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        jog.Motion.Axes[axX].TargetVelocity = jog.Motion.Axes[axX].MaxVelocity;
        jog.Motion.Axes[axX].CurrentVelocity = jog.Motion.Axes[axX].MaxVelocity;
    };
    const auto atRest = [this] {
        for (int axis = 0; axis < AxisCount; ++axis)
            if (Axis(axis).TargetVelocity != 0.0 || Axis(axis).CurrentVelocity != 0.0)
                return false;
        return true;
    };

    HoldARun();
    moving();
    ASSERT_GT(Axis(axX).CurrentVelocity, 0.0);
    Log.Take();
    const size_t before = Driver.Events().size();
    Driver.SetInput(2, true);  // Start and a jog button held with it: nothing but the stop acts
    Driver.SetInput(3, true);
    Input(EmergencyPin, true);

    std::vector<TDriverEvent> events = Driver.Events();
    events.erase(events.begin(), events.begin() + long(before));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].Kind, TEventKind::Spindle);
    EXPECT_EQ(events[0].Value, 0);
    EXPECT_EQ(events[1].Pin, 10);
    EXPECT_EQ(events[2].Pin, 12);  // counter-clockwise before clockwise
    EXPECT_EQ(events[3].Pin, 11);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_FALSE(events[i].On);
    EXPECT_TRUE(LogHas(Log.Take(), "Emergency stop button activated."));
    EXPECT_TRUE(atRest()) << "jogging stops at once, without a ramp";
    EXPECT_TRUE(Actions.Codes().empty());
    ReleaseAndEndHeldRun();

    // Held: every change repeats it; with no run it logs nothing.
    Log.Take();
    moving();
    Input(4, true);
    EXPECT_TRUE(atRest());
    EXPECT_TRUE(Log.Take().empty());
    EXPECT_TRUE(Actions.Codes().empty());

    // The board's own emergency stop acts the same.
    Driver.SetInput(EmergencyPin, false);
    Driver.EmergencyStop.store(true);
    moving();
    HandleInputChanges();
    EXPECT_TRUE(atRest());
}

TEST_F(InputReactionsTest, EachAxisLimitStopsARunWithItsMessage)
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        const int pin = 20 + axis;
        const bool plusSide = axis % 2 == 0;
        AssignInputPin(ifLimitXPlus + 3 * axis + (plusSide ? 0 : 1), pin);
        HoldARun();
        Log.Take();
        Input(pin, true);
        const std::string text = std::string("The ") + AxisLetters[size_t(axis)] + " axis limit has been triggered.";
        EXPECT_TRUE(LogHas(Log.Take(), text)) << text;
        ReleaseAndEndHeldRun();
        Input(pin, false);
    }
    // Nothing runs: silent.
    Log.Take();
    Input(20, true);
    EXPECT_TRUE(Log.Take().empty());
}

TEST_F(InputReactionsTest, ASeparateLimitStopsTheJogTowardsIt)
{
    AssignInputPin(ifLimitZMinus, 5);
    SetJogSpeed(1500);
    JogAxis(axZ, -1);
    Input(5, true);
    EXPECT_EQ(Axis(axZ).TargetVelocity, 0.0);
    JogAxis(axZ, -1);
    EXPECT_EQ(Axis(axZ).TargetVelocity, 0.0);
    JogAxis(axZ, 1);
    HandleInputChanges();
    EXPECT_GT(Axis(axZ).TargetVelocity, 0.0) << "jogging away from the switch";
}

TEST_F(InputReactionsTest, ASharedSwitchRemembersTheSideStopsOnceAndHomingPassesIt)
{
    constexpr int Pin = 6;
    AssignInputPin(ifLimitXPlus, Pin);
    AssignInputPin(ifLimitXMinus, Pin);
    SetJogSpeed(1500);
    JogAxis(axX, -1);
    Input(9, true);  // some other input: the open switch takes the side of the jog
    Input(Pin, true);
    TLimitSides sides{};
    ReadJogLimitSides(sides);
    EXPECT_EQ(sides[axX].Side, lsMinus);
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);

    JogAxis(axX, 1);  // away from the switch
    Input(9, false);  // still closed: not stopped again
    EXPECT_GT(Axis(axX).TargetVelocity, 0.0);
    JogAxis(axX, -1);
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0) << "towards the switch";

    // A run is stopped; the side comes from the position against the run's start.
    Input(Pin, false);
    SetPositionMm(axX, 5.0);
    HoldARun();  // the run records its start position
    SetPositionMm(axX, 7.0);
    Log.Take();
    Input(Pin, true);
    EXPECT_TRUE(LogHas(Log.Take(), "The X axis limit has been triggered."));
    ReadJogLimitSides(sides);
    EXPECT_EQ(sides[axX].Side, lsPlus);
    ReleaseAndEndHeldRun();

    // Homing X onto a home switch on the same pin: the run goes on.
    Input(Pin, false);
    AssignInputPin(ifHomeX, Pin);
    HoldARun();
    SetAxisHoming(axX, true);
    Log.Take();
    Input(Pin, true);
    EXPECT_TRUE(Log.Take().empty());
    EXPECT_TRUE(IsRunning());
    SetAxisHoming(axX, false);
    Input(11, true);
    EXPECT_TRUE(LogHas(Log.Take(), "The X axis limit has been triggered."));
    ReleaseAndEndHeldRun();
}

TEST_F(InputReactionsTest, HomingFlagsFollowSharedSwitchesAndCountOnlyTheirOwnAxis)
{
    AssignInputPin(ifLimitXMinus, 8);
    AssignInputPin(ifLimitAPlus, 8);
    SetAxisHoming(axX, true);
    EXPECT_TRUE(IsAxisHoming(axX));
    EXPECT_TRUE(IsAxisHoming(axA));
    EXPECT_FALSE(IsAxisHoming(axY));
    EXPECT_EQ(GetHomingCount(), 1);
    SetAxisHoming(axX, true);
    EXPECT_EQ(GetHomingCount(), 1);
    SetAxisHoming(axX, false);
    EXPECT_FALSE(IsAxisHoming(axA));
    EXPECT_EQ(GetHomingCount(), 0);
}

TEST_F(InputReactionsTest, SoftLimitsCrawlInTheSafeZoneAndStopBeyond)
{
    AxisSizeSettings[axX].SoftLimitMax = 1;
    AxisSizeSettings[axX].Max = 100.0;
    AxisSizeSettings[axX].SafeDistance = -10.0;  // the distance counts, not its sign
    AxisSizeSettings[axY].SoftLimitMin = 1;
    AxisSizeSettings[axY].Min = -50.0;
    SetJogSpeed(1500);

    struct TCase
    {
        int Axis;
        double Mm;
        int Direction;
        double Target;  // after CheckSoftLimits, in mm/min with the sign
    };
    const TCase cases[] = {
        {axX, 89.0, 1, 1500},  // before the safe zone
        {axX, 95.0, 1, 1},  // inside: crawl
        {axX, 95.0, -1, -1500},  // leaving: free
        {axX, 100.5, 1, 0},  // beyond: stop
        {axY, -45.0, -1, -1},   {axY, -50.5, -1, 0}, {axY, -50.5, 1, 1500},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "axis " << c.Axis << " at " << c.Mm << " moving " << c.Direction);
        SetJogSpeed(1500);
        SetPositionMm(axX, 0.0);
        SetPositionMm(axY, 0.0);
        JogAxis(c.Axis, c.Direction);
        SetPositionMm(c.Axis, c.Mm);
        CheckSoftLimits();
        const double expected = c.Target == 0 ? 0.0 : (c.Target > 0 ? 1 : -1) * Velocity(std::abs(c.Target));
        EXPECT_DOUBLE_EQ(Axis(c.Axis).TargetVelocity, expected);
        JogAxis(c.Axis, 0);
    }

    // A running program ends; homing Y leaves X's soft limits in force.
    SetPositionMm(axX, 0.0);
    HoldARun();
    SetAxisHoming(axY, true);
    SetPositionMm(axX, 100.5);
    Log.Take();
    CheckSoftLimits();
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"The X axis soft limit has been triggered.", lkError, false}}));
    ReleaseAndEndHeldRun();

    SetPositionMm(axX, 0.0);
    HoldARun();
    SetPositionMm(axY, -60.0);  // Y is homing: its own soft limit lets it pass
    Log.Take();
    CheckSoftLimits();
    EXPECT_TRUE(Log.Take().empty());
    EXPECT_TRUE(IsRunning());
    SetAxisHoming(axY, false);
    ReleaseAndEndHeldRun();
}

TEST_F(InputReactionsTest, SoftLimitsWaitForAPosition)
{
    AxisSizeSettings[axX].SoftLimitMin = 1;
    AxisSizeSettings[axX].Min = 10.0;
    SetJogSpeed(1500);
    JogAxis(axX, -1);
    CheckSoftLimits();  // no position yet
    EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, -Velocity(1500));
}

TEST_F(InputReactionsTest, StartActsOnItsRisingEdgeOnly)
{
    AssignInputPin(ifStart, 2);
    Input(2, true);
    EXPECT_EQ(Actions.Codes(), std::vector<int>{21});
    Input(7, true);  // another change while Start is held
    EXPECT_EQ(Actions.Codes(), std::vector<int>{21});
    Input(2, false);
    Input(2, true);
    EXPECT_EQ(Actions.Codes(), (std::vector<int>{21, 21}));

    // Pressed while a run is active: nothing, and nothing when the run has ended either.
    Input(2, false);
    HoldARun();
    Input(2, true);
    ReleaseAndEndHeldRun();
    Input(7, false);
    EXPECT_EQ(Actions.Codes(), (std::vector<int>{21, 21}));

    // Without a main window nothing is sent.
    SetMachineWindow({});
    Input(2, false);
    Input(2, true);
    EXPECT_EQ(Actions.Codes(), (std::vector<int>{21, 21}));
}

TEST_F(InputReactionsTest, PauseAndSmoothStopActWhileHeld)
{
    AssignInputPin(ifPause, 3);
    AssignInputPin(ifSmoothStop, 4);
    HoldARun();
    Input(3, true);
    EXPECT_EQ(GetRunState(), 2);
    Log.Take();
    Input(4, true);
    EXPECT_TRUE(LogHas(Log.Take(), "Stop button activated."));
    ReleaseAndEndHeldRun();
}

TEST_F(InputReactionsTest, JogButtonsAndTheSelectedAxisRocker)
{
    AssignInputPin(ifJogXPlus, 1);
    AssignInputPin(ifJogXMinus, 2);
    AssignInputPin(ifSelectY, 3);
    AssignInputPin(ifJogPlus, 4);
    AssignInputPin(ifJogMinus, 5);
    SetJogSpeed(1500);

    Input(1, true);
    EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, Velocity(1500));
    Input(1, false);
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
    Input(2, true);
    EXPECT_DOUBLE_EQ(Axis(axX).TargetVelocity, -Velocity(1500));
    Input(2, false);

    Input(4, true);  // no axis selected: the rocker does nothing
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
    EXPECT_EQ(Axis(axY).TargetVelocity, 0.0);
    Input(4, false);
    Input(3, true);
    Input(4, true);
    EXPECT_DOUBLE_EQ(Axis(axY).TargetVelocity, Velocity(1500));
    Input(3, false);  // releasing the selection stops Y
    EXPECT_EQ(Axis(axY).TargetVelocity, 0.0);
    Input(4, false);
    Input(3, true);
    Input(5, true);
    EXPECT_DOUBLE_EQ(Axis(axY).TargetVelocity, -Velocity(1500));
    Input(5, false);
    EXPECT_EQ(Axis(axY).TargetVelocity, 0.0);

    // While a run is active the jog buttons are not looked at.
    HoldARun();
    Input(1, true);
    ReleaseAndEndHeldRun();
    EXPECT_EQ(Axis(axX).TargetVelocity, 0.0);
}

// Each command: pressed once it acts once, however many other inputs change
// while it is held; released and pressed again it acts again.
struct TCommandCase
{
    int Input;
    std::function<void(InputReactionsTest&)> Setup;
    std::function<std::string(InputReactionsTest&)> Observe;
    std::string AfterOnePress;
    std::string AfterTwoPresses;
};

TEST_F(InputReactionsTest, CommandsActOncePerPress)
{
    const auto none = [](InputReactionsTest&) {};
    const auto speed = [](InputReactionsTest&) { return std::to_string(GetJogSpeed()); };
    const auto actions = [](InputReactionsTest& t) {
        std::string text;
        for (int code : t.Actions.Codes())
            text += std::to_string(code) + " ";
        return text + "mode " + std::to_string(GetJogMode());
    };
    const auto output = [](int function) {
        return [function](InputReactionsTest&) { return std::string(GetOutputFunction(function) ? "on" : "off"); };
    };
    const auto outputs34 = [](InputReactionsTest&) {
        return std::string(GetOutputFunction(ofCooling) ? "on" : "off") + "/" +
            (GetOutputFunction(ofAdditionalCooling) ? "on" : "off");
    };
    const auto spindle = [](InputReactionsTest&) { return std::to_string(GetSpindleValue()); };
    const auto assignOutputs = [](InputReactionsTest&) {
        AssignOutput(ofSpindle, 20);
        AssignOutput(ofCooling, 21);
        AssignOutput(ofAdditionalCooling, 22);
        ResetOutputs();
    };
    const std::vector<TCommandCase> cases = {
        {ifJogSpeedPlus100, none, speed, "600", "700"},
        {ifJogSpeedMinus100, none, speed, "400", "300"},
        {ifSpeedX1, none, actions, "68 mode 1", "68 68 mode 1"},
        {ifSpeedX10, none, actions, "69 mode 2", "69 69 mode 2"},
        {ifSpeedX100, [](InputReactionsTest&) { SetJogMode(1); }, actions, "70 mode 3", "70 70 mode 3"},
        {ifStartToolZero, none, actions, "25 mode 3", "25 25 mode 3"},
        {ifSpindleOnOff, assignOutputs, output(ofSpindle), "on", "off"},
        {ifSpindleOn, assignOutputs, output(ofSpindle), "on", "on"},
        {ifSpindleOff,
         [&](InputReactionsTest& t) {
             assignOutputs(t);
             SetOutputFunction(ofSpindle, true);
         },
         output(ofSpindle), "off", "off"},
        {ifSpindleSpeedPlus10, none, spindle, "25000", "30000"},
        {ifSpindleSpeedMinus10, none, spindle, "15000", "10000"},
        {ifCoolingOn, assignOutputs, outputs34, "on/off", "on/off"},
        {ifAdditionalCoolingOn, assignOutputs, outputs34, "off/on", "off/on"},
        {ifCoolingOff,
         [&](InputReactionsTest& t) {
             assignOutputs(t);
             SetOutputFunction(ofCooling, true);
             SetOutputFunction(ofAdditionalCooling, true);
         },
         outputs34, "off/off", "off/off"},
    };
    constexpr int CommandPin = 1;
    constexpr int OtherPin = 2;
    for (const TCommandCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "input " << c.Input);
        RestoreDefaultSettings();
        ResetInputReactions();
        ResetJogState();
        for (int pin = 0; pin <= 32; ++pin)
            Driver.SetInput(pin, false);
        TJogTest::TearDown();
        TJogTest::SetUp();
        SetJogSpeed(500);
        SetSpindleValue(20000);
        Actions.Clear();
        AssignInputPin(c.Input, CommandPin);
        c.Setup(*this);

        Input(CommandPin, true);
        EXPECT_EQ(c.Observe(*this), c.AfterOnePress);
        Input(OtherPin, true);
        Input(OtherPin, false);
        EXPECT_EQ(c.Observe(*this), c.AfterOnePress) << "held";
        Input(CommandPin, false);
        if (c.Input == ifSpindleOff || c.Input == ifCoolingOff)
            c.Setup(*this);
        Input(CommandPin, true);
        EXPECT_EQ(c.Observe(*this), c.AfterTwoPresses);
    }
}

// Under the emergency stop no button switches an output on or starts the
// program, however often it is pressed; a button still held when the stop
// is released does nothing either (its press was made under the stop), and
// a fresh press after the release acts.
TEST_F(InputReactionsTest, UnderTheEmergencyStopNoButtonSwitchesAnOutputOnAndItsPressIsSpent)
{
    constexpr int EmergencyPin = 1;
    AssignInputPin(ifEmergencyStop, EmergencyPin);
    struct TButton
    {
        int Function;
        int Pin;
    };
    // On/Off before Spindle On: pressed again after the stop, both leave the spindle on.
    const TButton buttons[] = {
        {ifSpindleOnOff, 2}, {ifSpindleOn, 3}, {ifCoolingOn, 4}, {ifAdditionalCoolingOn, 5}, {ifStart, 6},
    };
    for (const TButton& button : buttons)
        AssignInputPin(button.Function, button.Pin);
    AssignOutput(ofSpindle, 20);
    AssignOutput(ofCooling, 21);
    AssignOutput(ofAdditionalCooling, 22);
    // Output switches to on that reached the board since the event index from.
    const auto switchedOn = [this](size_t from) {
        std::vector<int> pins;
        const std::vector<TDriverEvent> events = Driver.Events();
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].Kind == TEventKind::Output && events[i].On)
                pins.push_back(events[i].Pin);
        return pins;
    };

    Input(EmergencyPin, true);
    const size_t stopped = Driver.Events().size();
    for (const TButton& button : buttons) {
        Input(button.Pin, true);
        Input(button.Pin, false);
        Input(button.Pin, true);  // pressed twice, held
    }
    EXPECT_EQ(switchedOn(stopped), std::vector<int>{});
    EXPECT_TRUE(Actions.Codes().empty());

    Input(EmergencyPin, false);
    EXPECT_EQ(switchedOn(stopped), std::vector<int>{}) << "released with the buttons held";
    Input(7, true);  // any later report
    EXPECT_EQ(switchedOn(stopped), std::vector<int>{});
    EXPECT_TRUE(Actions.Codes().empty()) << "no start at the release";

    for (const TButton& button : buttons) {
        Input(button.Pin, false);
        Input(button.Pin, true);
    }
    EXPECT_TRUE(GetOutputFunction(ofSpindle));
    EXPECT_TRUE(GetOutputFunction(ofCooling));
    EXPECT_TRUE(GetOutputFunction(ofAdditionalCooling));
    EXPECT_EQ(Actions.Codes(), std::vector<int>{ifStart});
}

TEST_F(InputReactionsTest, AToolZeroPressDuringARunActsOnceTheRunHasEnded)
{
    AssignInputPin(ifStartToolZero, 1);
    HoldARun();
    Input(1, true);
    ReleaseAndEndHeldRun();
    EXPECT_TRUE(Actions.Codes().empty());
    Input(2, true);  // still held after the run: its press was never seen, so it acts now
    EXPECT_EQ(Actions.Codes(), std::vector<int>{25});
}

TEST_F(InputReactionsTest, SharedSwitchRule)
{
    AssignInputPin(ifLimitXPlus, 3);
    AssignInputPin(ifLimitXMinus, 3);
    AssignInputPin(ifHomeX, 4);
    EXPECT_TRUE(IsSharedSwitch(ifLimitXPlus, ifLimitXMinus));
    EXPECT_FALSE(IsSharedSwitch(ifLimitXPlus, ifHomeX));
    InputPortDefs[ifLimitXMinus].Inverted = 1;
    EXPECT_FALSE(IsSharedSwitch(ifLimitXPlus, ifLimitXMinus));
    InputPortDefs[ifLimitXMinus].Inverted = 0;
    InputPortDefs[ifLimitXMinus].Assigned = 0;
    EXPECT_FALSE(IsSharedSwitch(ifLimitXPlus, ifLimitXMinus));
}

}  // namespace
