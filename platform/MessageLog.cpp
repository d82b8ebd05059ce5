#include "platform/MessageLog.h"

#include <exception>
#include <string>

#include <chrono>
#include <cstring>

#include "platform/Text.h"

namespace {

// Wall-clock time for the time stamp: the operator compares it with the clock
// on the wall, so it is not the program's monotonic pacing clock.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void TLogQueue::Push(std::string_view text, TLogKind kind, bool attention)
{
    TLockGuard lock(FLock);
    if (!FOpen)
        return;
    // A full ring keeps its count: the oldest unshown line is the one overwritten.
    if (FPending < LogCapacity)
        ++FPending;
    FWriteIndex = (FWriteIndex + 1 == LogCapacity) ? 0 : FWriteIndex + 1;
    TLogEntry& entry = FEntries[FWriteIndex];
    // Stamped under the lock, so the stamps rise in ring order even when
    // several threads post at once.
    entry.time = NowMs();
    std::memset(entry.text, 0, sizeof entry.text);
    // Control characters (a NUL from a file's line above all, which would end
    // the entry) are shown as \xNN.
    char16_t units[LogTextUnits];
    const std::size_t count = Utf8ToUtf16(text, units, LogTextUnits);
    static constexpr char16_t Hex[] = u"0123456789ABCDEF";
    std::size_t written = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const char16_t unit = units[index];
        if (unit < 0x20 || unit == 0x7F) {
            if (written + 4 > LogTextUnits - 1)
                break;
            entry.text[written++] = u'\\';
            entry.text[written++] = u'x';
            entry.text[written++] = Hex[unit >> 4];
            entry.text[written++] = Hex[unit & 15];
            continue;
        }
        const bool pair = unit >= 0xD800 && unit < 0xDC00;
        if (written + (pair ? 2 : 1) > LogTextUnits - 1)
            break;
        entry.text[written++] = unit;
        if (pair && index + 1 < count)
            entry.text[written++] = units[++index];
    }
    entry.kind = kind;
    entry.attention = attention ? 1 : 0;
}

void TLogQueue::Drain(std::vector<TLogEntry>& out, int limit)
{
    out.clear();
    if (limit < 1)
        return;
    out.reserve(limit);
    TLockGuard lock(FLock);
    const int p = FPending;
    const int n = p < limit ? p : limit;
    // The n oldest unshown entries start p - 1 entries behind the newest.
    for (int i = 0; i < n; ++i) {
        int index = (FWriteIndex - p + 1 + i) % LogCapacity;
        if (index < 0)
            index += LogCapacity;
        out.push_back(FEntries[index]);
    }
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

TLogQueue& MainLogQueue()
{
    // Created on first use and deliberately never destroyed: a worker thread
    // that posts while the main window is gone, or while the process runs its
    // exit handlers, still finds a live ring (closed, so the line is dropped).
    static TLogQueue* const queue = [] {
        auto* created = new TLogQueue;
        created->SetOpen(false);
        return created;
    }();
    return *queue;
}

void AddLogMessage(std::string_view text, TLogKind kind, bool attention) { MainLogQueue().Push(text, kind, attention); }

void LogCaughtException(std::string_view where)
{
    std::string text = "Internal error in " + std::string(where) + ": ";
    try {
        throw;
    } catch (const std::exception& error) {
        text += error.what();
    } catch (...) {
        text += "unknown exception";
    }
    AddLogMessage(text, lkError, false);
}
