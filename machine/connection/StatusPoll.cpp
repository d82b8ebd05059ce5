// The status-poll thread and its slot (machine/workers/WorkerSlot.h).
//
// The thread is started detached and holds its own reference to its object;
// the slot holds the only other one, and StopStatusPoll drops it at once.
// The wait between polls is a real-time wait on the thread's stop event: it
// is a wake-up period, not part of any schedule, and a stop request ends it
// at once instead of after the rest of the interval.

#include "platform/MessageLog.h"
#include "machine/connection/StatusPoll.h"

#include <algorithm>
#include <memory>

#include "machine/workers/WorkerSlot.h"
#include "machine/connection/HidConnection.h"
#include "machine/connection/HidReader.h"
#include "machine/connection/HidState.h"

namespace {

// Shortest interval a poll thread keeps, so a zero or negative setting never
// makes it poll without pause.
constexpr int MinIntervalMs = 1;

// Created on first use and never destroyed: a poll thread that is just
// finishing may outlive static destruction.
TWorkerSlot<TCNCGetStatus>& PollSlot()
{
    static auto* slot = new TWorkerSlot<TCNCGetStatus>;
    return *slot;
}

}  // namespace

void TCNCGetStatus::SetInterval(int milliseconds) { FInterval.store(std::max(milliseconds, MinIntervalMs)); }

void TCNCGetStatus::Terminate()
{
    FTerminated.store(true);
    FStop.SetEvent();
}

void TCNCGetStatus::Execute()
{
    bool reported = false;
    int failures = 0;  // in a row
    while (!Terminated()) {
        try {
            FStop.WaitFor(Interval());
            if (Terminated())
                break;
            PollDevice();
            failures = 0;
        } catch (...) {
            // A failing poll must not end the polling; the next cycle tries
            // again. Said once per polling thread, not once per cycle.
            if (!reported) {
                LogCaughtException("the status poll");
                reported = true;
            }
            // Failing again and again, the board is no longer asked for its
            // state: nothing may move on without it.
            if (++failures >= MaxFailuresInARow) {
                GiveUpConnection(TakeHidReadDevice(), PollFailedText);
                break;
            }
        }
    }
}

void StartStatusPoll(int intervalMs)
{
    PollSlot().Start(
        [intervalMs] {
            auto poller = std::make_shared<TCNCGetStatus>();
            poller->SetInterval(intervalMs);
            return poller;
        },
        [intervalMs](TCNCGetStatus& poller) { poller.SetInterval(intervalMs); },
        [](TCNCGetStatus& poller) { poller.Execute(); });
}

void StopStatusPoll() { PollSlot().StopAndForget(); }

bool IsStatusPollRunning() { return PollSlot().Recorded(); }

bool WaitForStatusPollEnded(int timeoutMs) { return PollSlot().WaitEnded(timeoutMs); }
