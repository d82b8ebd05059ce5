#pragma once
// Everything the settings dialog asks of the rest of the program, in one
// small interface: the product passes ProgramSettingsLinks(), the
// whole-dialog tests a fake that records the calls.

class QWidget;

class ISettingsLinks
{
public:
    virtual ~ISettingsLinks() = default;
    // Stores the controller's position in SavedDevicePosition.
    virtual void SaveDevicePosition() = 0;
    // The three savers; true when the file was written.
    virtual bool SaveSettings() = 0;
    virtual bool SavePortSettings() = 0;
    virtual bool SaveTools() = 0;
    virtual void BuildHotKeyMap() = 0;
    // The main window's 3-D view.
    virtual void ResetWorkBox() = 0;
    virtual void ApplyViewSettings() = 0;
    // The main window applies the records again (reconnects the device).
    virtual void ApplySettings() = 0;
    virtual void EnableHotKeys(bool enable) = 0;
    // Whether any run is on the run stack (paused or not).
    virtual bool IsAnyRunOnStack() = 0;
    virtual void ShowHotKeysInfo(QWidget* parent) = 0;
};

// The program's links: the savers of config/, the machine layer and the main
// window (FormMain; its parts are skipped while there is none).
ISettingsLinks& ProgramSettingsLinks();
