// Input and output functions on a driver's pins, the spindle value with its
// inversion and multiplier, the spindle and coolant switches with their
// messages, and what a connection sets.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MachineTestSupport.h"
#include "HidFixture.h"
#include "RunTestSupport.h"
#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "gcode/MachineQueries.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"
#include "machine/reactions/MachineLinks.h"
#include "sim/SimHost.h"

namespace {

using sim::TLogLine;

// A driver whose pins the test sets and whose output, spindle and inversion
// calls it records, in order.
class TPinDriver final : public TBaseDevice
{
public:
    // Unset pins read false because std::map's operator[] inserts a default entry on first access;
    // GetInput therefore also adds every queried pin to the map.
    std::map<int, bool> Inputs;
    std::map<int, bool> Outputs;
    int SpindlePwm = 0;
    bool EmergencyStop = false;
    bool PositionKnown = false;
    TMotorPosition Position{};
    // Each SetOutput, SetSpindlePwm, SetDirInvert, SetStepInvert and FindInputState call is
    // recorded here as text in call order. The expectations compare these exact strings, so
    // changing the format breaks them.
    std::vector<std::string> Calls;

    bool GetInput(int pin) override { return Inputs[pin]; }
    bool GetOutput(int pin) override { return Outputs[pin]; }
    bool SetOutput(int pin, bool on) override
    {
        Outputs[pin] = on;
        Calls.push_back("SetOutput " + std::to_string(pin) + (on ? " on" : " off"));
        return true;
    }
    int GetSpindlePwm() override { return SpindlePwm; }
    bool SetSpindlePwm(int value) override
    {
        SpindlePwm = value;
        Calls.push_back("SetSpindlePwm " + std::to_string(value));
        return true;
    }
    bool SetDirInvert(int axis, bool on) override
    {
        Calls.push_back("SetDirInvert " + std::to_string(axis) + (on ? " on" : " off"));
        return true;
    }
    bool SetStepInvert(int axis, bool on) override
    {
        Calls.push_back("SetStepInvert " + std::to_string(axis) + (on ? " on" : " off"));
        return true;
    }
    bool IsEmergencyStop() override { return EmergencyStop; }
    // When PositionKnown is false, this returns a zeroed position and false. Soft-limit checks
    // then see no position and report nothing.
    bool GetPosition(TMotorPosition& position) override
    {
        position = PositionKnown ? Position : TMotorPosition{};
        return PositionKnown;
    }
    // Records which pin and level were searched for, and always succeeds with the preset Position.
    bool FindInputState(int pin, bool state, TMotorPosition& position) override
    {
        Calls.push_back("FindInputState " + std::to_string(pin) + (state ? " on" : " off"));
        position = Position;
        return true;
    }
};

class MachineIO : public ::testing::Test
{
protected:
    // Registers this driver under an id pair and selects it, so the code under test reaches
    // Driver. It also clears any main window and drains the log, so each case starts with nothing
    // logged.
    void SetUp() override
    {
        RestoreDefaultSettings();
        Registry.Add(0x1234, 0x5678, &Driver);
        SetHidDriverRegistry(&Registry);
        Registry.SelectDevice(0x1234, 0x5678);
        SetMachineWindow({});
        Log.Take();
    }
    // Clears the window and the registry pointer, which points at this fixture's own members,
    // before restoring the defaults.
    void TearDown() override
    {
        SetMachineWindow({});
        SetHidDriverRegistry(nullptr);
        RestoreDefaultSettings();
    }

    // Writes the row for this function directly, with no range check. The function must be a valid
    // index into InputPortDefs.
    static void AssignInput(int function, int pin, bool inverted)
    {
        InputPortDefs[size_t(function)].Assigned = 1;
        InputPortDefs[size_t(function)].Pin = pin;
        InputPortDefs[size_t(function)].Inverted = inverted ? 1 : 0;
    }
    static void AssignOutput(int function, int pin, bool inverted = false)
    {
        OutputPortDefs[size_t(function)].Assigned = 1;
        OutputPortDefs[size_t(function)].Pin = pin;
        OutputPortDefs[size_t(function)].Inverted = inverted ? 1 : 0;
    }
    // Returns the recorded calls and empties the list, so each expectation sees only the calls
    // made since the previous take.
    std::vector<std::string> TakeCalls() { return std::exchange(Driver.Calls, {}); }

