#pragma once
// The settings a program is interpreted with: one copy of the records the
// interpreter reads (axis rows, slave rows, spindle, general, the spindle's
// direction outputs), taken under
// the settings lock when the program is loaded.
//
// A program may be loaded on any thread (the main window's loader, the
// tool-length measurement, the runner's macros) while the settings dialog
// publishes new records on the GUI thread. Parse, compile, plan and every
// later walk of the program (the run's on the runner thread, the view's)
// read this copy, never the records: the program is compiled and run with
// one consistent set of settings, and its sub-programs share the copy. A
// program compiled with old settings is loaded again before it runs (the
// main window marks it stale when settings are applied).
//
// This file is the interpreter's only reader of the settings records.

#include <array>
#include <memory>

#include "config/Settings.h"

struct TInterpreterSettings
{
    TAxisRows Axes = DefaultAxisSettings();
    TSlaveAxisRows Slaves{};
    TSpindleSettings Spindle;
    TGeneralSettings General;
    // Whether the spindle's direction outputs are assigned: the runner ramps
    // a reversal through rest only where the output it leaves is.
    bool ClockwiseOutput = false;
    bool CounterClockwiseOutput = false;
    // Pulses per unit of each axis as the interpreter uses them: 0 and
    // non-numbers count as 1 (UsablePulsesPerMm, config/Settings.h).
    std::array<double, AxisCount> Pulses{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};

    double PulsesPerUnit(int axis) const { return Pulses[static_cast<std::size_t>(axis)]; }
    // The axis that copies this one (the axis enabled and its slave row on),
    // -1 when none does.
    int SlaveOf(int axis) const;
};

// The records as they stand, read under the settings lock (any thread that
// holds no settings lock).
std::shared_ptr<const TInterpreterSettings> ReadInterpreterSettings();

// The built-in settings, for a program that was never loaded.
const TInterpreterSettings& DefaultInterpreterSettings();
