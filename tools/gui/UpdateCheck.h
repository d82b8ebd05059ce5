#pragma once
// The update check: one form-encoded POST at start-up to "/checkupdate/" on
// the update server, with the fields "ver" (program version, ".", the index of
// the selected board's driver) and "date" (local time, "yyyy-MM-dd
// hh:mm:ss.zzz"), user agent "Millrune". A reply body of exactly "newver"
// (after trimming) posts a notice to the message log; every failure is
// silent.
//
// No server is built in: the address comes from the build setting
// MILLRUNE_UPDATE_URL (for example "https://updates.example.org"); with no
// address no request is made. The request runs on Qt's network layer and
// never blocks the window; HTTPS is used when the address says https.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

// The configured server's base address; empty when none is configured.
QUrl ConfiguredUpdateServer();

// The request body: "ver=<version>.<device>&date=<local time>", form-encoded.
QByteArray UpdateCheckBody(const QString& version, int deviceIndex, const QDateTime& now);

// True when the reply body says a newer version exists.
bool IsNewVersionReply(const QByteArray& body);

// Starts the check against the server (nothing when the address is empty or a
// check is still running). Called on the GUI thread; the answer arrives there.
// The notice names homePage, or the server when homePage is empty.
void StartCheckUpdate(const QUrl& server, const QString& homePage = QString());

// True while a check is waiting for its answer.
bool IsCheckUpdateRunning();
