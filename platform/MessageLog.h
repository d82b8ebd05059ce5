#pragma once
// The message log: every part of the program tells the operator what happens
// through AddLogMessage, from any thread. Lines wait in a fixed ring of 512
// entries; the main window's 100 ms status timer moves at most 20 per tick,
// oldest first, into the log box (ui/main/LogBox.h), newest line on top.
//
// Ring layout: `FWriteIndex` is the index of the newest entry (the first post
// goes to index 1); the `FPending` entries ending there are not shown yet.
// When the ring is full a post overwrites the oldest unshown entry and the
// count stays at 512, so a burst keeps its newest 512 lines.
//
// Lifetime: the process-wide ring has static storage and is never freed, so it
// outlives every thread that may post (the reader and update-check threads
// outlive the main window and end only with the process). The main window
// opens it when it is built and closes it when it is destroyed; a line posted
// while the ring is closed is dropped.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Sync.h"

enum TLogKind : int32_t
{
    lkInformation = 0,  // green
    lkError = 1,  // red
    lkHint = 2,  // gray
};

constexpr int LogTextUnits = 1024;  // UTF-16 units per entry, NUL included: 1023 of text
constexpr int LogCapacity = 512;  // entries in the ring
constexpr int LogDrainPerTick = 20;  // entries moved into the log box per timer tick

// One queued line. Fixed size, no heap memory of its own, so posting never
// allocates.
struct TLogEntry
{
    int64_t time = 0;  // moment of posting, ms since the Unix epoch (shown in local time)
    char16_t text[LogTextUnits] = {};  // NUL-terminated
    int32_t kind = lkInformation;  // TLogKind
    uint8_t attention = 0;  // 1 = drawn bold
};

// A ring is about 1 MB: give one its own storage (static or heap), never the stack.
class TLogQueue
{
public:
    TLogQueue() = default;
    TLogQueue(const TLogQueue&) = delete;
    TLogQueue& operator=(const TLogQueue&) = delete;

    // Any thread. Stamps the line with the current time, cuts its text to
    // 1023 UTF-16 units (a surrogate pair is never split) and stores it.
    // Never allocates; the lock is held only while the one entry is written.
    void Push(std::string_view text, TLogKind kind, bool attention);

    // Copies the oldest unshown entries, at most `limit`, oldest first, into
    // out (which is cleared first) and marks them shown. Allocates only when
    // out has less capacity than `limit`, and never under the lock.
    void Drain(std::vector<TLogEntry>& out, int limit = LogDrainPerTick);

    int Pending() const;

    // Forgets every entry: a zeroed ring, write index 0, nothing pending.
    void Clear();

    // While closed, Push drops its line. Closing waits for a Push in progress.
    void SetOpen(bool open);
    bool IsOpen() const;

private:
    mutable TLock FLock;  // guards every field below and the entries; see the lock table in platform/Sync.h
    std::array<TLogEntry, LogCapacity> FEntries{};
    int32_t FWriteIndex = 0;
    int32_t FPending = 0;
    bool FOpen = true;
};

// The main window's ring. Closed until the main window opens it; never freed.
TLogQueue& MainLogQueue();

// Any thread: post a line for the operator (dropped while the main ring is closed).
void AddLogMessage(std::string_view text, TLogKind kind = lkInformation, bool attention = false);

// Inside a catch block: posts "Internal error in <where>: <what>" as an error
// line, with the exception's own text where it has one.
void LogCaughtException(std::string_view where);