    sim::TLogCapture Log;
    TPinDriver Driver;
    hidtest::TTestDriverRegistry Registry;
};

TEST_F(MachineIO, InputFunctionOnItsPin)
{
    struct TCase
    {
        bool Assigned;
        int Pin;
        bool Inverted;
        bool PinState;
        bool Active;
    };
    // Inverted pins are active while low: pin 5 inverted and low gives active. An unassigned row
    // is never active, whatever its pin reads. Pin 33 and pin -1 read inactive even with a state
    // set, while pin 0 is a valid pin.
    const std::vector<TCase> cases = {
        {true, 5, false, true, true},   {true, 5, false, false, false}, {true, 5, true, false, true},
        {true, 5, true, true, false},   {false, 5, false, true, false}, {false, 5, true, false, false},
        {true, 33, false, true, false}, {true, -1, true, false, false}, {true, 0, false, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "assigned " << c.Assigned << " pin " << c.Pin << " inverted " << c.Inverted
                                          << " state " << c.PinState);
        // Clearing every round keeps one case's assignment and pin states from leaking into the
        // next.
        ClearPortAssignments();
        Driver.Inputs.clear();
        AssignInput(ifProbe, c.Pin, c.Inverted);
        // Overrides Assigned after AssignInput, so unassigned rows are checked with a pin and an
        // inversion still filled in.
        InputPortDefs[ifProbe].Assigned = c.Assigned ? 1 : 0;
        Driver.Inputs[c.Pin] = c.PinState;
        EXPECT_EQ(IsInputFunctionActive(ifProbe), c.Active);
    }
    // Function numbers out of range, and ifNone, report inactive rather than indexing past the
    // table.
    EXPECT_FALSE(IsInputFunctionActive(-1));
    EXPECT_FALSE(IsInputFunctionActive(InputFunctionCount));
    EXPECT_FALSE(IsInputFunctionActive(ifNone));
}

TEST_F(MachineIO, EmergencyStopFromTheBoardWithoutAPin)
{
    // With no pin assigned, the emergency-stop function follows the driver's own IsEmergencyStop.
    // Other functions do not.
    EXPECT_FALSE(IsInputFunctionActive(ifEmergencyStop));
    Driver.EmergencyStop = true;
    EXPECT_TRUE(IsInputFunctionActive(ifEmergencyStop));
    EXPECT_FALSE(IsInputFunctionActive(ifPause));
}

TEST_F(MachineIO, SoftLimits)
{
    // At 100 pulses per mm, the 10 mm maximum is 1000 steps and the -5 mm minimum is -500 steps.
    AxisSettings[axX].PulsesPerMm = 100.0;
    AxisSizeSettings[axX].Max = 10.0;
    AxisSizeSettings[axX].Min = -5.0;
    AxisSizeSettings[axX].SoftLimitMax = 1;
    EXPECT_FALSE(IsInputFunctionActive(ifLimitXPlus)) << "no position known";

    struct TCase
    {
        int32_t Steps;  // machine position (system 1) of X
        bool MinOn;
        bool Plus;
        bool Minus;
    };
    // 1001 steps is 10.01 mm, past the 10 mm maximum, so it is hit. -501 steps is -5.01 mm, which
    // counts only while SoftLimitMin is on. -500 steps sits exactly on the minimum and is not hit.
    const std::vector<TCase> cases = {
        {1000, false, false, false},  // exactly at the maximum
        {1001, false, true, false},  {-501, false, false, false},  // minimum not watched
        {-501, true, false, true},   {-500, true, false, false},
    };
    Driver.PositionKnown = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Steps);
        AxisSizeSettings[axX].SoftLimitMin = c.MinOn ? 1 : 0;
        // The machine system is the counters plus its offset row.
        Driver.Position = {c.Steps - 7, 0, 0, 0, 0, 0};
        // Row csMachine - 1, column 0, is X's machine offset. 7 is added back to the counters set
        // to Steps - 7, giving exactly Steps.
        CoordinateOffsets.Offset[csMachine - 1][0] = 7;
        EXPECT_EQ(IsInputFunctionActive(ifLimitXPlus), c.Plus);
        EXPECT_EQ(IsSoftLimitHit(ifLimitXMinus), c.Minus);
        // A home function never reports a soft limit, even while X is beyond its range.
        EXPECT_FALSE(IsSoftLimitHit(ifHomeX));
    }
    AxisSettings[axY].PulsesPerMm = 0.0;  // counts as 1 step per mm
    AxisSizeSettings[axY].SoftLimitMax = 1;
    AxisSizeSettings[axY].Max = 2.0;
    // Y's counter of 3 is 3 mm at one step per mm, which is past its 2 mm maximum.
    Driver.Position = {0, 3, 0, 0, 0, 0};
    EXPECT_TRUE(IsSoftLimitHit(ifLimitYPlus));
    // Functions that are not limits always answer false.
    EXPECT_FALSE(IsSoftLimitHit(ifEmergencyStop));
}

