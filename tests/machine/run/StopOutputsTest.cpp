// What the outputs do around stops, pauses and tool changes, on the
// recording driver whose position follows the motion packets: the spindle
// turns and has spun up before Z comes down again, Stop and the emergency
// stop in the middle of a tool change leave the tool-change outputs and the
// coolant off, and the spindle and coolant hot keys keep the spindle frame's
// refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "RunTestSupport.h"
#include "machine/MachineTestSupport.h"
#include "machine/reactions/HotKeys.h"
#include "machine/run/RunStack.h"
#include "machine/run/RunnerToolChange.h"

namespace {

using namespace runtest;
using machinetest::BindHotKey;

constexpr int CoolingPin = 4;
constexpr int AdditionalCoolingPin = 5;
constexpr int EmergencyPin = 6;

class StopOutputs : public TToolChangeRunTest
{
protected:
    void SetUp() override
    {
        TToolChangeRunTest::SetUp();
        AssignOutput(ofCooling, CoolingPin);
        AssignOutput(ofAdditionalCooling, AdditionalCoolingPin);
        FFirstEvent = Driver.Events().size();
    }

    void TearDown() override
    {
        // The runs end first: the hook is theirs until then.
        TToolChangeRunTest::TearDown();
        Driver.OnMotion = nullptr;
        ResetHotKeyState();
        BuildHotKeyMap();
    }

    // A key pressed and released, without modifiers.
    static void Press(int key)
    {
        DispatchHotKey(key, 0, true, true);
        DispatchHotKey(key, 0, false, false);
    }

    std::vector<TDriverEvent> Events() const
    {
        std::vector<TDriverEvent> events = Driver.Events();
        events.erase(events.begin(), events.begin() + std::ptrdiff_t(FFirstEvent));
        return events;
    }

    // Every packet that moves Z down after the time from, with the time the
    // spindle output last went on before it; checks each came at least
    // spinUpNs after the spindle had reached its last speed.
    void ExpectZComesDownOnlyOnATurningSpindle(int64_t from, int64_t spinUpNs) const
    {
        int64_t spindleOnAt = -1;  // -1: off
        int64_t speedSetAt = 0;
        int downs = 0;
        for (const TDriverEvent& event : Events()) {
            if (event.Kind == TEventKind::Output && event.Pin == SpindlePin)
                spindleOnAt = event.On ? event.Time : -1;
            if (event.Kind == TEventKind::Spindle)
                speedSetAt = event.Time;
            if (event.Kind != TEventKind::Motion || event.Time < from)
                continue;
            const bool down = std::any_of(event.Ticks.begin(), event.Ticks.end(),
                                          [](const TStepTick& tick) { return tick.Steps[axZ] < 0; });
            if (!down)
                continue;
            ++downs;
            ASSERT_GE(spindleOnAt, 0) << "Z came down with the spindle off";
            EXPECT_GE(event.Time - std::max(spindleOnAt, speedSetAt), spinUpNs) << "Z came down before spin-up";
        }
        EXPECT_GT(downs, 0) << "Z never came down: nothing was checked";
    }

