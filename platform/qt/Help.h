#pragma once
// F1 help. Widgets carry a help keyword (a dynamic property); F1 walks up
// from the focused widget to the nearest keyword, turns it into its context
// id (tools/HelpKeywords.h) and opens the program's help page at that
// context: a local HTML file installed with the program.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

void SetHelpKeyword(QWidget* widget, const char* keyword);
// The widget's own keyword, or its nearest parent's; empty when none has one.
QString HelpKeywordOf(const QWidget* widget);

// The help page for a context id (file URL with the id as fragment); empty
// when the help file is not found.
QUrl HelpUrlFor(int context);

// Opens the page for the widget's keyword through the opener (the desktop's
// browser unless a test installed another). False when there is nothing to open.
bool ShowHelpFor(const QWidget* widget);
using THelpOpener = std::function<bool(const QUrl&)>;
void SetHelpOpener(THelpOpener opener);

// F1 on the window (and its children) shows help for the focused widget.
void InstallHelpKey(QWidget* window);

// F1 in any window of the application (dialogs, the editor, the converters,
// the about box, the hot-key window) shows help for its focused widget, or
// for the window itself when nothing in it has the focus. Installed once,
// before the first window opens.
void InstallApplicationHelpKey();