// The reader thread asks about inputs while the settings dialog publishes
// new rows: every answer comes from whole rows (ThreadSanitizer checks the
// reads in its build).
TEST_F(MachineIO, InputsAskedWhileSettingsArePublished)
{
    AssignInput(ifProbe, 3, true);  // pin low, inverted: active
    Driver.Inputs[3] = false;
    AxisSettings[axX].PulsesPerMm = 100.0;
    AxisSizeSettings[axX].Max = 10.0;
    AxisSizeSettings[axX].SoftLimitMax = 1;
    CoordinateOffsets.Offset[csMachine - 1][0] = 0;
    Driver.PositionKnown = true;
    Driver.Position = {100000, 0, 0, 0, 0, 0};  // 500 or 1000 mm: beyond the maximum either way
    // The snapshot is taken once, so the publisher republishes the same rows. Only X's pulses per
    // mm alternate.
    TSettingsCopy copy;
    ReadSettingsCopy(copy);

    std::atomic<bool> done{false};
    // Both 200 and 100 pulses per mm put X far beyond 10 mm, so a correct answer is true whichever
    // row is read. Any false answer means a read mixed rows.
    std::thread publisher([&] {
        for (int i = 0; i < 500; ++i) {
            PublishAxisPulsesPerMm(axX, i % 2 == 0 ? 200.0 : 100.0);
            PublishSettingsCopy(copy);
        }
        done.store(true);
    });
    int asked = 0;
    int wrong = 0;
    // Keeps asking until the publisher finishes, and at least 100 times even if the publisher ends
    // first.
    while (!done.load() || asked < 100) {
        ++asked;
        if (!IsInputFunctionActive(ifLimitXPlus) || !IsInputFunctionActive(ifProbe))
            ++wrong;
    }
    publisher.join();
    EXPECT_EQ(wrong, 0) << "of " << asked;
}

TEST_F(MachineIO, FindInputFunctionPositionAppliesTheInversion)
{
    TMotorPosition position;
    // An unassigned function fails without asking the driver.
    EXPECT_FALSE(FindInputFunctionPosition(ifProbe, true, position));
    AssignInput(ifProbe, 9, true);
    Driver.Position = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(FindInputFunctionPosition(ifProbe, true, position));
    EXPECT_EQ(position, Driver.Position);
    // The inverted pin turns "active" into a search for pin 9 being off.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"FindInputState 9 off"}));
}

TEST_F(MachineIO, OutputFunctions)
{
    SetOutputFunction(ofCooling, true);
    // Besides sending nothing, an unassigned function also reads back as off.
    EXPECT_TRUE(TakeCalls().empty()) << "an unassigned function sends nothing";
    EXPECT_FALSE(GetOutputFunction(ofCooling));

    // On an inverted pin, switching the function on drives the pin low. GetOutputFunction reads
    // the state back through the same inversion.
    AssignOutput(ofCooling, 3, true);
    SetOutputFunction(ofCooling, true);
    EXPECT_TRUE(GetOutputFunction(ofCooling));
    EXPECT_FALSE(Driver.Outputs[3]);
    SetOutputFunction(ofCooling, false);
    EXPECT_FALSE(GetOutputFunction(ofCooling));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetOutput 3 off", "SetOutput 3 on"}));

    Driver.Outputs[32] = true;
    // Pin 32 is the highest pin answered. 33 and -1 read false even when the map holds true.
    EXPECT_TRUE(GetOutputPin(32));
    Driver.Outputs[33] = true;
    EXPECT_FALSE(GetOutputPin(33));
    EXPECT_FALSE(GetOutputPin(-1));
}

