#pragma once
// Keeps the machine and the display awake while the program runs, and
// delays a shut-down while a job runs on the machine.
//
// The status timer says on every tick what it wants (Hold): "awake" (an
// idle and sleep inhibitor of the login manager, systemd-logind, plus a
// screen-saver inhibit of the session, org.freedesktop.ScreenSaver) and
// "shutdown" (logind's shut-down inhibitor in delay mode, only while a run
// is active). Hold never blocks: the D-Bus calls, which may take up to a
// second each when a service hangs, are made on the inhibitor's own thread,
// which brings what is held in line with what was last asked. logind keeps
// an inhibitor as long as we keep the file descriptor it hands out. Where a
// bus or a service is missing, holding does nothing.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TSleepInhibitor
{
public:
    // The calls to the system; each runs on the inhibitor's thread only.
    class IBackend
    {
    public:
        virtual ~IBackend() = default;
        virtual void TakeAwake() = 0;
        virtual void ReleaseAwake() = 0;
        virtual void TakeShutdown() = 0;
        virtual void ReleaseShutdown() = 0;
    };

    // Without a backend the D-Bus one is used.
    explicit TSleepInhibitor(std::unique_ptr<IBackend> backend = nullptr);
    // Lets everything go and ends the thread.
    ~TSleepInhibitor();
    TSleepInhibitor(const TSleepInhibitor&) = delete;
    TSleepInhibitor& operator=(const TSleepInhibitor&) = delete;

    // What is wanted from now on; cheap when nothing changes.
    void Hold(bool awake, bool shutdown);
    // As last asked.
    bool Held() const;
    bool ShutdownHeld() const;
    // Waits until the thread has brought what is held in line with the last
    // Hold; false after timeoutMs.
    bool WaitSettled(int timeoutMs) const;

private:
    struct TState
    {
        bool Awake = false;
        bool Shutdown = false;
        bool operator==(const TState&) const = default;
    };
    void Serve();

    std::unique_ptr<IBackend> FBackend;
    mutable std::mutex FLock;  // guards FWanted, FApplied, FStop; see the lock table in platform/Sync.h
    mutable std::condition_variable FChanged;
    TState FWanted;
    TState FApplied;
    bool FStop = false;
    std::thread FThread;
};
