#pragma once
// F1: the help page of the focused widget's help keyword (platform/qt/Help.h),
// at the keyword's context id (tools/HelpKeywords.h).

class QWidget;

// Opens the page for the widget's keyword, or its nearest parent's. False
// when there is nothing to open.
bool ShowHelpFor(const QWidget* widget);

// F1 on the window (and its children) shows help for the focused widget.
void InstallHelpKey(QWidget* window);

// F1 in any window of the application (dialogs, the editor, the converters,
// the about box, the hot-key window) shows help for its focused widget, or
// for the window itself when nothing in it has the focus. Installed once,
// before the first window opens.
void InstallApplicationHelpKey();
