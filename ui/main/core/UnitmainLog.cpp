/*
 * A lock-guarded ring holds the operator's log lines. Push may be called from any thread: it
 * stamps a line with wall-clock milliseconds, converts it to UTF-16 and writes it into the slot
 * after FWriteIndex. Drain copies the oldest pending entries in order and lowers the pending
 * count. The process-wide ring is created on first use and starts closed. MainLogQueue and
 * AddLogMessage both reach it.
 */
#include "ui/main/core/UnitmainLog.h"

#include <chrono>
#include <cstring>

#include "platform/Text.h"

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}

void TLogQueue::Push(std::string_view text, TLogKind kind, bool attention)
{
    // The clock is read before taking the lock, so the stamp is the moment of posting, not the
    // moment the lock was granted.
    const int64_t postedAt = NowMs();
    TLockGuard lock(FLock);
    if (!FOpen)
        return;
    // A full ring keeps its count: the oldest unshown line is the one overwritten.
    if (FPending < LogCapacity)
        ++FPending;
    // The index moves before the write, so FWriteIndex always names the newest entry, which Drain
    // relies on.
    FWriteIndex = (FWriteIndex + 1 == LogCapacity) ? 0 : FWriteIndex + 1;
    TLogEntry& entry = FEntries[FWriteIndex];
    entry.time = postedAt;
    std::memset(entry.text, 0, sizeof entry.text);
    Utf8ToUtf16(text, entry.text, LogTextUnits);
    entry.kind = kind;
    entry.attention = attention ? 1 : 0;
}

void TLogQueue::Drain(std::vector<TLogEntry>& out, int limit)
{
    out.clear();
    TLockGuard lock(FLock);
    const int p = FPending;
    if (p < 1)
        return;
    const int n = p < limit ? p : limit;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // C++ % keeps the sign, hence the correction: with FWriteIndex 2 and 5 pending, the first
        // index is -2, giving -2 + 512 = 510, then 511, 0, 1, 2.
        int index = (FWriteIndex - p + 1 + i) % LogCapacity;
        if (index < 0)
            index += LogCapacity;
        out.push_back(FEntries[index]);
    }
    // Entries not taken are the newer ones and stay addressed from FWriteIndex backwards.
    FPending -= n;
}

int TLogQueue::Pending() const
{
    TLockGuard lock(FLock);
    return FPending;
}

void TLogQueue::Clear()
{
    TLockGuard lock(FLock);
    FEntries.fill(TLogEntry{});
    FWriteIndex = 0;
    FPending = 0;
}

void TLogQueue::SetOpen(bool open)
{
    TLockGuard lock(FLock);
    FOpen = open;
}

bool TLogQueue::IsOpen() const
{
    TLockGuard lock(FLock);
    return FOpen;
}

namespace {
// Created once and never destroyed: a thread that posts while the process
// exits still finds the ring (closed, so the line is dropped).
TLogQueue* TheMainQueue()
{
    static TLogQueue* queue = [] {
        auto* created = new TLogQueue;
        created->SetOpen(false);
        return created;
    }();
    return queue;
}
}

TLogQueue& MainLogQueue()
{
    return *TheMainQueue();
}

void AddLogMessage(std::string_view text, TLogKind kind, bool attention)
{
    TheMainQueue()->Push(text, kind, attention);
}
