#pragma once
// The settings dialog edits copies: when it opens, every page fills its
// controls from one working copy of the settings records; Save and Apply ask
// every page to store its controls back into the copy, and only then is the
// copy written over the process-wide records (and saved). A page never
// touches the process-wide records itself.
//
// The copy (TSettingsCopy) and its publication under the settings lock are in
// config/SettingsCopy.h. How the dialog (TFormSettings) uses the pages:
//   - Open: the copy is read from the records, then every page's LoadPage
//     runs, in the dialog's load order.
//   - Save / Apply: every page's EndEdit, then the copy is read again from
//     the records, so that fields no page edits keep what the records hold;
//     then every page's StorePage, in the store order, writes the fields it
//     edits; then the copy is published.
//   - A page change, Cancel and closing end any open edit (EndEdit).
//   - While the dialog is shown, RepaintPins runs every 200 ms (live pin lamps).
// A page that keeps working state between load and store (the device page's
// EditedDevice) keeps it in its own members: loaded by LoadPage, written
// whole by StorePage.

#include "config/SettingsCopy.h"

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
    // The dialog's 200 ms tick while it is shown.
    virtual void RepaintPins() {}
};
