#pragma once
// The status poll: a thread that calls the current driver's poll operation
// (PollDevice) at a fixed interval for as long as a controller is connected.
// Some boards report positions and inputs only when asked, and several
// drivers send their outputs and spindle value with the poll. The answers
// are read by the reader thread, not here.
//
// At most one poll thread is recorded (its worker slot, machine/workers/WorkerSlot.h).
// StopStatusPoll asks it to stop and forgets it at once, so a reconnection
// may start a new thread while the old one ends: for that moment two threads
// may poll, which every driver allows. A poll thread that gives up by itself
// (its polls failed again and again) is forgotten as it ends.

#include <atomic>
#include <memory>

#include "platform/Sync.h"

class TCNCGetStatus
{
public:
    // The interval until the starter sets its own, ms.
    static constexpr int DefaultIntervalMs = 100;

    TCNCGetStatus() = default;
    TCNCGetStatus(const TCNCGetStatus&) = delete;
    TCNCGetStatus& operator=(const TCNCGetStatus&) = delete;

    // Written by the GUI thread at any time; read once per cycle.
    void SetInterval(int milliseconds);
    int Interval() const { return FInterval.load(); }

    // Asks the thread to end; it ends within its current wait and poll.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }

    // The thread body: wait the interval, poll, until asked to stop.
    void Execute();

private:
    std::atomic<int> FInterval{DefaultIntervalMs};
    std::atomic<bool> FTerminated{false};
    TEvent FStop;  // set by Terminate, so a long interval does not delay the end
};

// Starts polling every intervalMs, or only changes the interval of the thread
// already polling. Called after every successful connection with the device
// settings' coordinate-scan period.
void StartStatusPoll(int intervalMs);

// Asks the poll thread to stop and forgets it. Called at every disconnection
// and when the main window is destroyed.
void StopStatusPoll();

// True while a poll thread is recorded.
bool IsStatusPollRunning();

// Waits until every poll thread has returned (shut-down and tests); true when
// none is left within timeoutMs.
bool WaitForStatusPollEnded(int timeoutMs);