TEST_F(MachineIO, SpindleValueInversionAndMultiplier)
{
    struct TCase
    {
        bool Inverted;
        double Multiplier;
        int Value;
        int Raw;
        int ReadBack;
    };
    // The raw value is the requested value clamped to 0..50000, taken as 50000 minus that when
    // inverted, then scaled by the multiplier. For example, inverted ×0.5 with 10000 gives
    // (50000-10000)×0.5 = 20000, and reading back divides by 0.5 and inverts again to 10000.
    const std::vector<TCase> cases = {
        {false, 1.0, 10000, 10000, 10000}, {true, 0.5, 10000, 20000, 10000},
        {true, 0.5, 0, 25000, 0},          {true, 1.0, 0, 50000, 0},
        {false, 0.5, 50000, 25000, 50000}, {false, 1.0, 60000, 50000, 50000},  // beyond the range: taken as its end
        {true, 1.0, -5, 50000, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "inverted " << c.Inverted << " x" << c.Multiplier << " value " << c.Value);
        SpindleSettings.InvertSignal = c.Inverted ? 1 : 0;
        SpindleSettings.Multiplier = c.Multiplier;
        SetSpindleValue(c.Value);
        EXPECT_EQ(Driver.SpindlePwm, c.Raw);
        EXPECT_EQ(GetSpindleValue(), c.ReadBack);
    }
}

TEST_F(MachineIO, SpindleSteps)
{
    struct TCase
    {
        int Start;
        bool Increase;
        int Divisor;
        int Expected;
        bool Sent;
    };
    // A divisor of 10 means steps of 50000/10 = 5000. 47000 up clamps to 50000, and 5001 down
    // gives 1. A driver call goes out only when the value changes, and a divisor of 0 changes
    // nothing.
    const std::vector<TCase> cases = {
        {47000, true, 10, 50000, true},  {50000, true, 10, 50000, false}, {10000, true, 10, 15000, true},
        {3000, false, 10, 0, true},      {5001, false, 10, 1, true},      {0, false, 10, 0, false},
        {20000, false, 0, 20000, false}, {20000, true, 0, 20000, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Start << (c.Increase ? " up" : " down") << " /" << c.Divisor);
        Driver.SpindlePwm = c.Start;
        // Discards the calls made while setting up the previous case.
        TakeCalls();
        if (c.Increase)
            IncreaseSpindleValue(c.Divisor);
        else
            DecreaseSpindleValue(c.Divisor);
        EXPECT_EQ(GetSpindleValue(), c.Expected);
        EXPECT_EQ(TakeCalls().size(), c.Sent ? 1u : 0u);
    }
}

TEST_F(MachineIO, SwitchSpindleOnlyClockwiseAssigned)
{
    SpindleSettings.Direction = 1;
    AssignOutput(ofSpindleCW, 1);
    SwitchSpindle(true);
    // With only the clockwise output assigned, just that pin is switched. The message ends with a
    // full stop.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetOutput 1 on"}));
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"Turn on the spindle.", lkInformation, false}}));
}

TEST_F(MachineIO, SwitchSpindleWithoutItsDirectionOutput)
{
    SpindleSettings.Direction = 1;
    AssignOutput(ofSpindleCCW, 2);
    SwitchSpindle(true);
    // A missing direction output refuses both SwitchSpindle and ToggleSpindle before any driver
    // call, logging the same error each time.
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"The spindle output port is not configured.", lkError, false}}));
    ToggleSpindle();
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"The spindle output port is not configured.", lkError, false}}));
}

TEST_F(MachineIO, SwitchSpindleOnAndOffInOrder)
{
    SpindleSettings.Direction = 0;  // counter-clockwise
    AssignOutput(ofSpindle, 1);
    AssignOutput(ofSpindleCW, 2);
    AssignOutput(ofSpindleCCW, 3, true);
    Driver.SpindlePwm = 30000;
    SwitchSpindle(true);
    // Switching on sets the main output first, then both direction outputs. Pin 3 is inverted, so
    // "off" here is the counter-clockwise output becoming active.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetOutput 1 on", "SetOutput 2 off", "SetOutput 3 off"}));
    EXPECT_EQ(Driver.SpindlePwm, 30000) << "switching on keeps the speed";
    SwitchSpindle(false);
    // Switching off zeroes the PWM first, then the main output, then counter-clockwise (inverted,
    // so "on") before clockwise.
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{"SetSpindlePwm 0", "SetOutput 1 off", "SetOutput 3 on", "SetOutput 2 off"}));
    EXPECT_EQ(Log.Take(),
              (std::vector<TLogLine>{{"Turn on the spindle.", lkInformation, false},
                                     {"Turn off the spindle.", lkInformation, false}}));
}

