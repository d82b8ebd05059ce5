#include "platform/qt/Help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

#include "tools/HelpKeywords.h"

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

// Sees every key message where it enters a window, before any widget or
// shortcut, so F1 works the same in every window.
class THelpKeyFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWindowType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_F1 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr)
            target = QApplication::activeModalWidget() != nullptr ? QApplication::activeModalWidget()
                                                                  : QApplication::activeWindow();
        if (target == nullptr)
            return false;
        ShowHelpFor(target);
        return true;
    }
};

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

QUrl HelpUrlFor(int context)
{
    const QString file = FindHelpFile();
    if (file.isEmpty())
        return QUrl();
    QUrl url = QUrl::fromLocalFile(file);
    url.setFragment(QStringLiteral("context-%1").arg(context));
    return url;
}

bool ShowHelpFor(const QWidget* widget)
{
    const int context = GetHelpContext(HelpKeywordOf(widget).toStdString());
    const QUrl url = HelpUrlFor(context);
    if (url.isEmpty())
        return false;
    return Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
}

void SetHelpOpener(THelpOpener opener) { Opener() = std::move(opener); }

void InstallHelpKey(QWidget* window)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), window);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, [window] {
        QWidget* focused = QApplication::focusWidget();
        ShowHelpFor(focused != nullptr && window->isAncestorOf(focused) ? focused : window);
    });
}

void InstallApplicationHelpKey()
{
    static THelpKeyFilter* filter = nullptr;
    if (filter != nullptr || qApp == nullptr)
        return;
    filter = new THelpKeyFilter(qApp);
    qApp->installEventFilter(filter);
}
