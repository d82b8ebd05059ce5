#pragma once
// The interpreter's only window on the machine. Loading, walking and
// estimating a program ask for the controller position, the coordinate
// offsets, the spindle's state, the current driver's tick figures and the
// lead a run keeps through this interface, so that the interpreter builds
// and runs with no machine layer behind it.
//
// Machine control installs its implementation once (SetInterpreterMachine);
// until then, and in tests that install nothing, the default answers as a
// program without a controller sees the world: no controller position (so a
// program starts from SavedDevicePosition), the offsets stored in
// CoordinateOffsets, a spindle at rest (value 0, neither direction output
// on), the neutral tick figures of the do-nothing driver (1 tick per packet,
// 254 steps per tick, 1.0 ms per packet) and the longest lead a run keeps
// (200 ms).

#include <array>
#include <cstdint>

#include "config/Settings.h"

// The ceiling of the lead a sending thread keeps ahead of the board, µs
// (machine/connection/MotionLead.h): no board ever holds more queued motion.
// Without a machine installed, the run's lead the estimate asks for
// (GetRunLeadUs) is this ceiling.
constexpr int32_t MaxMotionLeadUs = 200000;

class TInterpreterMachine
{
public:
    virtual ~TInterpreterMachine() = default;

    // Position in coordinate system 0..9, axis order, motor steps. False (and
    // zeros) while no status report has arrived.
    virtual bool GetCoordinates(TDevicePosition& steps, int system);
    // Offset of a coordinate system, axis order, motor steps; zeros for system 0.
    virtual bool GetCoordinateOffset(TDevicePosition& steps, int system);
    // Spindle value 0..50000 (0 to the spindle's maximum rpm).
    virtual int GetSpindleValue();
    // The spindle's direction as its outputs stand: 1 while the clockwise
    // output is on, -1 while the counter-clockwise one is, 0 when neither is
    // (or neither is assigned). A run reverses through rest by this.
    virtual int GetSpindleDirection();
    virtual int GetDeviceTicksPerPacket();
    virtual int GetDeviceMaxStepsPerTick();
    // Milliseconds per motion packet, and that rounded up to whole ms.
    virtual double GetDevicePacketPeriod();
    virtual int GetDevicePacketPeriodCeil();
    // The lead a run started now keeps ahead of the board, µs (it dwells
    // this much beyond a G4's time).
    virtual int32_t GetRunLeadUs();
};

// The installed machine, or the default one; never null.
TInterpreterMachine& GetInterpreterMachine();

// Installs the machine the interpreter asks (not owned; it must outlive every
// use). Null restores the default.
void SetInterpreterMachine(TInterpreterMachine* machine);

// Motor-channel order (SavedDevicePosition, CoordinateOffsets) to axis
// order: axis i takes the value of the channel that carries it (its remap
// channel in AxisSettings when remapping is on, else channel i).
TDevicePosition ChannelsToAxes(const TDevicePosition& channels);

// Each axis' channel by that rule and whether its remapping is on, read
// under the settings lock: the reader, jog and run threads convert positions
// while the settings dialog may publish new rows.
struct TMotorChannels
{
    std::array<int, AxisCount> Channel{};
    std::array<bool, AxisCount> Remapped{};
};
TMotorChannels ReadMotorChannels();
