#include "platform/qt/Help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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
