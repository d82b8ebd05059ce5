/*
 * Routes F1 to help pages in two ways: an application-wide event filter that catches F1 where it
 * reaches a window, and a per-window shortcut. Both end in ShowHelpFor, which turns the widget's
 * help keyword into a context id and opens that context's help URL.
 */
#include "tools/gui/HelpKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

#include "platform/qt/Help.h"
#include "tools/HelpKeywords.h"

namespace {

// Sees every key message where it enters a window, before any widget or
// shortcut, so F1 works the same in every window.
class THelpKeyFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        NoteHelpEvent(watched, event);
        // Checking only window-type objects handles each F1 once, not again for every object the
        // same event reaches afterwards.
        if (event->type() != QEvent::KeyPress || !watched->isWindowType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked off; any other modifier, as in Shift+F1, lets the key pass on
        // unhandled.
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QWidget* window = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget()
                                                                       : QApplication::activeWindow();
        QWidget* target = HelpTargetIn(window);
        if (target == nullptr)
            return false;
        ShowHelpFor(target);
        return true;
    }
};

}  // namespace

bool ShowHelpFor(const QWidget* widget)
{
    const int context = GetHelpContext(HelpKeywordOf(widget).toStdString());
    return OpenHelpUrl(HelpUrlFor(context));
}

void InstallHelpKey(QWidget* window)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        QWidget* focused = QApplication::focusWidget();
        // A focus outside this window, or no focus at all, falls back to help for the window
        // itself.
        ShowHelpFor(focused != nullptr && window->isAncestorOf(focused) ? focused : window);
    });
}

void InstallApplicationHelpKey()
{
    static THelpKeyFilter* filter = nullptr;
    // The static pointer makes later calls do nothing; without an application object there is
    // nothing to filter yet.
    if (filter != nullptr || qApp == nullptr)
        return;
    filter = new THelpKeyFilter(qApp);
    qApp->installEventFilter(filter);
}
