#include "tools/gui/HelpKey.h"

#include <QApplication>
#include <QShortcut>
#include <QWidget>

#include "platform/qt/Help.h"
#include "tools/HelpKeywords.h"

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
        ShowHelpFor(focused != nullptr && window->isAncestorOf(focused) ? focused : window);
    });
}
