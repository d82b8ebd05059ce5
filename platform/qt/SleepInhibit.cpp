// Idle, sleep and screen-saver inhibitors over D-Bus.

#include "platform/qt/SleepInhibit.h"

#include <unistd.h>

#ifdef MILLRUNE_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#endif

namespace {
#ifdef MILLRUNE_HAVE_DBUS
constexpr int DBusTimeoutMs = 1000;  // a service that does not answer in time is skipped
const char* const Reason = "A program is running on the machine";
#endif
}  // namespace

TSleepInhibitor::~TSleepInhibitor() { Release(); }

void TSleepInhibitor::Hold(bool hold)
{
    if (hold == FHeld)
        return;
    FHeld = hold;
    if (hold)
        Take();
    else
        Release();
}

void TSleepInhibitor::Take()
{
#ifdef MILLRUNE_HAVE_DBUS
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("sleep:idle") << QStringLiteral("Millrune") << QString::fromLatin1(Reason)
             << QStringLiteral("block");
        const QDBusReply<QDBusUnixFileDescriptor> reply = system.call(call, QDBus::Block, DBusTimeoutMs);
        if (reply.isValid() && reply.value().isValid())
            FLogindFd = ::dup(reply.value().fileDescriptor());
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << QStringLiteral("Millrune") << QString::fromLatin1(Reason);
        const QDBusReply<uint32_t> reply = session.call(call, QDBus::Block, DBusTimeoutMs);
        if (reply.isValid())
            FScreenSaverCookie = reply.value();
    }
#endif
}

void TSleepInhibitor::Release()
{
    if (FLogindFd >= 0) {
        ::close(FLogindFd);
        FLogindFd = -1;
    }
#ifdef MILLRUNE_HAVE_DBUS
    if (FScreenSaverCookie != 0) {
        QDBusConnection session = QDBusConnection::sessionBus();
        if (session.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
            call << FScreenSaverCookie;
            session.call(call, QDBus::NoBlock);
        }
        FScreenSaverCookie = 0;
    }
#endif
}
