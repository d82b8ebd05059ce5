#pragma once
// The machine's start and stop, and where the layers are wired together at
// start-up. The lower layers (settings files, interpreter, drivers,
// connection, run stack) know nothing of the layers above them; they call up
// through hook tables and small interfaces, and this is the one place that
// fills them.
//
// StartMachine and StopMachine are the whole life cycle of the machine below
// the windows, each one call: the start brings up the layers, the driver
// registry, the four settings files and the hot keys in their fixed order,
// the stop saves the position and takes everything down in its fixed order.
// A program without a window starts and stops the machine the same way; the
// main window only adds what is its own (the frames, the device connection
// as its settings apply it, the listing).
//
// The machine layer stands in folders by subject, in one order the build
// checks (machine/README.md): workers/ (the worker threads' slot and
// tally), connection/ (the board on the USB: connection, reader, write path,
// motion lead, status poll), io/ (inputs and outputs, homing flags, soft
// limits, coordinate systems), jog/ (the jog record and thread, the
// operator's jog command), run/ (runs and what they do: the run stack, one
// run's parts, macro moves, tool zero) and reactions/ (what the machine's
// events make happen: input reactions, hot keys, the drivers' host, and the
// entries of the lower folders' hooks). Each folder's README.md says what
// each file holds.

#include <functional>
#include <string>
#include <string_view>

#include "machine/io/CoordinateSystems.h"

// Installs the machine I/O layer: the drivers' callback host, the
// interpreter's machine interface, the hooks through which the connection
// and the jog reach what the machine's events make happen
// (machine/reactions/MachineEvents.h) and the settings files' position and
// offset hooks.
void InitMachineIO();

// Creates the jog state, installs the jog's hooks (as InitMachineIO does)
// and the jog engine's limit sides of "cncinitcoord.bin".
void InitManualControl();

// Everything above, in order.
void WireMachineLayers();

// ---- start and end of the machine layer ----------------------------------------

// What the program above lends the start besides the window's entries
// (TMachineWindow, machine/io/CoordinateSystems.h: where action requests go
// and the coordinate panel's answers for the pendants): the parts of the
// desktop session that the machine layer cannot open itself.
// Each may be left empty.
struct TMachineStartHooks
{
    // Opens the session's system-wide hot keys and installs them for the hot
    // keys (SetGlobalHotKeys, machine/reactions/HotKeys.h). Called after the
    // settings files are read (whether "use global hotkeys" is set is known
    // then) and before the hot-key map is built, which registers the bound
    // keys with them. Empty: no global hot keys.
    std::function<void()> OpenGlobalHotKeys;
};

// Brings the machine layer up, in this order:
//   1. the layers wired (WireMachineLayers) and the window's entries
//      installed; then every place where a lower layer calls up is checked
//      (the drivers' host, the interpreter's machine link, the settings
//      files' position and limit-side entries and the window's entries),
//      and only then the connection layer is started. With any of them
//      missing the connection layer does not start, so no board can be
//      opened and nothing moves; the log names what is missing;
//   2. the driver registry (CreateDeviceRegistry);
//   3. "cncsettings.bin", "cncsettport.bin", "cnctools.bin" and
//      "cncinitcoord.bin" loaded (a missing file leaves its records as they
//      are; the jog engine takes its limit sides from the last);
//   4. the global hot keys opened (hooks.OpenGlobalHotKeys);
//   5. the hot-key map built from the settings (BuildHotKeyMap), which
//      binds the global keys.
// The registry, the settings files and the keys come up whether the check
// found everything or not: a window still shows the settings and takes its
// keys. No board is connected here: the
// caller applies the settings next (AutoConnect first), as it does again
// after the settings dialog. True when the connection layer started.
bool StartMachine(TMachineWindow window, const TMachineStartHooks& hooks = {});
// The names of the missing entries of that check, empty when all are there.
std::string MissingMachineLinks();

// Brings the machine layer down, in this order: "cncinitcoord.bin" is saved
// (SaveInitCoord: the board's position while it is still open, the limit
// sides, the work state, the resume point and the offsets); the status poll,
// the jog thread and the tool-length measurement stop; the runs are asked to
// stop (with the message); their end is awaited up to timeoutMs, calling
// servePending between slices (a run's input reaction may wait for a
// window request meanwhile); then the window's entries are taken back, the
// board is closed and the status poll's end is awaited. True when every run
// ended; false (and logged) when one did not, and its program must be left
// in memory. The global hot keys stay with whoever opened them: the caller
// unbinds them (UnbindGlobalHotKeys) before it takes them away.
bool StopMachine(std::string_view message, int timeoutMs, const std::function<void()>& servePending);
