/*
 * Supplies the interpreter's default machine, which answers while none is installed, along with
 * the switch that installs another and a channel-to-axis converter. GetInterpreterMachine loads
 * the installed pointer with acquire ordering, pairing with the release store in
 * SetInterpreterMachine, and falls back to a static default object when it is null.
 */
#include "gcode/MachineQueries.h"

#include <atomic>

namespace {
// The do-nothing driver's figures, used while no machine is installed.
constexpr int NeutralTicksPerPacket = 1;
constexpr int NeutralMaxStepsPerTick = 254;
constexpr double NeutralPacketPeriodMs = 1.0;
constexpr int NeutralPacketPeriodCeilMs = 1;
// The longest lead any run keeps, µs.
constexpr int32_t NeutralRunLeadUs = MaxMotionLeadUs;

TInterpreterMachine DefaultMachine;
std::atomic<TInterpreterMachine*> InstalledMachine{nullptr};
}  // namespace

bool TInterpreterMachine::GetCoordinates(TDevicePosition& steps, int system)
{
    // False with zeroed steps tells callers there is no controller position.
    steps.fill(0);
    return false;
}

bool TInterpreterMachine::GetCoordinateOffset(TDevicePosition& steps, int system)
{
    steps.fill(0);
    // Outside 1..CoordinateSystemRows, system 0 included, the result is zeros yet still true.
    if (system < 1 || system > CoordinateSystemRows)
        return true;
    // CoordinateOffsets rows are kept in motor-channel order, so they are gathered by channel
    // first.
    TDevicePosition channels{};
    for (int channel = 0; channel < AxisCount; ++channel)
        channels[channel] = CoordinateOffsets.Offset[system - 1][channel];
    steps = ChannelsToAxes(channels);
    return true;
}

int TInterpreterMachine::GetSpindleValue() { return 0; }

int TInterpreterMachine::GetSpindleDirection() { return 0; }

int TInterpreterMachine::GetDeviceTicksPerPacket() { return NeutralTicksPerPacket; }

int TInterpreterMachine::GetDeviceMaxStepsPerTick() { return NeutralMaxStepsPerTick; }

double TInterpreterMachine::GetDevicePacketPeriod() { return NeutralPacketPeriodMs; }

int TInterpreterMachine::GetDevicePacketPeriodCeil() { return NeutralPacketPeriodCeilMs; }

int32_t TInterpreterMachine::GetRunLeadUs() { return NeutralRunLeadUs; }

TInterpreterMachine& GetInterpreterMachine()
{
    TInterpreterMachine* machine = InstalledMachine.load(std::memory_order_acquire);
    return machine != nullptr ? *machine : DefaultMachine;
}

void SetInterpreterMachine(TInterpreterMachine* machine) { InstalledMachine.store(machine, std::memory_order_release); }

TDevicePosition ChannelsToAxes(const TDevicePosition& channels)
{
    // The map is read once, so every axis uses the same snapshot of remap settings.
    const TMotorChannels map = ReadMotorChannels();
    TDevicePosition axes{};
    for (int axis = 0; axis < AxisCount; ++axis)
        axes[axis] = channels[map.Channel[axis]];
    return axes;
}
