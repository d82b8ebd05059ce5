// The reactions of the reader thread (see InputReactions.h).
//
// Level and edge: the emergency stop, Pause and the smooth stop act on every
// call while their input is active, so holding them keeps everything stopped.
// Start acts once, when its input goes from inactive to active: a Start
// button still held when a program ends must not start it again. Jog buttons
// act on every change of their state (press starts, release stops); the
// commands of the table in ReactToCommands act once per press.
//
// While the emergency stop is active nothing else acts, and a press of Start
// or of a command made (or still held) meanwhile is spent: it does not act
// when the stop is released, only when pressed again. Releasing the stop
// never starts a program or switches the spindle or the coolant on by itself.

#include "machine/reactions/InputReactions.h"

#include <array>
#include <string>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/Homing.h"
#include "machine/io/MachineIO.h"
#include "machine/io/SoftLimits.h"
#include "machine/jog/JogState.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"
#include "platform/Sync.h"

namespace {

constexpr std::string_view EmergencyStopText = "Emergency stop button activated.";
constexpr std::string_view SmoothStopText = "Stop button activated.";

// Action requests for the main window (the codes its action bridge carries).
constexpr int ActionStart = 21;
constexpr int ActionStartToolZero = 25;
constexpr int ActionJogX1 = 68;
constexpr int ActionJogX10 = 69;
constexpr int ActionJogX100 = 70;

constexpr int32_t JogSpeedStep = 100;  // mm/min per press of "Jog Speed +100" / "-100"
constexpr int SpindleStepDivisor = 10;  // 10 % per press

// The button states the reactions remember between reports. Reader thread only.
struct TRememberedInputs
{
    std::array<bool, AxisCount> JogPlus{};
    std::array<bool, AxisCount> JogMinus{};
    std::array<bool, AxisCount> Select{};
    int SelectedAxis = 0;
    bool RockerPlus = false;
    bool RockerMinus = false;
    bool Start = false;
    std::array<bool, InputFunctionCount> Command{};  // the edge-triggered commands, by input function
};

TRememberedInputs& Remembered()
{
    static TRememberedInputs* inputs = new TRememberedInputs;
    return *inputs;
}

bool Active(int inputFunction) { return IsInputFunctionActive(inputFunction); }

bool RunActive() { return IsRunning(); }

bool ToolZeroActive() { return IsToolZeroRunning(); }

// Posts the main window a request without waiting for it; false when there
// is no main window.
bool SendAction(int code)
{
    const TMachineWindow window = GetMachineWindow();
    if (window.PostCncAction)
        return window.PostCncAction(code);
    return window.SendCncAction && window.SendCncAction(code);
}

bool HasMainWindow()
{
    const TMachineWindow window = GetMachineWindow();
    return window.PostCncAction || window.SendCncAction;
}

std::string LimitMessage(int axis, bool soft)
{
    std::string text = "The ";
    text += AxisLetters[size_t(axis)];
    text += soft ? " axis soft limit has been triggered." : " axis limit has been triggered.";
    return text;
}

void StopBeyondLimit(int axis, int direction)
{
    StopAxisJog(axis, direction);
    if (!IsAxisHoming(axis))
        StopAllRuns(LimitMessage(axis, true));
}

// The hard limit switches of one axis: a switch that is hit stops the jog
// towards it and every run, unless that axis is homing onto a shared switch.
void ReactToLimits(int axis)
{
    const int plusInput = LimitPlusInput(axis);
    const int minusInput = LimitMinusInput(axis);
    const int homeInput = HomeInput(axis);
    if (IsSharedSwitch(plusInput, minusInput)) {
        // The soft minimum is CheckSoftLimits' business; the shared switch reads as Limit+.
        if (!IsSoftLimitHit(plusInput) && !Active(plusInput)) {
            TrackLimitSide(axis, false);
            return;
        }
        if (RunActive())
            UpdateLimitSide(true, axis, true);
        if (TrackLimitSide(axis, true))
            JogAxis(axis, 0);
        const bool homeShares = IsSharedSwitch(homeInput, plusInput) || IsSharedSwitch(homeInput, minusInput);
        if (homeShares && IsAxisHoming(axis))
            return;
        StopAllRuns(LimitMessage(axis, false));
        return;
    }
    const bool plus = IsSoftLimitHit(plusInput) || Active(plusInput);
    const bool minus = IsSoftLimitHit(minusInput) || Active(minusInput);
    if (!plus && !minus)
        return;
    StopAxisJog(axis, plus ? 1 : -1);
    const bool homeShares = IsSharedSwitch(homeInput, plus ? plusInput : minusInput);
    if (homeShares && IsAxisHoming(axis))
        return;
    StopAllRuns(LimitMessage(axis, false));
}

// The jog buttons of each axis, ignored while a run or a tool measurement is
// active: a press starts the jog, a release stops it.
void ReactToJogButtons(TRememberedInputs& remembered)
{
    if (RunActive() || ToolZeroActive())
        return;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const bool plus = Active(ifJogXPlus + 2 * axis);
        const bool minus = Active(ifJogXMinus + 2 * axis);
        if (plus != remembered.JogPlus[size_t(axis)]) {
            remembered.JogPlus[size_t(axis)] = plus;
            remembered.JogMinus[size_t(axis)] = false;
            JogAxis(axis, plus ? 1 : 0);
        } else if (minus != remembered.JogMinus[size_t(axis)]) {
            remembered.JogMinus[size_t(axis)] = minus;
            remembered.JogPlus[size_t(axis)] = false;
            JogAxis(axis, minus ? -1 : 0);
        }
    }
}

