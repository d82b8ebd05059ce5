#pragma once
// Coordinate systems and positions of the machine I/O layer.
//
// The board counts motor steps per motor channel. Ten coordinate systems are
// laid over those counters: system 0 ("work") is the counters themselves,
// every other system s is the counters plus row s - 1 of CoordinateOffsets.
// A row holds, per channel, the value of its system minus the counter at the
// moment the system was set, so setting a system never moves the machine.
// Setting system 0 loads new counters into the board and shifts every row by
// the opposite amount, so that the nine other systems keep their positions.
//
// Motor channels: axis i is carried by channel m(i), the row's motor channel
// when its remap flag is 1, else i. Everything the operator sees is in axis
// order; the driver's positions, SavedDevicePosition and CoordinateOffsets
// are in channel order. Channel to axis order: axis i takes channel m(i).
// Axis to channel order: start from the axis values (channel j = axis j),
// then each remapped axis, X..C in turn, writes its value into channel m(i),
// a later axis overwriting an earlier one.
//
// All positions are int32 motor steps; sums and differences wrap at 32 bits
// as the board's counters do.
//
// Threads: these functions run on the GUI thread (panel, settings), the
// reader thread (handwheel keys, soft limits), the runner and tool-zero
// threads (probing, tool change) and the jog thread. CoordinateOffsets is
// read and written only under the coordinate-offsets lock, so no thread sees
// a row half-written; the lock is held across driver operations, never
// taken under a driver's lock (see the lock table in platform/Sync.h).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "config/Settings.h"
#include "gcode/MachineQueries.h"
#include "platform/Sync.h"
#include "machine/connection/MotorChannels.h"

// ---- coordinate systems ---------------------------------------------------------

enum TCoordSystem : int32_t
{
    csWork = 0,  // the controller's counters
    csMachine = 1,
    csG55 = 2,
    csG56 = 3,
    csG57 = 4,
    csG58 = 5,
    csG59 = 6,
    csG59_1 = 7,
    csG59_2 = 8,
    csG59_3 = 9,
};

constexpr int CoordSystemCount = 10;

inline constexpr std::array<std::string_view, CoordSystemCount> CoordSystemNames = {
    "work",       "machine",    "offset-G55",   "offset-G56",   "offset-G57",
    "offset-G58", "offset-G59", "offset-G59.1", "offset-G59.2", "offset-G59.3"};

// Six values in axis order (X..C).
using TAxisValues = std::array<int32_t, AxisCount>;

// ---- what the main window lends the machine layer --------------------------------

// The main window is built on the machine layer; StartMachine installs its
// entries and StopMachine takes the action requests back. An entry left
// empty answers as if the window were not there: the "work" system, no
// panel values, no action handled.
struct TMachineWindow
{
    // Hands the main window an action code (start, tool zero, ...) and waits
    // until it has been handled (a direct call on the GUI thread). False
    // when the main window does not exist.
    std::function<bool(int code)> SendCncAction;
    // Hands the main window an action code and returns at once: the window
    // runs it when it gets to it and reports its outcome itself (in the
    // log). The reader thread's requests go this way, so that no reaction
    // to the machine's inputs ever waits for a busy window. False when the
    // main window does not exist; while it is not installed, SendCncAction
    // stands in for it.
    std::function<bool(int code)> PostCncAction;
    // TFrameCoords::GetCoordSystem: the system the main coordinate panel shows.
    std::function<int()> GetPanelCoordSystem;
    // TFrameCoords::GetDisplayCoords: what the panel shows, X..C, in its system and unit.
    std::function<bool(std::array<double, AxisCount>& coords)> GetPanelDisplayCoords;
};

TMachineWindow GetMachineWindow();
void SetMachineWindow(TMachineWindow window);

// ---- positions ----------------------------------------------------------------------

// The lock that guards CoordinateOffsets; see the lock table in platform/Sync.h.
TLock& CoordinateOffsetsLock();

// A consistent copy of CoordinateOffsets (all nine rows and the reserved
// bytes), taken under its lock; SaveInitCoord writes this copy.
void ReadCoordinateOffsets(TCoordinateOffsets& offsets);

// The position in the system (0..9), axis order. The result is the driver's
// GetPosition result: false before the first status report (the values are
// then not meaningful) and for a system outside 0..9 (values zero).
bool GetCoordinates(TAxisValues& values, int system);

// Makes the axis values the current position in the system (0..9). For
// systems 1..9 only that system's offsets change (nothing happens while no
// position is known); for system 0 the board's counters are set, and the
// offsets of every other system shift so that their positions stay.
// True when the change took: the board (or its driver) accepted the
// counters for system 0, a position was known for the others.
bool SetCoordinates(const TAxisValues& values, int system);
bool SetCoordinates(int32_t x, int32_t y, int32_t z, int32_t a, int32_t b, int32_t c, int system);

// The system's offset in axis order; zeros for system 0. False only for a
// system outside 0..9.
bool GetCoordinateOffset(TAxisValues& values, int system);

// Stores the driver's position (six zeros when none is known) into
// SavedDevicePosition, in channel order. Run by SaveInitCoord first and by
// the settings dialog before it applies new settings.
void SaveDevicePosition();

// What the main coordinate panel shows, X..C, in its system and unit; for
// pendant displays. The values stay untouched when the panel has none.
bool GetMainPanelCoords(std::array<double, AxisCount>& coords);
