// Reading the settings records into a working copy and publishing it back.

#include "config/SettingsCopy.h"

#include <mutex>

// Holds the lock over the settings records and moves those records between the globals and a
// TSettingsCopy. ReadSettingsCopy copies every record, plus the tool list a snapshot points to,
// without taking the lock. PublishSettingsCopy writes them back under the exclusive hold and
// replaces the tool table only after releasing it. PublishAxisPulsesPerMm changes one field under
// the same lock, and the Read functions give worker threads copies taken under a shared hold. The
// lock is a function-local static, so it is built on first use.
std::shared_mutex& SettingsLock()
{
    static std::shared_mutex lock;  // see the lock table in platform/Sync.h
    return lock;
}

void ReadSettingsCopy(TSettingsCopy& copy)
{
    copy.General = GeneralSettings;
    copy.Device = DeviceSettings;
    copy.OldAxes = OldAxisSettings;
    copy.Axes = AxisSettings;
    copy.AxisSizes = AxisSizeSettings;
    copy.Slaves = SlaveAxisSettings;
    copy.Backlash = BacklashSettings;
    copy.View = ViewSettings;
    copy.Spindle = SpindleSettings;
    copy.HotKeys = HotKeySettings;
    copy.Tools = ToolSettings;
    copy.Inputs = InputPortDefs;
    copy.Outputs = OutputPortDefs;
    // Copies the list the snapshot points to, so later ToolTable.Replace calls leave this copy
    // unchanged.
    copy.ToolList = *ToolTable.Snapshot();
}

void PublishSettingsCopy(const TSettingsCopy& copy)
{
    {
        // The inner scope ends the exclusive hold before ToolTable.Replace, which runs outside
        // SettingsLock.
        std::unique_lock<std::shared_mutex> lock(SettingsLock());
        GeneralSettings = copy.General;
        DeviceSettings = copy.Device;
        OldAxisSettings = copy.OldAxes;
        AxisSettings = copy.Axes;
        AxisSizeSettings = copy.AxisSizes;
        SlaveAxisSettings = copy.Slaves;
        BacklashSettings = copy.Backlash;
        ViewSettings = copy.View;
        SpindleSettings = copy.Spindle;
        HotKeySettings = copy.HotKeys;
        ToolSettings = copy.Tools;
        for (std::size_t i = 0; i < InputPortDefs.size(); ++i) {
            const TInputPortDef& from = copy.Inputs[i];
            TInputPortDef& to = InputPortDefs[i];
            to.Assigned = from.Assigned;
            to.Pin = from.Pin;
            to.Inverted = from.Inverted;
            to.HotKeyOn = from.HotKeyOn;
            to.HotKeyModifiers = from.HotKeyModifiers;
            to.HotKeyCode = from.HotKeyCode;
        }
        for (std::size_t i = 0; i < OutputPortDefs.size(); ++i) {
            const TOutputPortDef& from = copy.Outputs[i];
            TOutputPortDef& to = OutputPortDefs[i];
            to.Assigned = from.Assigned;
            to.Pin = from.Pin;
            to.Inverted = from.Inverted;
        }
    }
    // Sets ToolSettings.ToolCount; a run in a tool change keeps the list it holds.
    ToolTable.Replace(copy.ToolList);
}

void PublishAxisPulsesPerMm(int axis, double pulsesPerMm)
{
    // An axis outside [0, AxisCount) is ignored without taking the lock.
    if (axis < 0 || axis >= AxisCount)
        return;
    std::unique_lock<std::shared_mutex> lock(SettingsLock());
    AxisSettings[static_cast<std::size_t>(axis)].PulsesPerMm = pulsesPerMm;
}

// The axis must lie in [0, AxisCount); it is used as an index as given.
TAxisSettings ReadAxisRow(int axis)
{
    TSettingsReadLock lock;
    return AxisSettings[static_cast<std::size_t>(axis)];
}

TSlaveAxisSettings ReadSlaveRow(int axis)
{
    TSettingsReadLock lock;
    return SlaveAxisSettings[static_cast<std::size_t>(axis)];
}

void ReadAxisAndSizeRows(TAxisRows& axes, TAxisSizeRows& sizes)
{
    TSettingsReadLock lock;
    axes = AxisSettings;
    sizes = AxisSizeSettings;
}