    // The time of the first spindle-off output from here on.
    int64_t SpindleOffTime() const
    {
        for (const TDriverEvent& event : Events())
            if (event.Kind == TEventKind::Output && event.Pin == SpindlePin && !event.On)
                return event.Time;
        return -1;
    }

private:
    size_t FFirstEvent = 0;
};

struct TSpinUpCase
{
    const char* Name;
    bool ToolChange;  // else a pause with a jog of Z upwards
    bool SmoothStart;
};

TEST_F(StopOutputs, TheSpindleTurnsAndHasSpunUpBeforeZComesDown)
{
    const TSpinUpCase cases[] = {
        {"tool change, no smooth start", true, false},
        {"tool change, smooth start", true, true},
        {"pause, no smooth start", false, false},
        {"pause, smooth start", false, true},
    };
    for (const TSpinUpCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        SpindleSettings.UseAcceleration = c.SmoothStart ? 1 : 0;
        SpindleSettings.Acceleration = 100;  // rpm per 10 ms: 6000 rpm in 0.6 s
        ToolSettings.PauseForChange = 1;
        ToolSettings.MoveToMaxZ = 1;
        auto program =
            MakeProgram({"M3 S6000", "G1 X2 Z-1 F300", "G0 Z3", "G1 Z-1", c.ToolChange ? "M6 T3" : "M0", "G1 X3"});
        ASSERT_TRUE(RunProgram(*program));
        ASSERT_TRUE(WaitPaused());
        // The run counts as paused as soon as it stands; the spindle goes off
        // right after.
        ASSERT_TRUE(WaitUntil([this] { return SpindleOffTime() >= 0; }, 20000));
        if (!c.ToolChange) {
            // The operator lifted Z by hand while paused.
            TMotorPosition position{};
            Driver.GetPosition(position);
            position[axZ] += 5 * 320;
            Driver.SetPosition(position);
        }
        const int64_t pausedAt = SpindleOffTime();
        ASSERT_GE(pausedAt, 0);
        ASSERT_FALSE(RunProgram(*program)) << "Start resumes";
        ASSERT_TRUE(WaitForRunsEnded(20000));
        TMotorPosition end{};
        Driver.GetPosition(end);
        EXPECT_EQ(end[axZ], -320) << "back down at the work";
        EXPECT_EQ(end[axX], 3 * 320);
        // Without a smooth start the spindle gets 2 s; the ramp is its own wait.
        ExpectZComesDownOnlyOnATurningSpindle(pausedAt, c.SmoothStart ? 0 : 2000 * NsPerMs);
    }
}

struct TStopCase
{
    const char* Name;
    bool Emergency;
};

TEST_F(StopOutputs, StopAndEmergencyStopMidToolChangeLeaveTheChangeOutputsAndCoolantOff)
{
    const TStopCase cases[] = {{"Stop", false}, {"emergency stop", true}};
    for (const TStopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TearDown();
        SetUp();
        TToolList tools(5);
        tools[1].RackPosition.Axis[axX].Use = 1;
        tools[1].RackPosition.Axis[axX].Position = 20;
        tools[1].RackPosition.Axis[axX].Order[ChangeOrderIndex] = 1;
        tools[1].RackPosition.Axis[axX].Order[ParkOrderIndex] = 1;
        ToolTable.Replace(tools);
        SetCurrentTool(2);
        ToolSettings.UseAtc = 1;
        // Stopped while parking: output 24 is on and the coolant runs.
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        Driver.OnMotion = [this, stopped, emergency = c.Emergency](int) {
            if (!*stopped && Driver.GetOutput(ofOnBeforeParkTool)) {
                *stopped = true;
                if (emergency)
                    EmergencyStop("Emergency stop pressed.", true);
                else
                    StopRunsAndOutputs("Stop button pressed.");
            }
            return true;
        };
        auto program = MakeProgram({"M3 S6000", "M8", "M7", "G1 X1 F300", "M6 T5", "G1 X3"});
        RunToEnd(*program);
        EXPECT_TRUE(stopped->load());
        for (int function = ofOnBeforeParkTool; function <= ofOffAfterChangeTool; ++function)
            EXPECT_FALSE(Driver.GetOutput(function)) << "output " << function;
        EXPECT_FALSE(Driver.GetOutput(CoolingPin));
        EXPECT_FALSE(Driver.GetOutput(AdditionalCoolingPin));
        EXPECT_FALSE(Driver.GetOutput(SpindlePin));
        EXPECT_EQ(Driver.GetSpindlePwm(), 0);
        TMotorPosition end{};
        Driver.GetPosition(end);
        EXPECT_LT(end[axX], 3 * 320) << "the program did not go on";
    }
}

TEST_F(StopOutputs, SpindleHotKeysAreRefusedUnderEmergencyStopAndCoolingOffSwitchesBothCoolants)
{
    struct TKey
    {
        int Function;
        int Key;
    };
    const TKey keys[] = {
        {ifSpindleOn, 65},          {ifSpindleOnOff, 66},        {ifSpindleCW, 67},  {ifSpindleCCW, 68},
        {ifSpindleSpeedPlus10, 69}, {ifSpindleSpeedMinus10, 70}, {ifCoolingOff, 71},
    };
    for (const TKey& key : keys)
        BindHotKey(key.Function, key.Key);
    BuildHotKeyMap();

    // The board reports an emergency stop (no pin assigned): every spindle key is refused.
    Driver.EmergencyStop.store(true);
    for (const TKey& key : keys) {
        SCOPED_TRACE(key.Function);
        Press(key.Key);
        EXPECT_FALSE(Driver.GetOutput(SpindlePin));
        EXPECT_FALSE(Driver.GetOutput(ClockwisePin));
        EXPECT_FALSE(Driver.GetOutput(CounterClockwisePin));
        EXPECT_EQ(Driver.GetSpindlePwm(), 0);
    }
    EXPECT_TRUE(HasLine(Log.Take(), {"Emergency stop activated, spindle control not possible!", lkError, false}));

    // The emergency-stop pin does the same.
    Driver.EmergencyStop.store(false);
    AssignInput(ifEmergencyStop, EmergencyPin);
    Driver.SetInput(EmergencyPin, true);
    Press(65);
    Press(69);
    EXPECT_FALSE(Driver.GetOutput(SpindlePin));
    EXPECT_EQ(Driver.GetSpindlePwm(), 0);

    // Released, the keys act again; cooling off switches off both coolant outputs.
    Driver.SetInput(EmergencyPin, false);
    Press(65);
    Press(69);
    EXPECT_TRUE(Driver.GetOutput(SpindlePin));
    EXPECT_GT(Driver.GetSpindlePwm(), 0);
    SetOutputFunction(ofCooling, true);
    SetOutputFunction(ofAdditionalCooling, true);
    Press(71);
    EXPECT_FALSE(Driver.GetOutput(CoolingPin));
    EXPECT_FALSE(Driver.GetOutput(AdditionalCoolingPin));
}

// No hot key switches an output on while an emergency stop is active (the
// board's own or its pin's); once it is released each of them does. What
// reaches the board is checked: not one output switched on under the stop.
TEST_F(StopOutputs, NoHotKeySwitchesAnOutputOnUnderEmergencyStop)
{
    struct TKey
    {
        int Function;
        int Key;
        int Pin;  // the output it switches on once the stop is released
    };
    const TKey keys[] = {
        {ifSpindleOn, 65, SpindlePin},   {ifSpindleOnOff, 66, SpindlePin},
        {ifSpindleCW, 67, ClockwisePin}, {ifSpindleCCW, 68, CounterClockwisePin},
        {ifCoolingOn, 72, CoolingPin},   {ifAdditionalCoolingOn, 73, AdditionalCoolingPin},
        {ifSpindleSpeedPlus10, 74, 0},
    };
    for (const TKey& key : keys)
        BindHotKey(key.Function, key.Key);
    BuildHotKeyMap();
    const auto switchedOn = [this] {
        std::vector<int> pins;
        for (const TDriverEvent& event : Events())
            if (event.Kind == TEventKind::Output && event.On)
                pins.push_back(event.Pin);
        return pins;
    };

    struct TStop
    {
        const char* Name;
        bool Board;
    };
    for (const TStop stop : {TStop{"reported by the board", true}, TStop{"emergency-stop pin", false}}) {
        SCOPED_TRACE(stop.Name);
        if (stop.Board) {
            Driver.EmergencyStop.store(true);
        } else {
            AssignInput(ifEmergencyStop, EmergencyPin);
            Driver.SetInput(EmergencyPin, true);
        }
        for (const TKey& key : keys)
            Press(key.Key);
        EXPECT_EQ(switchedOn(), std::vector<int>{});
        EXPECT_EQ(Driver.GetSpindlePwm(), 0);
        const std::vector<sim::TLogLine> log = Log.Take();
        EXPECT_TRUE(HasLine(log, {"Emergency stop activated, cooling control not possible!", lkError, false}));
        EXPECT_TRUE(HasLine(log, {"Emergency stop activated, spindle control not possible!", lkError, false}));
        Driver.EmergencyStop.store(false);
        Driver.SetInput(EmergencyPin, false);
    }

    // Released: each key switches its output on.
    for (const TKey& key : keys) {
        SCOPED_TRACE(key.Function);
        StopSpindleOutputs();
        SwitchOffStopOutputs();
        Press(key.Key);
        if (key.Pin != 0)
            EXPECT_TRUE(Driver.GetOutput(key.Pin));
        else
            EXPECT_GT(Driver.GetSpindlePwm(), 0);
    }
}

}  // namespace
