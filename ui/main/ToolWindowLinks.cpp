/*
 * Installs the tool windows into the main window's link table. The HPGL and picture converters and
 * the G-code editor are wrapped so that hot keys are off while they show. The free functions, the
 * about box and the update check go in without that wrapping.
 */
#include "ui/main/ToolWindowLinks.h"

#include "machine/reactions/HotKeys.h"
#include "tools/gui/AboutBox.h"
#include "tools/gui/GCodeEditor.h"
#include "tools/gui/HpglDialog.h"
#include "tools/gui/ImageGCodeDialog.h"
#include "tools/gui/UpdateCheck.h"
#include "ui/main/WindowLinks.h"

namespace {

// Hot keys are off while a modal converter or the editor is shown.
template <class TShow>
bool WithHotKeysSuspended(TShow&& show)
{
    // Hot keys come back on only after show returns, so they stay off for the whole time the modal
    // window is open.
    EnableHotKeys(false);
    const bool result = show();
    EnableHotKeys(true);
    return result;
}

}  // namespace

void InstallToolWindowLinks()
{
    TMainWindowLinks& links = MainWindowLinks();
    links.ShowHPGLGCode = [](QWidget* parent, const QString& fileName, std::vector<std::string>& lines) {
        return WithHotKeysSuspended([&] { return ShowHPGLGCode(parent, fileName, lines); });
    };
    links.FreeHPGLGCode = FreeHPGLGCode;
    links.ShowImageGCode = [](QWidget* parent, const QString& fileName, std::vector<std::string>& lines) {
        return WithHotKeysSuspended([&] { return ShowImageGCode(parent, fileName, lines); });
    };
    links.FreeImageGCode = FreeImageGCode;
    links.ShowEditGCode = [](QWidget* parent, std::vector<std::string>& lines) {
        // The editor gets a callback that does nothing as its third argument.
        return WithHotKeysSuspended([&] { return ShowEditGCode(parent, lines, [] {}); });
    };
    links.ShowAbout = [](QWidget* parent) { ShowAbout(parent); };
    // The server and home page are read when the check is started, not when the links are
    // installed.
    links.StartCheckUpdate = [] { StartCheckUpdate(ConfiguredUpdateServer(), ConfiguredHomePage()); };
}
