#pragma once
// The settings dialog edits copies: when it opens, every page fills its
// controls from one working copy of the settings records; Save and Apply ask
// every page to store its controls back into the copy, and only then is the
// copy written over the process-wide records (and saved). A page never
// touches the process-wide records itself.

#include <array>

#include "config/Settings.h"

// The working copy the pages edit.
struct TSettingsCopy
{
    TGeneralSettings General;
    TDeviceSettings Device;
    TAxisRows Axes;
    TAxisSizeRows AxisSizes;
    TSlaveAxisRows Slaves;
    TBacklashRows Backlash;
    TViewSettings View;
    TSpindleSettings Spindle;
    THotKeySettings HotKeys;
    TToolSettings Tools;
    std::array<TInputPortDef, InputFunctionCount> Inputs;
    std::array<TOutputPortDef, OutputFunctionCount> Outputs;
    TToolTable ToolTable;
};

// One page (or frame) of the dialog.
class ISettingsPage
{
public:
    virtual ~ISettingsPage() = default;
    // Fills the controls from the copy.
    virtual void LoadPage(const TSettingsCopy& copy) = 0;
    // Stores the controls into the copy (ends any open cell edit first).
    virtual void StorePage(TSettingsCopy& copy) = 0;
    // Ends an open in-place edit, keeping what was typed (page change, close).
    virtual void EndEdit() {}
};
