// Idle, sleep, screen-saver and shut-down inhibitors over D-Bus, held by a
// thread of their own.

#include "platform/qt/SleepInhibit.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include <unistd.h>

#ifdef MILLRUNE_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#endif

namespace {

// The default backend: inhibitors from logind on the system bus plus an Inhibit call on the
// session bus's screen-saver service. Each held inhibitor is recorded as a descriptor or a cookie,
// so a second Take does nothing and a Release without a hold does nothing.
class TDBusInhibit final : public TSleepInhibitor::IBackend
{
public:
    ~TDBusInhibit() override
    {
        // Releasing in the destructor ends any inhibition still held when the backend is dropped.
        ReleaseAwake();
        ReleaseShutdown();
    }

    void TakeAwake() override
    {
        if (FAwakeFd < 0)
            FAwakeFd = LogindInhibit("sleep:idle", "block", "The machine is controlled by this program");
#ifdef MILLRUNE_HAVE_DBUS
        // The two halves are taken independently: a logind descriptor already held does not skip
        // the screen-saver call, nor the reverse.
        if (FScreenSaverCookie != 0)
            return;
        QDBusConnection session = QDBusConnection::sessionBus();
        if (!session.isConnected())
            return;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
        call << QStringLiteral("Millrune") << QStringLiteral("The machine is controlled by this program");
        const QDBusReply<uint32_t> reply = session.call(call, QDBus::Block, DBusTimeoutMs);
        // An invalid reply, or no answer within DBusTimeoutMs, leaves the cookie at 0, so a later
        // TakeAwake asks again.
        if (reply.isValid())
            FScreenSaverCookie = reply.value();
#endif
    }

    void ReleaseAwake() override
    {
        CloseFd(FAwakeFd);
#ifdef MILLRUNE_HAVE_DBUS
        if (FScreenSaverCookie == 0)
            return;
        QDBusConnection session = QDBusConnection::sessionBus();
        if (session.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
            call << FScreenSaverCookie;
            session.call(call, QDBus::Block, DBusTimeoutMs);
        }
        // Cleared even when the session bus is gone, so the cookie is never sent twice.
        FScreenSaverCookie = 0;
#endif
    }

    void TakeShutdown() override
    {
        // Delay mode holds off a shutdown for logind's delay time rather than blocking it.
        if (FShutdownFd < 0)
            FShutdownFd = LogindInhibit("shutdown", "delay", "A program is running on the machine");
    }

    void ReleaseShutdown() override { CloseFd(FShutdownFd); }

private:
#ifdef MILLRUNE_HAVE_DBUS
    static constexpr int DBusTimeoutMs = 1000;  // a service that does not answer in time is skipped
#endif

    // logind's Inhibit(what, who, why, mode): a descriptor that holds the
    // inhibitor until it is closed; -1 when there is none.
    static int LogindInhibit(const char* what, const char* mode, const char* why)
    {
#ifdef MILLRUNE_HAVE_DBUS
        QDBusConnection system = QDBusConnection::systemBus();
        if (!system.isConnected())
            return -1;
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QString::fromLatin1(what) << QStringLiteral("Millrune") << QString::fromLatin1(why)
             << QString::fromLatin1(mode);
        const QDBusReply<QDBusUnixFileDescriptor> reply = system.call(call, QDBus::Block, DBusTimeoutMs);
        // The reply's QDBusUnixFileDescriptor closes its descriptor when destroyed, so a duplicate
        // is kept; closing that duplicate releases the inhibitor.
        if (reply.isValid() && reply.value().isValid())
            return ::dup(reply.value().fileDescriptor());
#else
        (void)what;
        (void)mode;
        (void)why;
#endif
        return -1;
    }

    static void CloseFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int FAwakeFd = -1;
    int FShutdownFd = -1;
    uint32_t FScreenSaverCookie = 0;  // 0: none
};

}  // namespace

// A null backend gets the D-Bus one; the thread starts only once the backend is set.
TSleepInhibitor::TSleepInhibitor(std::unique_ptr<IBackend> backend)
    : FBackend(backend ? std::move(backend) : std::make_unique<TDBusInhibit>())
{
    FThread = std::thread([this] { Serve(); });
}

TSleepInhibitor::~TSleepInhibitor()
{
    {
        std::lock_guard lock(FLock);
        // FStop is set under the lock so Serve cannot miss it between its check and its wait.
        FStop = true;
    }
    FChanged.notify_all();
    // Joining waits for Serve's last pass, which releases what is held before the backend is
    // destroyed.
    FThread.join();
}

void TSleepInhibitor::Hold(bool awake, bool shutdown)
{
    {
        std::lock_guard lock(FLock);
        const TState wanted{awake, shutdown};
        if (wanted == FWanted)
            return;
        FWanted = wanted;
    }
    FChanged.notify_all();
}

bool TSleepInhibitor::Held() const
{
    std::lock_guard lock(FLock);
    // Returns what was asked for, not yet what the backend has applied; WaitSettled tells when the
    // two match.
    return FWanted.Awake;
}

bool TSleepInhibitor::ShutdownHeld() const
{
    std::lock_guard lock(FLock);
    return FWanted.Shutdown;
}

bool TSleepInhibitor::WaitSettled(int timeoutMs) const
{
    std::unique_lock lock(FLock);
    // Serve notifies after each pass, so this wakes when the applied state catches up; it returns
    // false when the timeout passes first.
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return FApplied == FWanted; });
}

// The thread: each change of what is wanted is carried out outside the
// lock, so Hold never waits for a D-Bus call.
void TSleepInhibitor::Serve()
{
    std::unique_lock lock(FLock);
    for (;;) {
        FChanged.wait(lock, [this] { return FStop || !(FApplied == FWanted); });
        // On stop the target is a default TState, so whatever differs from it is undone before the
        // thread ends.
        const TState target = FStop ? TState{} : FWanted;
        const TState from = FApplied;
        // A Hold made while the backend runs leaves FApplied unequal to FWanted, so the loop runs
        // again. For example, Hold(true,false) followed by Hold(false,false) during the take ends
        // with the awake inhibitor released.
        lock.unlock();
        if (target.Awake != from.Awake)
            target.Awake ? FBackend->TakeAwake() : FBackend->ReleaseAwake();
        if (target.Shutdown != from.Shutdown)
            target.Shutdown ? FBackend->TakeShutdown() : FBackend->ReleaseShutdown();
        lock.lock();
        FApplied = target;
        FChanged.notify_all();
        if (FStop)
            return;
    }
}
