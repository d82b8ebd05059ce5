#pragma once
// The message log: every part of the program tells the operator what happens
// through AddLogMessage, from any thread. Lines wait in a fixed ring of 512
// entries; the main window's status timer moves at most 20 per tick, oldest
// first, into the log box.
//
// The process-wide ring has static storage, so it outlives every thread that
// may post (the reader and update-check threads outlive the main window). The
// main window opens it when it is built and closes it when it is destroyed;
// a line posted while the ring is closed is dropped.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/Sync.h"

enum TLogKind : int32_t
{
    lkInformation = 0,
    lkError = 1,
    lkHint = 2,
};

constexpr int LogTextUnits = 1024;   // UTF-16 units per entry, NUL included
constexpr int LogCapacity = 512;     // entries in the ring
constexpr int LogDrainPerTick = 20;  // entries moved into the log box per timer tick

struct TLogEntry
{
    int64_t time = 0;                // local wall-clock time of posting, ms since the Unix epoch
    char16_t text[LogTextUnits] = {};
    int32_t kind = lkInformation;
    uint8_t attention = 0;
};

class TLogQueue
{
public:
    TLogQueue() = default;
    TLogQueue(const TLogQueue&) = delete;
    TLogQueue& operator=(const TLogQueue&) = delete;

    // Any thread. Never allocates, never waits for the GUI.
    void Push(std::string_view text, TLogKind kind, bool attention);

    // Copies the oldest unshown entries, at most `limit`, oldest first, into
    // out (which is cleared first) and marks them shown.
    void Drain(std::vector<TLogEntry>& out, int limit = LogDrainPerTick);

    int Pending() const;

    // Forgets every entry (the window's construction starts with a zeroed ring).
    void Clear();

    // While closed, Push drops its line.
    void SetOpen(bool open);
    bool IsOpen() const;

private:
    mutable TCriticalSection FLock;  // guards every field below and the entries
    std::array<TLogEntry, LogCapacity> FEntries{};
    int32_t FWriteIndex = 0;
    int32_t FPending = 0;
    bool FOpen = true;
};

// The main window's ring. Closed until the main window opens it.
TLogQueue& MainLogQueue();

// Any thread: post a line for the operator (dropped while the main ring is closed).
void AddLogMessage(std::string_view text, TLogKind kind = lkInformation, bool attention = false);
