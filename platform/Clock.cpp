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

namespace {
TSystemClock SystemClock;
std::atomic<TClock*> CurrentClock{&SystemClock};
}  // namespace

void TManualClock::SleepMs(double milliseconds)
{
    if (milliseconds > 0)
        AdvanceMs(milliseconds);
    // A thread that paces itself by sleeping would otherwise never give up
    // the processor: on a machine with fewer cores than busy threads, the
    // threads that answer it in real time (a simulated board, the reader)
    // would wait for its time slice to end on every exchange. It steps aside
    // for a moment once a millisecond of real time, which costs a long
    // sleep taken in many short steps little.
    thread_local int64_t steppedAsideAt = 0;
    const int64_t now = SystemClock.Now();
    if (now - steppedAsideAt >= 1000000) {
        SystemClock.SleepMs(0.02);
        steppedAsideAt = SystemClock.Now();
    }
}

TClock& GetClock() { return *CurrentClock.load(std::memory_order_acquire); }

void SetClock(TClock* clock) { CurrentClock.store(clock ? clock : &SystemClock, std::memory_order_release); }
