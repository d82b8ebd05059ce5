#pragma once
// Locks and events of the machine layer, in the shape its threads use them:
// re-entrant locks and events that stay set until reset, with timed waits.

#include <chrono>
#include <condition_variable>
#include <mutex>

// Re-entrant, as every lock of the machine layer is: a thread that holds a
// lock may take it again (a driver's poll sends while the caller
// already holds the driver's send lock).
using TCriticalSection = std::recursive_mutex;
using TLockGuard = std::lock_guard<std::recursive_mutex>;

// An event: once set it stays set, releasing every waiter, until it is
// reset.
class TEvent
{
public:
    explicit TEvent(bool initiallySet = false) : FSet(initiallySet) {}
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FSet = true;
        }
        FChanged.notify_all();
    }

    void ResetEvent()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSet = false;
    }

    bool IsSet() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSet;
    }

    // True when the event is set within timeoutMs milliseconds.
    bool WaitFor(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                 [this] { return FSet; });
    }

private:
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    bool FSet;
};
