#pragma once
// Help pages. Widgets carry a help keyword (a dynamic property); the F1 key
// (tools/gui/HelpKey.h) walks up from the focused widget to the nearest
// keyword, turns it into its context id and opens the program's help page at
// that context: a local HTML file installed with the program.

#include <QString>
#include <QUrl>
#include <functional>

class QEvent;
class QObject;
class QWidget;

void SetHelpKeyword(QWidget* widget, const char* keyword);
// The widget's own keyword, or its nearest parent's; empty when none has one.
QString HelpKeywordOf(const QWidget* widget);

// The widget whose help F1 opens in `window`: the widget the operator last
// clicked there, when the keyboard has not moved the focus since; else the
// focused widget of the window; else the window. Many buttons take no focus
// from a click (the control frames' buttons leave the keyboard to the hot
// keys), so the focus alone would answer for whatever had it before. A click
// on a tab's header answers with the page it opened.
// NoteHelpEvent is shown the application's events (the F1 filter sees them
// all): mouse presses and focus changes.
QWidget* HelpTargetIn(QWidget* window);
void NoteHelpEvent(QObject* watched, QEvent* event);

// The help page for a context id (file URL with the id as fragment); empty
// when the help file is not found.
QUrl HelpUrlFor(int context);

// Opens a help page through the opener (the desktop's browser unless a test
// installed another). False when the address is empty or the opener fails.
bool OpenHelpUrl(const QUrl& url);
using THelpOpener = std::function<bool(const QUrl&)>;
void SetHelpOpener(THelpOpener opener);
