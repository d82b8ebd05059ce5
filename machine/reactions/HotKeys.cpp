// Hot keys: the map, the press bookkeeping and the 71 actions.

#include "machine/reactions/HotKeys.h"

#include <algorithm>
#include <vector>

#include "machine/io/CoordinateSystems.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"
#include "machine/jog/OperatorCommands.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"
#include "platform/Clock.h"

const std::array<TDefaultHotKey, 17> DefaultHotKeys = {{
    {192, 0, ifEmergencyStop},  // OEM_3 (` ~)
    // Not every keyboard layout has the backquote key; every keyboard has Pause/Break.
    {19, 0, ifEmergencyStop},  // PAUSE
    {27, 0, ifSmoothStop},  // ESCAPE
    {82, HotKeyAlt, ifStart},  // Alt+R
    {39, 0, ifJogXPlus},  // RIGHT
    {37, 0, ifJogXMinus},  // LEFT
    {38, 0, ifJogYPlus},  // UP
    {40, 0, ifJogYMinus},  // DOWN
    {33, 0, ifJogZPlus},  // PRIOR (Page Up)
    {34, 0, ifJogZMinus},  // NEXT (Page Down)
    {35, 0, ifJogAPlus},  // END
    {45, 0, ifJogAMinus},  // INSERT
    {221, 0, ifJogSpeedPlus100},  // OEM_6 (] })
    {219, 0, ifJogSpeedMinus100},  // OEM_4 ([ {)
    {116, 0, ifSpindleOnOff},  // F5
    {107, 0, ifSpindleSpeedPlus10},  // ADD (keypad +)
    {109, 0, ifSpindleSpeedMinus10},  // SUBTRACT (keypad -)
}};

namespace {
constexpr int ActionCount = ifNone;  // input functions 0..70
constexpr int JogSpeedStep = 100;  // mm/min per press
constexpr int SpindleStepDivisor = 10;

struct THotKeyAction
{
    int64_t PressTime = 0;  // clock ticks of the latest key-down
    int64_t PressCount = 0;  // key-downs since the press began; 0 = not pressed
    int Key = 0;  // the key that started the press
};

struct THotKeyState
{
    THotKeyMap Map = EmptyMap();
    std::array<THotKeyAction, ActionCount> Actions{};
    int Suspended = 0;
    IGlobalHotKeys* Global = nullptr;
    // The ids registered with Global now, in the order they were registered.
    // Kept apart from the setting and the map: either may have changed since
    // the keys were registered, and what was registered must still be let go.
    std::vector<int> GlobalIds;

