#pragma once
// Settings links that do nothing, for tests that open the settings dialog
// for its pages alone: every save succeeds without writing a file, no run is
// on the stack, and nothing outside the dialog is touched.

#include "ui/settings/SettingsLinks.h"

class TQuietSettingsLinks final : public ISettingsLinks
{
public:
    void SaveDevicePosition() override {}
    bool SaveSettings() override { return true; }
    bool SavePortSettings() override { return true; }
    bool SaveTools() override { return true; }
    void BuildHotKeyMap() override {}
    void ResetWorkBox() override {}
    void ApplyViewSettings() override {}
    void ApplySettings() override {}
    void EnableHotKeys(bool) override {}
    bool IsAnyRunOnStack() override { return false; }
    void ShowHotKeysInfo(QWidget*) override {}
};
