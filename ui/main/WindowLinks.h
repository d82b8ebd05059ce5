#pragma once
// The windows the main window opens that are built on their own: the
// settings dialog, the HPGL and picture converters, the G-code editor, the
// about box, the hot-key information window, and the update check. Each
// fills its entries in this table at the program's start (ui/main/main.cpp);
// the main window only calls through it. In a window built without the table
// filled (as the tests build it) the settings and editor commands do nothing
// and opening a drawing or a picture says in a message box that there is no
// converter.

#include <functional>
#include <string>
#include <vector>

#include <QString>

class QWidget;

struct TMainWindowLinks
{
    // The settings dialog (not modal); the main window's ApplySettings is
    // called from its OK and Apply.
    std::function<void(QWidget* parent)> ShowSettings;
    std::function<void()> FreeSettingsForm;
    // The converters: open the dialog for the file, append the G-code lines
    // it makes to lines; false when cancelled or failed (they report their
    // own errors).
    std::function<bool(QWidget* parent, const QString& fileName, std::vector<std::string>& lines)> ShowHPGLGCode;
    std::function<bool(QWidget* parent, const QString& fileName, std::vector<std::string>& lines)> ShowImageGCode;
    std::function<void()> FreeHPGLGCode;
    std::function<void()> FreeImageGCode;
    // The editor: edits a copy of the lines; true on OK with the new lines.
    std::function<bool(QWidget* parent, std::vector<std::string>& lines)> ShowEditGCode;
    std::function<void(QWidget* parent)> ShowAbout;
    // The update check thread, started once at start-up.
    std::function<void()> StartCheckUpdate;
};

// The one table (GUI thread only).
TMainWindowLinks& MainWindowLinks();
