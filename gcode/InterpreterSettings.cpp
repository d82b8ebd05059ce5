// The interpreter's copy of the settings records (see InterpreterSettings.h).

#include "gcode/InterpreterSettings.h"

#include <cmath>

#include "config/SettingsCopy.h"
#include "gcode/GCodeProgram.h"
#include "gcode/MachineQueries.h"

namespace {
// Fills Pulses from the axis rows already in settings, so it must run after Axes is set; both
// callers below do so.
void FillPulses(TInterpreterSettings& settings)
{
    for (int axis = 0; axis < AxisCount; ++axis)
        settings.Pulses[static_cast<std::size_t>(axis)] =
            UsablePulsesPerMm(settings.Axes[static_cast<std::size_t>(axis)].PulsesPerMm);
}
}  // namespace

int TInterpreterSettings::SlaveOf(int axis) const
{
    // Gives -1 for an axis outside the six, a disabled axis or slave row, or a slave index outside
    // 0..AxisCount-1.
    if (axis < 0 || axis >= AxisCount)
        return -1;
    const std::size_t row = static_cast<std::size_t>(axis);
    if (Axes[row].Enabled == 0 || Slaves[row].Enabled == 0)
        return -1;
    // The index comes from a settings file: anything outside the six axes names no slave.
    const int32_t slave = Slaves[row].SlaveIndex;
    if (slave < 0 || slave >= AxisCount)
        return -1;
    return slave;
}

std::shared_ptr<const TInterpreterSettings> ReadInterpreterSettings()
{
    auto settings = std::make_shared<TInterpreterSettings>();
    {
        // The lock covers only the copying. FillPulses then reads the copy, not the live records.
        TSettingsReadLock lock;
        settings->Axes = AxisSettings;
        settings->Slaves = SlaveAxisSettings;
        settings->Spindle = SpindleSettings;
        settings->General = GeneralSettings;
        // A direction output counts as present when its port definition's Assigned is nonzero.
        settings->ClockwiseOutput = OutputPortDefs[ofSpindleCW].Assigned != 0;
        settings->CounterClockwiseOutput = OutputPortDefs[ofSpindleCCW].Assigned != 0;
    }
    FillPulses(*settings);
    return settings;
}

const TInterpreterSettings& DefaultInterpreterSettings()
{
    // Built once on first call (a function-local static) from the built-in rows, with Pulses
    // filled the same way as a loaded copy.
    static const TInterpreterSettings defaults = [] {
        TInterpreterSettings settings;
        FillPulses(settings);
        return settings;
    }();
    return defaults;
}

// ---- for callers outside the interpreter (the machine layer, the view, tests) -------

TMotorChannels ReadMotorChannels()
{
    TMotorChannels map;
    TSettingsReadLock lock;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const TAxisSettings& row = AxisSettings[static_cast<std::size_t>(axis)];
        const std::size_t index = static_cast<std::size_t>(axis);
        map.Remapped[index] = row.RemapMotor == 1;
        // Only a row with RemapMotor 1 and a MotorChannel below AxisCount is redirected. Any other
        // row drives its own axis index.
        map.Channel[index] = map.Remapped[index] && row.MotorChannel < AxisCount ? int(row.MotorChannel) : axis;
    }
    return map;
}

// Reads the live axis record rather than a program's settings copy.
double PulsesPerUnit(int axis) { return UsablePulsesPerMm(AxisSettings[static_cast<std::size_t>(axis)].PulsesPerMm); }

int32_t StepPosition(int axis, double position) { return StepPositionAt(position, PulsesPerUnit(axis)); }
