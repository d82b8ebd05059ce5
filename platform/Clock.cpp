#include "platform/Clock.h"

#include <ctime>
#include <cerrno>

int64_t TSystemClock::Now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void TSystemClock::SleepMs(double milliseconds)
{
    if (milliseconds <= 0)
        return;
    const int64_t ns = int64_t(milliseconds * 1e6);
    timespec ts{};
    ts.tv_sec = time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void TManualClock::SleepMs(double milliseconds)
{
    if (milliseconds > 0)
        AdvanceMs(milliseconds);
}

namespace {
TSystemClock SystemClock;
std::atomic<TClock*> CurrentClock{&SystemClock};
}  // namespace

TClock& GetClock() { return *CurrentClock.load(std::memory_order_acquire); }

void SetClock(TClock* clock) { CurrentClock.store(clock ? clock : &SystemClock, std::memory_order_release); }