// Axis selection, looked at even during a run: the last selected axis is the
// one the rocker moves, and deselecting an axis stops its jog.
void ReactToSelection(TRememberedInputs& remembered)
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        const bool state = Active(ifSelectX + axis);
        if (state == remembered.Select[size_t(axis)])
            continue;
        remembered.Select[size_t(axis)] = state;
        if (state)
            remembered.SelectedAxis = axis;
        else
            JogAxis(axis, 0);
    }
}

// The Jog++ / Jog-- rocker moves the selected axis while it is selected.
void ReactToRocker(TRememberedInputs& remembered)
{
    if (RunActive() || ToolZeroActive())
        return;
    const int axis = remembered.SelectedAxis;
    const bool selected = axis >= 0 && axis < AxisCount && remembered.Select[size_t(axis)];
    const bool plus = Active(ifJogPlus);
    if (plus != remembered.RockerPlus) {
        remembered.RockerPlus = plus;
        if (selected)
            JogAxis(axis, plus ? 1 : 0);
    }
    const bool minus = Active(ifJogMinus);
    if (minus != remembered.RockerMinus) {
        remembered.RockerMinus = minus;
        if (selected)
            JogAxis(axis, minus ? -1 : 0);
    }
}

// The commands that act once per press (ReactToCommands).
constexpr int CommandInputs[] = {
    ifJogSpeedPlus100, ifJogSpeedMinus100,    ifSpeedX1,    ifSpeedX10,   ifSpeedX100,          ifStartToolZero,
    ifStopToolZero,    ifSpindleOnOff,        ifSpindleOn,  ifSpindleOff, ifSpindleSpeedPlus10, ifSpindleSpeedMinus10,
    ifCoolingOn,       ifAdditionalCoolingOn, ifCoolingOff,
};

// Under the emergency stop: Start and the commands take their present state
// without acting, so a press made meanwhile is spent.
void SpendPresses(TRememberedInputs& remembered)
{
    remembered.Start = Active(ifStart);
    for (const int input : CommandInputs)
        remembered.Command[size_t(input)] = Active(input);
}

// True once per press: the input is active now and was not at the last look.
bool Pressed(TRememberedInputs& remembered, int inputFunction)
{
    const bool state = Active(inputFunction);
    bool& was = remembered.Command[size_t(inputFunction)];
    const bool pressed = state && !was;
    was = state;
    return pressed;
}

