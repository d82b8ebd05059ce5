#pragma once
// A working copy of the settings records, and the one lock under which the
// records change while worker threads run.
//
// The settings dialog edits a copy: it reads the records into a TSettingsCopy
// when it opens, its pages edit the copy, and Save or Apply publishes the copy
// over the records in one step. Worker threads (the USB reader with its soft
// limits and input reactions, the jog thread) read the records while the
// dialog may publish them; without a common lock such a reader could see an
// axis row with the new pulses per mm and the old velocity, or a double being
// written. So:
//   - PublishSettingsCopy writes every record under SettingsLock, exclusively;
//   - a worker thread that reads records takes TSettingsReadLock around its
//     read (copy the rows it needs, then let go: never hold it while waiting
//     for anything else, and never take it twice on one thread);
//   - the GUI thread, the only writer, reads without the lock.
// Readers that run only while no run is on the stack need nothing more: the
// dialog refuses to publish while any run exists. The tool table has its own
// publication (TToolTable) and is replaced through it.

#include <array>
#include <shared_mutex>

#include "config/Settings.h"

struct TSettingsCopy
{
    TGeneralSettings General;
    TDeviceSettings Device;
    TOldAxisRows OldAxes = DefaultOldAxisSettings();
    TAxisRows Axes = DefaultAxisSettings();
    TAxisSizeRows AxisSizes = DefaultAxisSizeSettings();
    TSlaveAxisRows Slaves{};
    TBacklashRows Backlash{};
    TViewSettings View;
    TSpindleSettings Spindle;
    THotKeySettings HotKeys;
    TToolSettings Tools;
    // Only the assignment fields (assigned, pin, inverted, hot key) are
    // published; names, captions and command flags are fixed.
    std::array<TInputPortDef, InputFunctionCount> Inputs;
    std::array<TOutputPortDef, OutputFunctionCount> Outputs;
    // The tool list; publishing replaces ToolTable with it, which also sets
    // ToolSettings.ToolCount to its size.
    TToolList ToolList;
};

// The lock over the settings records (not over the tool table).
std::shared_mutex& SettingsLock();

// Shared hold of SettingsLock for a worker thread's read of the records.
class TSettingsReadLock
{
public:
    TSettingsReadLock() : FLock(SettingsLock()) {}

private:
    std::shared_lock<std::shared_mutex> FLock;
};

// The records as they stand (GUI thread).
void ReadSettingsCopy(TSettingsCopy& copy);

// Writes the copy over the records under SettingsLock, then replaces the tool
// table (GUI thread).
void PublishSettingsCopy(const TSettingsCopy& copy);

// Sets one axis' pulses per mm in AxisSettings under SettingsLock (GUI
// thread): the axis calibration moves the axis with the value being
// calibrated, while the reader and jog threads read the row.
void PublishAxisPulsesPerMm(int axis, double pulsesPerMm);

// Locked copies of single rows, for worker threads.
TAxisSettings ReadAxisRow(int axis);
TSlaveAxisSettings ReadSlaveRow(int axis);

// The axis rows and the axis size rows of one publication (soft limits need
// both: the limits in mm and the pulses that turn them into steps).
void ReadAxisAndSizeRows(TAxisRows& axes, TAxisSizeRows& sizes);
