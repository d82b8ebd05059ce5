#pragma once
// Bookkeeping for the machine layer's self-ending worker threads (runs, and
// through their worker slots, machine/workers/WorkerSlot.h, the status poll, the jog
// thread and the tool-length measurement). Such a thread is started detached
// and holds the only lasting reference to its object, so nobody joins it;
// instead each unit counts the threads it started and can wait until every
// one of them has returned. The main window's shut-down and the tests use that wait so that
// nothing they tear down afterwards (the write path, a simulated board, a
// test clock) is still in use by a thread that is just finishing.

#include <chrono>
#include <condition_variable>
#include <mutex>

class TWorkerTally
{
public:
    // On the starting thread, before the worker is started.
    void Enter()
    {
        std::lock_guard<std::mutex> lock(FLock);
        ++FLive;
    }

    // The worker's very last action: after it the thread touches nothing of
    // the program any more. Also used when starting the thread failed.
    void Leave()
    {
        std::lock_guard<std::mutex> lock(FLock);
        --FLive;
        FChanged.notify_all();
    }

    // True when no counted thread is left within timeoutMs (real time: the
    // wait is for other threads, not part of any schedule).
    bool WaitNone(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                 [this] { return FLive == 0; });
    }

    int Live() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLive;
    }

private:
    mutable std::mutex FLock;  // guards FLive; see the lock table in platform/Sync.h
    std::condition_variable FChanged;
    int FLive = 0;
};
