#pragma once
// Hot keys: the input functions (Settings.h, TInputFunction) that are
// commands double as keyboard actions. A key with any combination of Shift,
// Ctrl and Alt is bound to an input function, by the settings (per input
// function) or by the 17 default keys.
//
// Keys are Windows virtual-key codes (the settings files store those);
// platform/qt/VirtualKeys.h turns Qt's keys into them. Modifier index 0..7:
// bit 0 Shift, bit 1 Ctrl, bit 2 Alt.
//
// The map: HotKeyMap[key][modifiers] holds the bound input function id, or
// ifNone (71). A press is counted per action from the first key-down of its
// key until its key-up: auto-repeated key-downs only count, so a held jog key
// gives one jog command and its release one stop. A key-up ends the press
// whatever modifiers are held by then.
//
// Suspension: windows that take the keyboard for themselves (the editor, the
// converters, the settings dialog) suspend hot keys while they are open
// (EnableHotKeys). Only the emergency stop stays live while suspended, and
// only as a key of this program: the global keys are off the desktop until
// the last of those windows closes (the settings dialog's Save closes it, so
// the global keys it has just set take effect then).
//
// Threads: everything here runs on the GUI thread. The actions call into the
// run, jog, output and spindle operations, which take their own locks.

#include <array>
#include <cstdint>

#include "config/Settings.h"

constexpr int HotKeyCodeCount = 255;  // virtual-key codes 0..254 can be bound
constexpr int HotKeyModifierCount = 8;  // modifier index 0..7

constexpr int HotKeyShift = 1;
constexpr int HotKeyCtrl = 2;
constexpr int HotKeyAlt = 4;

using THotKeyMap = std::array<std::array<int16_t, HotKeyModifierCount>, HotKeyCodeCount>;

struct TDefaultHotKey
{
    uint8_t Key;  // virtual-key code
    uint8_t Modifiers;  // modifier index
    int16_t Function;  // input function id
};

// The built-in bindings, used when the hot-key settings' "use default keys" is set.
// The emergency stop has two keys: backquote and Pause/Break.
extern const std::array<TDefaultHotKey, 17> DefaultHotKeys;

// The map as BuildHotKeyMap left it (GUI thread).
const THotKeyMap& HotKeyMap();

// One key message. pressed: key-down; firstPress: not an auto-repeat.
// True when the key belongs to a hot key (the key message then goes no
// further).
bool DispatchHotKey(int key, int modifiers, bool pressed, bool firstPress);

// Releases every pressed action (the application lost the focus).
void ReleaseAllHotKeys();

// Rebuilds the map from the settings and binds the global keys anew
// (BindGlobalHotKeys).
void BuildHotKeyMap();

// Global hot keys: keys that act while another program has the focus. Where
// the display system offers them, the main window installs an implementation
// while the machine starts (TMachineStartHooks::OpenGlobalHotKeys, in
// machine/LayerWiring.h); without one (the default) nothing is registered.
class IGlobalHotKeys
{
public:
    virtual ~IGlobalHotKeys() = default;
    // Registers key + modifier index under the id; false when refused.
    virtual bool Register(int id, int key, int modifiers) = 0;
    virtual void Unregister(int id) = 0;
    // Whether the key is down now (global keys deliver no key-up).
    virtual bool IsKeyDown(int key) = 0;
};
// Installs the implementation (not owned; nullptr: none). The keys
// registered with the one it replaces are forgotten, not unregistered (it
// may be gone): whoever takes an implementation away unbinds first
// (UnbindGlobalHotKeys), as the main window does.
void SetGlobalHotKeys(IGlobalHotKeys* keys);

// BindGlobalHotKeys first unregisters whatever is registered, then, with "use
// global hot keys" set and the hot keys not suspended, registers every bound
// cell (the id is the input function's). So a settings change takes effect
// when it is built: ticking the option registers the keys, unticking it
// lets them go, a new binding replaces the old. UnbindGlobalHotKeys
// unregisters whatever is registered, whatever the setting says by now; it
// also runs when the main window is destroyed.
void BindGlobalHotKeys();
void UnbindGlobalHotKeys();

// The status timer's call: with global keys, releases actions whose key is up.
void PollHotKeyRelease();

// Suspension nesting: false before a window opens, true after it closes.
void EnableHotKeys(bool enable);
bool HotKeysSuspended();

// The press count of an action (0: not pressed); tests and diagnostics.
int64_t HotKeyPressCount(int inputFunction);

// Forgets every press and the suspension (tests).
void ResetHotKeyState();