    static THotKeyMap EmptyMap()
    {
        THotKeyMap map{};
        for (auto& row : map)
            row.fill(static_cast<int16_t>(ifNone));
        return map;
    }
};

THotKeyState& State()
{
    static THotKeyState state;
    return state;
}

void SendCncAction(int code)
{
    const TMachineWindow window = GetMachineWindow();
    if (window.SendCncAction)
        window.SendCncAction(code);
}

bool ToolZeroRunning() { return IsToolZeroRunning(); }

// Jog actions 27..38: pairs of plus (odd id) and minus (even id) for X..C.
void JogAction(int function, bool pressed)
{
    const int axis = (function - ifJogXPlus) / 2;
    const bool plus = (function - ifJogXPlus) % 2 == 0;
    if (pressed) {
        OperatorJogAxis(axis, plus ? 1 : -1, false);
        return;
    }
    // Releasing one direction while the other is held keeps the axis moving.
    const int partner = plus ? function + 1 : function - 1;
    if (State().Actions[static_cast<size_t>(partner)].PressCount == 0)
        OperatorJogAxis(axis, 0, false);
}

void SpeedMultiplierAction(int function)
{
    SendCncAction(function);
    SetJogMode(function - ifSpeedX1 + 1);
}

// The action of an input function, on its press (pressed) or release.
void RunAction(int function, bool pressed)
{
    if (function >= ifJogXPlus && function <= ifJogCMinus) {
        JogAction(function, pressed);
        return;
    }
    if (function >= ifSpeedX1 && function <= ifSpeedX100) {
        SpeedMultiplierAction(function);
        return;
    }
    if (!pressed)
        return;

    switch (function) {
    case ifEmergencyStop: EmergencyStop("Emergency stop button pressed.", true); break;
    case ifSmoothStop: StopRunsAndOutputs("Stop button pressed."); break;
    case ifPause: PauseRun(); break;
    case ifStart:
        if (!IsRunning())
            SendCncAction(ifStart);
        break;
    case ifJogSpeedPlus100: IncreaseJogSpeed(JogSpeedStep); break;
    case ifJogSpeedMinus100: DecreaseJogSpeed(JogSpeedStep); break;
    case ifStartToolZero:
        if (!IsRunning() && !ToolZeroRunning())
            SendCncAction(ifStartToolZero);
        break;
    case ifStopToolZero: StopToolZero(); break;
    // The spindle and coolant keys do what the spindle frame's buttons do,
    // with the same refusals: during an emergency stop no key switches an
    // output on (switching off stays possible).
    case ifSpindleOn: SwitchSpindle(true); break;
    case ifSpindleOff: SwitchSpindle(false); break;
    // "Spindle CW" and "Spindle CCW" switch the two direction outputs, one on
    // and the other off, as switching the spindle on does.
    case ifSpindleCW:
        if (SpindleControlRefused())
            break;
        SetOutputFunction(ofSpindleCCW, false);
        SetOutputFunction(ofSpindleCW, true);
        break;
    case ifSpindleCCW:
        if (SpindleControlRefused())
            break;
        SetOutputFunction(ofSpindleCW, false);
        SetOutputFunction(ofSpindleCCW, true);
        break;
    case ifSpindleSpeedPlus10:
        if (!SpindleControlRefused())
            IncreaseSpindleValue(SpindleStepDivisor);
        break;
    case ifSpindleSpeedMinus10:
        if (!SpindleControlRefused())
            DecreaseSpindleValue(SpindleStepDivisor);
        break;
    case ifCoolingOn: SwitchCooling(true); break;
    case ifAdditionalCoolingOn:
        if (!CoolingControlRefused())
            SetOutputFunction(ofAdditionalCooling, true);
        break;
    case ifCoolingOff:
        // As the cooling-off input does: both coolant outputs.
        SwitchCooling(false);
        SetOutputFunction(ofAdditionalCooling, false);
        break;
    case ifSpindleOnOff: ToggleSpindle(); break;
    default: break;  // limits, homes, probes, encoder pins, axis selection: no key action
    }
}

// Ends the press of an action and runs its release.
void Release(int function)
{
    THotKeyAction& action = State().Actions[static_cast<size_t>(function)];
    action.PressCount = 0;
    action.Key = 0;
    RunAction(function, false);
}

void ReleaseAll()
{
    for (int function = 0; function < ActionCount; ++function)
        if (State().Actions[static_cast<size_t>(function)].PressCount > 0)
            Release(function);
}

bool UseGlobalKeys() { return HotKeySettings.UseGlobalHotKeys != 0; }

// Lets go of every global key registered, whatever the setting says now.
void UnregisterGlobalKeys(THotKeyState& state)
{
    std::vector<int> ids;
    ids.swap(state.GlobalIds);
    if (state.Global == nullptr)
        return;
    std::vector<int> done;
    for (const int id : ids)
        if (std::find(done.begin(), done.end(), id) == done.end()) {
            state.Global->Unregister(id);  // every key of the id at once
            done.push_back(id);
        }
}
}  // namespace

const THotKeyMap& HotKeyMap() { return State().Map; }