TEST_F(MachineIO, SpindleRefusedDuringEmergencyStop)
{
    AssignOutput(ofSpindle, 1);
    // Pin 4 is never set, so it reads low and the inverted input is active.
    AssignInput(ifEmergencyStop, 4, true);  // active while pin 4 reads 0
    SwitchSpindle(true);
    ToggleSpindle();
    EXPECT_TRUE(TakeCalls().empty());
    const TLogLine refused{"Emergency stop activated, spindle control not possible!", lkError, false};
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{refused, refused}));

    Driver.Inputs[4] = true;
    Driver.EmergencyStop = true;  // the board's own emergency stop counts too
    SwitchSpindle(true);
    // With pin 4 high the pin no longer signals a stop, but the board's flag alone still refuses
    // the spindle.
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{refused}));
}

TEST_F(MachineIO, ToggleSpindle)
{
    SpindleSettings.Direction = 1;
    AssignOutput(ofSpindle, 1);
    AssignOutput(ofSpindleCW, 2);
    ToggleSpindle();
    EXPECT_TRUE(Driver.Outputs[1]);
    EXPECT_TRUE(Driver.Outputs[2]);
    // ToggleSpindle judges "running" by the direction output, not the main output, so this toggle
    // switches off. Its messages carry no full stop, unlike SwitchSpindle's.
    Driver.Outputs[1] = false;  // still running: the direction output is on
    ToggleSpindle();
    EXPECT_FALSE(Driver.Outputs[2]);
    EXPECT_EQ(Log.Take(),
              (std::vector<TLogLine>{{"Turn on the spindle", lkInformation, false},
                                     {"Turn off the spindle", lkInformation, false}}));
}

TEST_F(MachineIO, SwitchCooling)
{
    SwitchCooling(true);
    // An unassigned cooling output logs an error and sends nothing.
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"The cooling output port is not configured.", lkError, false}}));
    AssignOutput(ofCooling, 2);
    AssignOutput(ofAdditionalCooling, 3);
    Driver.Outputs[3] = true;
    SwitchCooling(true);
    SwitchCooling(false);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetOutput 2 on", "SetOutput 2 off"}));
    EXPECT_TRUE(Driver.Outputs[3]) << "additional cooling is not touched";
    EXPECT_EQ(Log.Take(),
              (std::vector<TLogLine>{{"Turn on the cooling", lkInformation, false},
                                     {"Turn off the cooling", lkInformation, false}}));
}

TEST_F(MachineIO, AxisInversions)
{
    AxisSettings[axY].InvertDirection = 1;
    AxisSettings[axC].InvertStep = 1;
    ApplyAxisInversions();
    // Direction then step inversion is sent for each of the six axes in index order. Y is axis 1
    // and C is axis 5.
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{"SetDirInvert 0 off", "SetStepInvert 0 off", "SetDirInvert 1 on",
                                        "SetStepInvert 1 off", "SetDirInvert 2 off", "SetStepInvert 2 off",
                                        "SetDirInvert 3 off", "SetStepInvert 3 off", "SetDirInvert 4 off",
                                        "SetStepInvert 4 off", "SetDirInvert 5 off", "SetStepInvert 5 on"}));
}

// Enable outputs are applied in axis order and stop at the first unassigned one. With Y
// unassigned, Z on pin 3 is skipped.
TEST_F(MachineIO, AxisEnableOutputsStopAtTheFirstUnassigned)
{
    AssignOutput(ofEnableX, 1, true);
    AssignOutput(ofEnableZ, 3);
    ApplyAxisEnableOutputs();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetOutput 1 off"}));  // enabled XOR inverted
    AssignOutput(ofEnableY, 2);
    AxisSettings[axY].Enabled = 0;
    ApplyAxisEnableOutputs();
    // Y is disabled and not inverted, so it goes off. Z is enabled, so it goes on.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"SetOutput 1 off", "SetOutput 2 off", "SetOutput 3 on"}));
}

