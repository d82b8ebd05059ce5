#pragma once
// The log box of the main window: a read-only text box in
// which every line begins with its gray time stamp "hh:mm:ss.zzz " (local
// time) followed by its text in the colour of its kind, bold when the line
// asks for attention. Lines are only ever inserted at the top, so the newest
// line is the first; nothing removes them.
//
// Only the GUI thread touches the box. Worker threads post into the ring
// (AddLogMessage); the main window's status timer calls DrainLogQueue, which
// moves at most 20 waiting lines per tick, oldest first. AppendLogLine writes
// one line at once (the Start refusals do, so their line lands above lines
// still waiting in the ring). `LogLock` orders those writes.

#include <cstdint>
#include <vector>

#include <QPlainTextEdit>
#include <QStringView>

#include "platform/Sync.h"
#include "platform/MessageLog.h"

class TLogBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    // The box drains `queue` (the main window passes MainLogQueue()), which
    // must outlive it.
    explicit TLogBox(TLogQueue& queue, QWidget* parent = nullptr);

    // GUI thread, once per status-timer tick: moves the oldest waiting lines,
    // at most LogDrainPerTick, into the box in one update, each above the last.
    void DrainLogQueue();

    // GUI thread only: inserts one line at the top. `time` is ms since the
    // Unix epoch; a kind outside 0..2 is drawn in black. With takeLock the
    // write holds LogLock.
    void AppendLogLine(int64_t time, QStringView text, TLogKind kind, bool attention, bool takeLock);

    // Taken only by the GUI thread, and not re-entrant.
    TLock& LogLock() { return FLogLock; }

private:
    TLogQueue& FQueue;
    TLock FLogLock;  // serialises writes into the box; see the lock table in platform/Sync.h
    std::vector<TLogEntry> FDrained;  // one tick's lines, kept to spare the allocation
};