void SetJogMultiplier(int action, int mode)
{
    SendAction(action);
    SetJogMode(mode);
}

// The commands, in this order, each once per press.
void ReactToCommands(TRememberedInputs& remembered)
{
    if (Pressed(remembered, ifJogSpeedPlus100))
        IncreaseJogSpeed(JogSpeedStep);
    if (Pressed(remembered, ifJogSpeedMinus100))
        DecreaseJogSpeed(JogSpeedStep);
    if (Pressed(remembered, ifSpeedX1))
        SetJogMultiplier(ActionJogX1, JogModeFine);
    if (Pressed(remembered, ifSpeedX10))
        SetJogMultiplier(ActionJogX10, JogModeMedium);
    if (Pressed(remembered, ifSpeedX100))
        SetJogMultiplier(ActionJogX100, JogModeFull);
    // While a run or a measurement is active the button is not looked at at
    // all: a press made meanwhile is seen once both have ended.
    if (!RunActive() && !ToolZeroActive() && Pressed(remembered, ifStartToolZero))
        SendAction(ActionStartToolZero);
    if (Pressed(remembered, ifStopToolZero))
        StopToolZero();
    if (Pressed(remembered, ifSpindleOnOff) && IsOutputAssigned(ofSpindle))
        SetOutputFunction(ofSpindle, !GetOutputFunction(ofSpindle));
    if (Pressed(remembered, ifSpindleOn))
        SetOutputFunction(ofSpindle, true);
    if (Pressed(remembered, ifSpindleOff))
        SetOutputFunction(ofSpindle, false);
    if (Pressed(remembered, ifSpindleSpeedPlus10))
        IncreaseSpindleValue(SpindleStepDivisor);
    if (Pressed(remembered, ifSpindleSpeedMinus10))
        DecreaseSpindleValue(SpindleStepDivisor);
    if (Pressed(remembered, ifCoolingOn))
        SetOutputFunction(ofCooling, true);
    if (Pressed(remembered, ifAdditionalCoolingOn))
        SetOutputFunction(ofAdditionalCooling, true);
    if (Pressed(remembered, ifCoolingOff)) {
        SetOutputFunction(ofCooling, false);
        SetOutputFunction(ofAdditionalCooling, false);
    }
}

}  // namespace

void HandleInputChanges()
{
    TRememberedInputs& remembered = Remembered();
    if (Active(ifEmergencyStop)) {
        EmergencyStop(EmergencyStopText, false);
        SpendPresses(remembered);
        return;
    }
    for (int axis = 0; axis < AxisCount; ++axis)
        ReactToLimits(axis);

    const bool start = Active(ifStart);
    const bool startPressed = start && !remembered.Start;
    remembered.Start = start;
    if (startPressed && HasMainWindow() && !RunActive())
        SendAction(ActionStart);
    if (Active(ifPause))
        PauseRun();
    if (Active(ifSmoothStop))
        StopRunsAndOutputs(SmoothStopText);

    ReactToJogButtons(remembered);
    ReactToSelection(remembered);
    ReactToRocker(remembered);
    ReactToCommands(remembered);
}

void ResetInputReactions()
{
    Remembered() = TRememberedInputs{};
    ResetHomingFlags();
}

void CheckSoftLimits()
{
    TAxisValues position{};
    if (!GetCoordinates(position, csMachine))
        return;
    const TSoftLimits limits = ReadSoftLimits();
    for (int axis = 0; axis < AxisCount; ++axis) {
        const TAxisSoftLimits& limit = limits[size_t(axis)];
        const auto steps = double(position[size_t(axis)]);
        if (limit.NearMin(steps)) {
            if (limit.BeyondMin(steps))
                StopBeyondLimit(axis, -1);
            else
                SlowAxisJog(axis, -1);
        } else if (limit.NearMax(steps)) {
            if (limit.BeyondMax(steps))
                StopBeyondLimit(axis, 1);
            else
                SlowAxisJog(axis, 1);
        }
    }
}