TEST_F(MachineIO, ResetOutputsLeavesTheAxisEnablesAlone)
{
    AssignOutput(ofSpindle, 1);
    AssignOutput(ofAdditionalCooling, 2, true);
    AssignOutput(ofEnableX, 3);
    AssignOutput(ofEnableC, 4);
    AssignOutput(ofOutputPort0, 5, true);
    AssignOutput(ofOffAfterChangeTool, 6);
    SpindleSettings.InvertSignal = 1;
    SpindleSettings.Multiplier = 0.5;
    ResetOutputs();
    // Every assigned output except the axis enables goes to its inactive level, so inverted pins
    // go on. The spindle PWM is sent last for value 0: inverted ×0.5 gives (50000-0)×0.5 = 25000.
    EXPECT_EQ(TakeCalls(),
              (std::vector<std::string>{"SetOutput 1 off", "SetOutput 2 on", "SetOutput 5 on", "SetOutput 6 off",
                                        "SetSpindlePwm 25000"}));
}

TEST_F(MachineIO, RequestStart)
{
    RequestStart();  // no main window: nothing to do
    std::vector<int> actions;
    TMachineWindow window;
    window.SendCncAction = [&](int code) {
        actions.push_back(code);
        return true;
    };
    SetMachineWindow(window);
    RequestStart();
    {
        const runtest::THeldRun run;  // while a run is active Start asks nothing
        ASSERT_TRUE(run.Started);
        RequestStart();
    }
    // Only the call made with a window and no active run sent action 21.
    EXPECT_EQ(actions, (std::vector<int>{21}));
}

// The drivers reach this layer through the installed host.
TEST_F(MachineIO, InstalledForTheDrivers)
{
    // The installed host stays in place for this object's scope, letting the Device* calls reach
    // this layer.
    const machinetest::TInstalledMachineIO installed;
    AssignOutput(ofSpindle, 1);
    AssignInput(ifProbe, 7, false);
    Driver.Inputs[7] = true;
    Driver.SpindlePwm = 40000;

    EXPECT_TRUE(DeviceGetInputPin(7));
    // The raw PWM of 40000 is reported as 16000.
    EXPECT_EQ(DeviceGetSpindleRpm(), 16000);
    DeviceToggleSpindle();
    EXPECT_TRUE(DeviceIsSpindleOn());
    ResetJogState();
    // Step counter -4 on axis 2 (Z), with handwheel multiplier 4.
    DeviceStepJog(2, -4, 4);
    {
        TJogState& jog = JogState();
        // The jog state is read under its own lock, as the other users of JogState do.
        TLockGuard lock(jog.Lock);
        EXPECT_EQ(jog.StepCounters, (std::array<int32_t, AxisCount>{0, 0, -4, 0, 0, 0}));
        EXPECT_EQ(jog.HandwheelMultiplier, 4);
    }
}

// SaveInitCoord asks this layer for the controller position and for a copy
// of the coordinate offsets; the limit-side hook, which belongs to the jog
// engine and may be installed before this layer, stays.
TEST_F(MachineIO, InstalledForSaveInitCoordKeepingTheLimitSideHook)
{
    TInitCoordHooks jogHooks;
    jogHooks.ReadLimitSides = [](TLimitSides& sides) { sides[axY].Side = lsMinus; };
    // The jog hook is set first. Installing this layer must add its two hooks without replacing
    // this one.
    SetInitCoordHooks(jogHooks);
    const machinetest::TInstalledMachineIO installed;
    const TInitCoordHooks hooks = GetInitCoordHooks();
    ASSERT_TRUE(hooks.ReadLimitSides && hooks.SaveDevicePosition && hooks.ReadCoordinateOffsets);

    TLimitSides sides{};
    hooks.ReadLimitSides(sides);
    EXPECT_EQ(sides[axY].Side, lsMinus);

    Driver.PositionKnown = true;
    Driver.Position = {7, -8, 9, -10, 11, -12};
    hooks.SaveDevicePosition();
    // SaveDevicePosition copies the driver's counters into SavedDevicePosition unchanged, signs
    // included.
    EXPECT_EQ(SavedDevicePosition, (TDevicePosition{7, -8, 9, -10, 11, -12}));

    CoordinateOffsets.Offset[csG58 - 1][axB] = -42;
    CoordinateOffsets.Reserved216[127] = 0x5A;  // reserved bytes travel with the rows
    TCoordinateOffsets offsets;
    hooks.ReadCoordinateOffsets(offsets);
    EXPECT_EQ(offsets.Offset[csG58 - 1][axB], -42);
    // Comparing the whole structure shows the copy carries every byte, not only the offset rows.
    EXPECT_EQ(std::memcmp(&offsets, &CoordinateOffsets, sizeof(TCoordinateOffsets)), 0);
}

}  // namespace
