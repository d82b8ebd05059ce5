#include "platform/qt/Help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#ifndef MILLRUNE_HELP_SOURCE_DIR
#define MILLRUNE_HELP_SOURCE_DIR ""
#endif

namespace {

constexpr const char* KeywordProperty = "millruneHelpKeyword";
constexpr const char* HelpFileName = "millrune-help.html";

THelpOpener& Opener()
{
    static THelpOpener opener;
    return opener;
}

// The widget under the pointer at the operator's last click, and the
// click's time stamp (a press that widget does not take climbs to its
// parents with the same stamp).
struct TLastClick
{
    QPointer<QWidget> Widget;
    quint64 Timestamp = 0;
};

TLastClick& LastClick()
{
    static TLastClick click;
    return click;
}

bool KeyboardMovedFocus(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

QString FindHelpFile()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QStringList candidates = {
        appDir + QStringLiteral("/../share/millrune/help/") + QLatin1String(HelpFileName),
        appDir + QStringLiteral("/help/") + QLatin1String(HelpFileName),
        QStringLiteral(MILLRUNE_HELP_SOURCE_DIR) + QLatin1Char('/') + QLatin1String(HelpFileName),
    };
    for (const QString& candidate : candidates)
        if (QFileInfo(candidate).isFile())
            return QFileInfo(candidate).canonicalFilePath();
    return QString();
}

}  // namespace

void SetHelpKeyword(QWidget* widget, const char* keyword)
{
    widget->setProperty(KeywordProperty, QString::fromLatin1(keyword));
}

QString HelpKeywordOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QString keyword = w->property(KeywordProperty).toString();
        if (!keyword.isEmpty())
            return keyword;
    }
    return QString();
}

QWidget* HelpTargetIn(QWidget* window)
{
    QWidget* clicked = LastClick().Widget;
    // A click on a tab's header opened that page: the operator is on the
    // page, not on the tab widget around it (whose keyword is the window's).
    if (auto* bar = qobject_cast<QTabBar*>(clicked))
        if (auto* tabs = qobject_cast<QTabWidget*>(bar->parentWidget());
            tabs != nullptr && tabs->tabBar() == bar && tabs->currentWidget() != nullptr)
            clicked = tabs->currentWidget();
    // A clicked picture may hide itself (a chosen option shows its active
    // twin): its place in the window still says where the operator was.
    if (window != nullptr && clicked != nullptr && clicked->window() == window)
        return clicked;
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && (window == nullptr || focus->window() == window))
        return focus;
    return window;
}

void NoteHelpEvent(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!watched->isWidgetType())
            return;
        auto* widget = static_cast<QWidget*>(watched);
        const quint64 stamp = static_cast<QMouseEvent*>(event)->timestamp();
        TLastClick& last = LastClick();
        if (last.Widget != nullptr && last.Timestamp == stamp && widget->isAncestorOf(last.Widget))
            return;
        last.Widget = widget;
        last.Timestamp = stamp;
        return;
    }
    case QEvent::FocusIn:
        if (KeyboardMovedFocus(static_cast<QFocusEvent*>(event)->reason()))
            LastClick().Widget = nullptr;
        return;
    default: return;
    }
}

QUrl HelpUrlFor(int context)
{
    const QString file = FindHelpFile();
    if (file.isEmpty())
        return QUrl();
    QUrl url = QUrl::fromLocalFile(file);
    url.setFragment(QStringLiteral("context-%1").arg(context));
    return url;
}

bool OpenHelpUrl(const QUrl& url)
{
    if (url.isEmpty())
        return false;
    return Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
}

void SetHelpOpener(THelpOpener opener) { Opener() = std::move(opener); }
