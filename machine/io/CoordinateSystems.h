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

// ---- motor channels ---------------------------------------------------------------

// The motor channel that carries the axis (0..5).
int AxisMotorChannel(int axis);
// Axis order to channel order: the one place of that rule, for positions
// (int32 steps; the default when the argument is a braced list) and for the
// step counts of a motion tick (int16), both instantiated in
// CoordinateSystems.cpp. Channel order to axis order is ChannelsToAxes of the
// interpreter's machine interface (gcode/MachineQueries.h).
template <class TValue = int32_t>
std::array<TValue, AxisCount> AxesToChannels(const std::array<TValue, AxisCount>& axes);
extern template std::array<int32_t, AxisCount> AxesToChannels(const std::array<int32_t, AxisCount>&);
extern template std::array<int16_t, AxisCount> AxesToChannels(const std::array<int16_t, AxisCount>&);
// The same with a channel map read once (ReadMotorChannels) for many
// conversions, such as the ticks of one packet.
template <class TValue>
std::array<TValue, AxisCount> AxesToChannels(const std::array<TValue, AxisCount>& axes, const TMotorChannels& map)
{
    std::array<TValue, AxisCount> channels = axes;
    for (int axis = 0; axis < AxisCount; ++axis)
        if (map.Remapped[size_t(axis)])
            channels[size_t(map.Channel[size_t(axis)])] = axes[size_t(axis)];
    return channels;
}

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

// Sets one axis (0..5) of the system the main coordinate panel shows to 0.
// Does nothing while a run is active.
void ZeroAxisCoordinate(int axis);

// Divides one axis' system-0 coordinate by divisor, truncating towards zero,
// and logs "Divide axis <letter> by <divisor>". Does nothing while a run is
// active, for an axis above 5, a divisor of 0 or while no position is known.
void DivideAxisCoordinate(int axis, int divisor);

// Moves one axis to 0 with a rapid move: a macro run "GOTO ZERO AXIS <letter>"
// of the line "G00<letter>0". Refused (false) while a run is active or the
// tool-length measurement runs, for an axis outside 0..5, and when no
// program runner is installed (logged as an error).
bool GotoAxisZero(int axis);

// What the main coordinate panel shows, X..C, in its system and unit; for
// pendant displays. The values stay untouched when the panel has none.
bool GetMainPanelCoords(std::array<double, AxisCount>& coords);
