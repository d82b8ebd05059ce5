// The settings dialog's links to the rest of the program.

#include "ui/settings/SettingsLinks.h"

#include "config/Settings.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/reactions/HotKeys.h"
#include "machine/run/RunStack.h"
#include "ui/main/HotKeyInfo.h"
#include "ui/main/MainWindow.h"
#include "ui/main/ToolPathView.h"

namespace {
// Each call goes to the program-wide function of the same name. The 3-D view and main-window calls
// do nothing while FormMain is null.
class TProgramSettingsLinks final : public ISettingsLinks
{
public:
    void SaveDevicePosition() override { ::SaveDevicePosition(); }
    bool SaveSettings() override { return ::SaveSettings(); }
    bool SavePortSettings() override { return ::SavePortSettings(); }
    bool SaveTools() override { return ::SaveTools(); }
    void BuildHotKeyMap() override { ::BuildHotKeyMap(); }
    void ResetWorkBox() override
    {
        if (FormMain != nullptr)
            FormMain->ToolPathView().ResetWorkBox();
    }
    void ApplyViewSettings() override
    {
        if (FormMain != nullptr)
            FormMain->ToolPathView().ApplyViewSettings();
    }
    void ApplySettings() override
    {
        if (FormMain != nullptr)
            FormMain->ApplySettings();
    }
    void EnableHotKeys(bool enable) override { ::EnableHotKeys(enable); }
    // Counts every entry on the run stack, paused runs included, so any of them refuses Save and
    // Apply.
    bool IsAnyRunOnStack() override { return GetRunStackCount() > 0; }
    // The parent is ignored; the global ShowHotKeysInfo takes none.
    void ShowHotKeysInfo(QWidget*) override { ::ShowHotKeysInfo(); }
};
}  // namespace

ISettingsLinks& ProgramSettingsLinks()
{
    // A function-local static: built on the first call, then the same stateless object is returned
    // to every caller.
    static TProgramSettingsLinks links;
    return links;
}
