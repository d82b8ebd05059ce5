#pragma once
// Where the layers are wired together at start-up. The lower layers (settings
// files, interpreter, drivers, connection, run stack) know nothing of the
// layers above them; they call up through hook tables and small interfaces,
// and this is the one place that fills them.
//
// The machine layer stands in folders by subject: connection/ (the board on
// the USB: connection, reader, write path, status poll), run/ (runs and
// what they do: the run stack, one run's parts, the lead, macro moves, tool
// zero), jog/ (the jog record and thread, hot keys, the operator's jog
// command) and io/ (inputs and outputs, the input reactions, soft limits,
// coordinate systems). machine/README.md and each folder's README.md say
// what each file holds.

#include <functional>
#include <string>
#include <string_view>

#include "machine/io/CoordinateSystems.h"

// Installs the machine I/O layer: the drivers' callback host, the
// interpreter's machine interface and the settings files' position and
// offset hooks.
void InitMachineIO();

// Creates the jog state and installs the jog engine's limit sides of
// "cncinitcoord.bin".
void InitManualControl();

// Everything above, in order.
void WireMachineLayers();

// ---- start and end of the machine layer ----------------------------------------

// What the main window lends the machine layer (TMachineWindow, in
// machine/io/CoordinateSystems.h): where action requests go and the coordinate
// panel's answers for the pendants.

// Brings the machine layer up, in this order: the layers wired
// (WireMachineLayers), the window's entries installed, then every place
// where a lower layer calls up checked (the drivers' host, the
// interpreter's machine link, the settings files' position and limit-side
// entries and the window's entries), and only then the
// connection layer started. With any of them missing the connection layer
// does not start, so no board can be opened and nothing moves; the log
// names what is missing and the answer is false.
bool StartMachine(TMachineWindow window);
// The names of the missing entries of that check, empty when all are there.
std::string MissingMachineLinks();

// Brings the machine layer down, in this order: the status poll, the jog
// thread and the tool-length measurement stop, the runs are asked to stop
// (with the message); their end is awaited up to timeoutMs, calling
// servePending between slices (a run's input reaction may wait for a
// window request meanwhile); then the window's entries are taken back, the
// board is closed and the status poll's end is awaited. True when every run
// ended; false (and logged) when one did not, and its program must be left
// in memory.
bool StopMachine(std::string_view message, int timeoutMs, const std::function<void()>& servePending);
