/*
 * Sends at most one update check at a time. StartCheckUpdate checks the configured address, puts
 * "/checkupdate/" on its path and posts the body from UpdateCheckBody through a network manager
 * made for that check. When the reply finishes on the GUI thread, a notice is logged if
 * IsNewVersionReply accepts the body. RunningCheck is the state they share: it is set while a
 * request is out and cleared by the finished handler, and it both blocks a second start and
 * answers IsCheckUpdateRunning.
 */
#include "tools/gui/UpdateCheck.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include "devices/Driver.h"
#include "platform/MessageLog.h"
#include "platform/Version.h"

#ifndef MILLRUNE_UPDATE_URL
// An empty default makes ConfiguredUpdateServer return an empty address, so StartCheckUpdate
// returns before making any request.
#define MILLRUNE_UPDATE_URL ""
#endif

namespace {

constexpr int ReplyTimeoutMs = 30000;

// The one check of the process; the manager lives as long as its reply.
QNetworkAccessManager* RunningCheck = nullptr;

// Blanks and control characters at both ends go.
QByteArray TrimmedBody(const QByteArray& body)
{
    // Every byte up to 0x20 counts as blank. For "\r\nnewver\n" (size 9) first stops at 2 and last
    // at 8, giving mid(2, 6) = "newver"; an empty or all-blank body gives an empty result.
    qsizetype first = 0, last = body.size();
    while (first < last && static_cast<unsigned char>(body[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(body[last - 1]) <= ' ')
        --last;
    return body.mid(first, last - first);
}

}  // namespace

QUrl ConfiguredUpdateServer() { return QUrl(QStringLiteral(MILLRUNE_UPDATE_URL)); }

QByteArray UpdateCheckBody(const QString& version, int deviceIndex, const QDateTime& now)
{
    QUrlQuery fields;
    // For example, version "1.2" with device index 3 gives "1.2.3".
    fields.addQueryItem(QStringLiteral("ver"), version + QLatin1Char('.') + QString::number(deviceIndex));
    fields.addQueryItem(QStringLiteral("date"), now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    // Form encoding: '+' for a blank, every other reserved character escaped.
    QByteArray body = fields.query(QUrl::FullyEncoded).toUtf8();
    // QUrlQuery writes the blank between the date and the time as "%20", and it becomes "+" here.
    body.replace("%20", "+");
    return body;
}

bool IsNewVersionReply(const QByteArray& body) { return TrimmedBody(body) == "newver"; }

void StartCheckUpdate(const QUrl& server, const QString& homePage)
{
    // A non-null RunningCheck means an earlier check is still waiting, so this call does nothing.
    if (server.isEmpty() || !server.isValid() || RunningCheck != nullptr)
        return;
    if (server.scheme() != QLatin1String("http") && server.scheme() != QLatin1String("https"))
        return;
    QUrl url = server;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/checkupdate/"));

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Millrune"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(ReplyTimeoutMs);
    // Never sent to another host than the one configured.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    RunningCheck = new QNetworkAccessManager();
    const QByteArray body = UpdateCheckBody(QString::fromStdString(GetProgramVersion()), GetCurrentDeviceIndex(),
                                            QDateTime::currentDateTime());
    QNetworkReply* reply = RunningCheck->post(request, body);
    // Computed before the lambda so that it is captured by value.
    const QString notice = homePage.isEmpty() ? server.toString() : homePage;
    // The manager is the context object, so the connection ends when the manager is deleted.
    QObject::connect(reply, &QNetworkReply::finished, RunningCheck, [reply, notice] {
        // The status is not looked at; a failed connection has no body.
        const QByteArray answer = reply->error() == QNetworkReply::NoError ||
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
            ? reply->readAll()
            : QByteArray();
        // "newver\n" passes after trimming; "newver2" does not.
        if (IsNewVersionReply(answer))
            AddLogMessage(("New version of Millrune is available! " + notice).toStdString(), lkInformation, false);
        reply->deleteLater();
        RunningCheck->deleteLater();
        // Cleared at once rather than on deletion, so a new check may start even before
        // deleteLater has run.
        RunningCheck = nullptr;
    });
}

bool IsCheckUpdateRunning() { return RunningCheck != nullptr; }
