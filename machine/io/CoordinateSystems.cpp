// Coordinate systems over the controller's counters (see CoordinateSystems.h).

#include "platform/HookTable.h"
#include "machine/io/CoordinateSystems.h"

#include <mutex>

#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/connection/HidConnection.h"
#include "platform/MessageLog.h"

namespace {

THookTable<TMachineWindow>& Window()
{
    // The table is kept on the heap and never freed, so callers on other threads can still reach
    // it late in shut-down.
    static THookTable<TMachineWindow>& window = *new THookTable<TMachineWindow>;  // never destroyed
    return window;
}

// The arithmetic is done in uint32_t, so it wraps modulo 2^32 like the board's counters:
// WrappingAdd(2147483647, 1) gives -2147483648.
int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrappingSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

bool IsValidSystem(int system) { return system >= 0 && system < CoordSystemCount; }

// The driver's counters in channel order; zeros when no position is known.
bool ReadCounters(TMotorPosition& counters) { return CurrentHidDriver()->GetPosition(counters); }

}  // namespace

TMachineWindow GetMachineWindow() { return Window().Get(); }

void SetMachineWindow(TMachineWindow window) { Window().Set(std::move(window)); }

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
    // The counters are read before the system is checked and outside the offsets lock. When no
    // position is known, the offsets are still added to whatever the driver returned.
    const bool known = ReadCounters(counters);
    if (!IsValidSystem(system)) {
        values.fill(0);
        return false;
    }
    // System s adds row s - 1: a counter of 1000 with a row offset of -200 reads 800.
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
        // Row offset = wanted - counter: with counter 1000 and wanted 300 the offset becomes -700,
        // and GetCoordinates then reads 1000 + (-700) = 300.
        if (system >= 1) {
            for (int channel = 0; channel < AxisCount; ++channel)
                CoordinateOffsets.Offset[system - 1][channel] =
                    WrappingSub(wanted[size_t(channel)], counters[size_t(channel)]);
            return true;
        }
        // System 0 shifts every row by counter - wanted. Continuing the example, setting the
        // counter to 300 turns -700 into 0, so that system still reads 300 + 0 = 300.
        for (int row = 0; row < CoordinateSystemRows; ++row)
            for (int channel = 0; channel < AxisCount; ++channel)
                CoordinateOffsets.Offset[row][channel] =
                    WrappingAdd(CoordinateOffsets.Offset[row][channel],
                                WrappingSub(counters[size_t(channel)], wanted[size_t(channel)]));
    }
    // The counters are sent even when no position was known; in that case the offsets stay
    // unchanged.
    if (system == csWork)
        return driver->SetPosition(wanted);
    // This line is reached for systems 1..9 only when no position was known, so it returns false.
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
    // System 0 is the counters themselves; its offset is the zeros already filled in.
    if (system == csWork)
        return true;
    TDevicePosition channels;
    {
        // The row is copied under the lock and converted to axis order after the lock is released.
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

bool GetMainPanelCoords(std::array<double, AxisCount>& coords)
{
    const TMachineWindow window = GetMachineWindow();
    // An empty entry or a refused call leaves coords as they were; the function returns true in
    // either case.
    if (window.GetPanelDisplayCoords) {
        std::array<double, AxisCount> shown = coords;
        if (window.GetPanelDisplayCoords(shown))
            coords = shown;
    }
    return true;
}