bool DispatchHotKey(int key, int modifiers, bool pressed, bool firstPress)
{
    THotKeyState& state = State();
    if (key < 0 || key >= HotKeyCodeCount || modifiers < 0 || modifiers >= HotKeyModifierCount)
        return false;
    const auto& row = state.Map[static_cast<size_t>(key)];

    if (pressed) {
        const int function = row[static_cast<size_t>(modifiers)];
        if (function < 0 || function >= ActionCount)
            return false;
        // While suspended only the emergency stop acts: a window that takes
        // the keyboard must not take the way to stop the machine.
        if (state.Suspended > 0 && function != ifEmergencyStop)
            return false;
        THotKeyAction& action = state.Actions[static_cast<size_t>(function)];
        action.PressTime = GetClock().Now();
        const int64_t before = action.PressCount++;
        if (firstPress && before == 0) {
            action.Key = key;
            RunAction(function, true);
        }
        return true;
    }

    // Suspending released every press, so a press counted now is one the
    // suspension let through (the emergency stop): its key-up ends it.
    bool released = false;
    for (const int16_t function : row) {
        if (function < 0 || function >= ActionCount)
            continue;
        if (state.Actions[static_cast<size_t>(function)].PressCount > 0) {
            Release(function);
            released = true;
        }
    }
    return released;
}

void ReleaseAllHotKeys() { ReleaseAll(); }

void BuildHotKeyMap()
{
    THotKeyState& state = State();
    state.Map = THotKeyState::EmptyMap();
    if (HotKeySettings.UseDefaultKeys != 0)
        for (const TDefaultHotKey& binding : DefaultHotKeys)
            state.Map[binding.Key][binding.Modifiers] = binding.Function;
    // In id order, so a cell bound twice keeps the higher id.
    for (int function = 0; function < ActionCount; ++function) {
        const TInputPortDef& def = InputPortDefs[static_cast<size_t>(function)];
        if (def.HotKeyOn == 0 || def.HotKeyCode < 1 || def.HotKeyCode >= HotKeyCodeCount ||
            def.HotKeyModifiers >= HotKeyModifierCount)
            continue;
        state.Map[def.HotKeyCode][def.HotKeyModifiers] = static_cast<int16_t>(function);
    }
    BindGlobalHotKeys();
}

void SetGlobalHotKeys(IGlobalHotKeys* keys)
{
    THotKeyState& state = State();
    if (keys == state.Global)
        return;
    // The one taken away may be gone already: its keys are forgotten.
    state.GlobalIds.clear();
    state.Global = keys;
}

void BindGlobalHotKeys()
{
    THotKeyState& state = State();
    // The keys of an earlier map, or of a setting since turned off, go first.
    UnregisterGlobalKeys(state);
    // While suspended the keys stay off the desktop; the last EnableHotKeys(true) binds them.
    if (!UseGlobalKeys() || state.Global == nullptr || state.Suspended > 0)
        return;
    for (int key = 0; key < HotKeyCodeCount; ++key)
        for (int modifiers = 0; modifiers < HotKeyModifierCount; ++modifiers) {
            const int function = state.Map[static_cast<size_t>(key)][static_cast<size_t>(modifiers)];
            // A refused key stays local.
            if (function >= 0 && function < ActionCount && state.Global->Register(function, key, modifiers))
                state.GlobalIds.push_back(function);
        }
}

void UnbindGlobalHotKeys() { UnregisterGlobalKeys(State()); }

void PollHotKeyRelease()
{
    THotKeyState& state = State();
    if (!UseGlobalKeys() || state.Global == nullptr)
        return;
    for (int function = 0; function < ActionCount; ++function) {
        const THotKeyAction& action = state.Actions[static_cast<size_t>(function)];
        if (action.PressCount > 0 && !state.Global->IsKeyDown(action.Key))
            Release(function);
    }
}

void EnableHotKeys(bool enable)
{
    THotKeyState& state = State();
    if (state.Suspended == 0 && !enable) {
        UnbindGlobalHotKeys();
        ReleaseAll();
    }
    const bool wasSuspended = state.Suspended > 0;
    state.Suspended += enable ? -1 : 1;
    if (state.Suspended < 0)
        state.Suspended = 0;
    // The last window closed: the global keys act again at once, not only
    // after the next settings change.
    if (enable && wasSuspended && state.Suspended == 0)
        BindGlobalHotKeys();
}

bool HotKeysSuspended() { return State().Suspended > 0; }

int64_t HotKeyPressCount(int inputFunction)
{
    if (inputFunction < 0 || inputFunction >= ActionCount)
        return 0;
    return State().Actions[static_cast<size_t>(inputFunction)].PressCount;
}

void ResetHotKeyState()
{
    THotKeyState& state = State();
    state.Actions = {};
    state.Suspended = 0;
}
