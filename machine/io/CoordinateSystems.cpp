// Coordinate systems over the controller's counters (see CoordinateSystems.h).

#include "platform/HookTable.h"
#include "machine/io/CoordinateSystems.h"

#include <mutex>

#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/connection/HidConnection.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"
#include "platform/MessageLog.h"

namespace {

THookTable<TMachineWindow>& Window()
{
    static THookTable<TMachineWindow>& window = *new THookTable<TMachineWindow>;  // never destroyed
    return window;
}

int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrappingSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

bool IsValidSystem(int system) { return system >= 0 && system < CoordSystemCount; }

// The driver's counters in channel order; zeros when no position is known.
bool ReadCounters(TMotorPosition& counters) { return CurrentHidDriver()->GetPosition(counters); }

}  // namespace

TMachineWindow GetMachineWindow() { return Window().Get(); }

void SetMachineWindow(TMachineWindow window) { Window().Set(std::move(window)); }

int AxisMotorChannel(int axis) { return ReadMotorChannels().Channel[size_t(axis)]; }

template <class TValue>
std::array<TValue, AxisCount> AxesToChannels(const std::array<TValue, AxisCount>& axes)
{
    return AxesToChannels(axes, ReadMotorChannels());
}

template std::array<int32_t, AxisCount> AxesToChannels(const std::array<int32_t, AxisCount>&);
template std::array<int16_t, AxisCount> AxesToChannels(const std::array<int16_t, AxisCount>&);

TLock& CoordinateOffsetsLock()
{
    static TLock& lock = *new TLock;  // never destroyed: the reader thread takes it
    return lock;
}

void ReadCoordinateOffsets(TCoordinateOffsets& offsets)
{
    TLockGuard lock(CoordinateOffsetsLock());
    offsets = CoordinateOffsets;
}

bool GetCoordinates(TAxisValues& values, int system)
{
    TMotorPosition counters;
    const bool known = ReadCounters(counters);
    if (!IsValidSystem(system)) {
        values.fill(0);
        return false;
    }
    if (system >= 1) {
        TLockGuard lock(CoordinateOffsetsLock());
        for (int channel = 0; channel < AxisCount; ++channel)
            counters[size_t(channel)] =
                WrappingAdd(counters[size_t(channel)], CoordinateOffsets.Offset[system - 1][channel]);
    }
    values = ChannelsToAxes(counters);
    return known;
}

bool SetCoordinates(const TAxisValues& values, int system)
{
    if (!IsValidSystem(system))
        return false;
    const TDevicePosition wanted = AxesToChannels(values);
    TBaseDevice* driver = CurrentHidDriver();

    // Held from reading the counters to sending the new ones, so that two
    // threads setting coordinates never shift the offsets from one reading.
    TLockGuard lock(CoordinateOffsetsLock());
    TMotorPosition counters;
    const bool known = driver->GetPosition(counters);
    if (known) {
        if (system >= 1) {
            for (int channel = 0; channel < AxisCount; ++channel)
                CoordinateOffsets.Offset[system - 1][channel] =
                    WrappingSub(wanted[size_t(channel)], counters[size_t(channel)]);
            return true;
        }
        for (int row = 0; row < CoordinateSystemRows; ++row)
            for (int channel = 0; channel < AxisCount; ++channel)
                CoordinateOffsets.Offset[row][channel] =
                    WrappingAdd(CoordinateOffsets.Offset[row][channel],
                                WrappingSub(counters[size_t(channel)], wanted[size_t(channel)]));
    }
    if (system == csWork)
        return driver->SetPosition(wanted);
    return known;
}

bool SetCoordinates(int32_t x, int32_t y, int32_t z, int32_t a, int32_t b, int32_t c, int system)
{
    return SetCoordinates(TAxisValues{x, y, z, a, b, c}, system);
}

bool GetCoordinateOffset(TAxisValues& values, int system)
{
    values.fill(0);
    if (!IsValidSystem(system))
        return false;
    if (system == csWork)
        return true;
    TDevicePosition channels;
    {
        TLockGuard lock(CoordinateOffsetsLock());
        for (int channel = 0; channel < AxisCount; ++channel)
            channels[size_t(channel)] = CoordinateOffsets.Offset[system - 1][channel];
    }
    values = ChannelsToAxes(channels);
    return true;
}

void SaveDevicePosition()
{
    // Without a status report there is no position to save: zeros would
    // shift every work offset at the next connection. The saved one stays.
    TMotorPosition counters;
    if (ReadCounters(counters))
        SavedDevicePosition = counters;
}

void ZeroAxisCoordinate(int axis)
{
    if (axis < 0 || axis >= AxisCount || IsRunning())
        return;
    const TMachineWindow window = GetMachineWindow();
    const int system = window.GetPanelCoordSystem ? window.GetPanelCoordSystem() : int(csWork);
    TAxisValues values;
    GetCoordinates(values, system);
    values[size_t(axis)] = 0;
    SetCoordinates(values, system);
}

void DivideAxisCoordinate(int axis, int divisor)
{
    if (axis < 0 || axis >= AxisCount || divisor == 0 || IsRunning())
        return;
    TMotorPosition counters;
    if (!ReadCounters(counters))
        return;
    TAxisValues values = ChannelsToAxes(counters);
    // INT32_MIN / -1 does not fit: the quotient wraps as the counters do.
    const int64_t quotient = int64_t(values[size_t(axis)]) / divisor;
    values[size_t(axis)] = int32_t(uint32_t(uint64_t(quotient)));
    SetCoordinates(values, csWork);
    std::string text = "Divide axis ";
    text += AxisLetters[size_t(axis)];
    text += " by ";
    text += std::to_string(divisor);
    AddLogMessage(text, lkInformation, false);
}

bool GotoAxisZero(int axis)
{
    if (axis < 0 || axis >= AxisCount)
        return false;
    const char letter = AxisLetters[size_t(axis)];
    if (IsRunning() || IsToolZeroRunning())
        return false;
    std::string title = "GOTO ZERO AXIS ";
    title += letter;
    std::string line = "G00";
    line += letter;
    line += '0';
    return RunMacroProgram({line}, title);
}

bool GetMainPanelCoords(std::array<double, AxisCount>& coords)
{
    const TMachineWindow window = GetMachineWindow();
    if (window.GetPanelDisplayCoords) {
        std::array<double, AxisCount> shown = coords;
        if (window.GetPanelDisplayCoords(shown))
            coords = shown;
    }
    return true;
}
