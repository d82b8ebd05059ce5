#pragma once
// A clock for drivers that wait for their board by sleeping: time stands
// still until a sleep, which counts itself, runs the test's hook (deliver the
// board's pending answers, or wait until the reader thread has taken them)
// and then moves the time on by what was slept, at once. A driver's wait of
// fifty 100 ms sleeps thus takes no real time and shows as exactly 5000 ms.
// The test installs it with SetClock.

#include <atomic>
#include <functional>
#include <mutex>

#include "platform/Clock.h"

namespace sim {

class TSleepCountingClock final : public TClock
{
public:
    TSleepCountingClock() = default;
    TSleepCountingClock(const TSleepCountingClock&) = delete;
    TSleepCountingClock& operator=(const TSleepCountingClock&) = delete;

    int64_t Now() override { return FNow.load(); }
    int64_t Frequency() override { return 1000000000; }
    void SleepMs(double milliseconds) override
    {
        FSleeps.fetch_add(1);
        std::function<void()> hook;
        {
            std::lock_guard lock(FLock);
            hook = FHook;
        }
        if (hook)
            hook();
        if (milliseconds > 0)
            FNow.fetch_add(MsToTicks(milliseconds));
    }

    // Runs at every sleep, on the sleeping thread, before the time moves on.
    void SetSleepHook(std::function<void()> hook)
    {
        std::lock_guard lock(FLock);
        FHook = std::move(hook);
    }
    int Sleeps() const { return FSleeps.load(); }
    double ElapsedMs() { return TicksToMs(FNow.load() - Start); }

private:
    static constexpr int64_t Start = 1000000000;
    std::atomic<int64_t> FNow{Start};
    std::atomic<int> FSleeps{0};
    std::mutex FLock;
    std::function<void()> FHook;
};

}  // namespace sim
