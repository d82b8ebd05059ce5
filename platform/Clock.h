#pragma once
// The one clock of the program. Everything that paces or times (the runner's
// packets, the jog engine, waits for a board, the log's time stamps for
// durations) reads its time here, so a test can install a manual clock and
// check exact packet times without sleeping.
//
// Time is counted in ticks of the high-resolution counter; `Frequency` is the
// number of ticks per second. The product clock counts nanoseconds of
// CLOCK_MONOTONIC.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <condition_variable>

class TClock
{
public:
    virtual ~TClock() = default;
    virtual int64_t Now() = 0;  // counter ticks
    virtual int64_t Frequency() = 0;  // ticks per second
    virtual void SleepMs(double milliseconds) = 0;

    double TicksToMs(int64_t ticks) { return double(ticks) * 1000.0 / double(Frequency()); }
    int64_t MsToTicks(double ms) { return int64_t(ms * double(Frequency()) / 1000.0); }
};

// The monotonic system clock, nanosecond ticks.
class TSystemClock final : public TClock
{
public:
    int64_t Now() override;
    int64_t Frequency() override { return 1000000000; }
    void SleepMs(double milliseconds) override;
};

// A clock for tests: time stands still until a sleeper or the test moves it.
// A sleep advances the clock by the time slept, at once, so a thread that
// paces itself by sleeping runs as fast as it can while seeing exact times;
// once a millisecond of real time it lets the other threads have the
// processor for a moment.
class TManualClock final : public TClock
{
public:
    int64_t Now() override { return FNow.load(); }
    int64_t Frequency() override { return 1000000000; }
    void SleepMs(double milliseconds) override;
    void Advance(int64_t ticks) { FNow.fetch_add(ticks); }
    void AdvanceMs(double ms) { Advance(MsToTicks(ms)); }

private:
    std::atomic<int64_t> FNow{1000000000};
};

// The clock in force; the system clock unless a test installed another.
TClock& GetClock();

// Installs a clock (nullptr restores the system clock). Tests only; the clock
// must outlive every thread that reads it.
void SetClock(TClock* clock);
