// The status-poll thread and its singleton.
//
// The thread is started detached and holds its own reference to its object;
// the singleton pointer is the only other one, and StopStatusPoll drops it at
// once. The wait between polls is a real-time wait on the thread's stop
// event: it is a wake-up period, not part of any schedule, and a stop request
// ends it at once instead of after the rest of the interval.

#include "platform/MessageLog.h"
#include "machine/connection/StatusPoll.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>

#include "machine/WorkerTally.h"
#include "machine/connection/HidConnection.h"
#include "machine/connection/HidReader.h"
#include "machine/connection/HidState.h"

namespace {

// Shortest interval a poll thread keeps, so a zero or negative setting never
// makes it poll without pause.
constexpr int MinIntervalMs = 1;

struct TStatusPollState
{
    TLock Lock;  // guards Poller; see the lock table in platform/Sync.h
    std::shared_ptr<TCNCGetStatus> Poller;
    TWorkerTally Threads;
};

// Created on first use and never destroyed: a poll thread that is just
// finishing may outlive static destruction.
TStatusPollState& PollState()
{
    static TStatusPollState* state = new TStatusPollState;
    return *state;
}

void PollThread(std::shared_ptr<TCNCGetStatus> poller)
{
    poller->Execute();
    poller.reset();
    PollState().Threads.Leave();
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
    TStatusPollState& state = PollState();
    TLockGuard lock(state.Lock);
    if (state.Poller) {
        state.Poller->SetInterval(intervalMs);
        return;
    }
    auto poller = std::make_shared<TCNCGetStatus>();
    poller->SetInterval(intervalMs);
    state.Threads.Enter();
    try {
        std::thread(PollThread, poller).detach();
    } catch (const std::system_error&) {
        state.Threads.Leave();
        return;
    }
    state.Poller = std::move(poller);
}

void StopStatusPoll()
{
    TStatusPollState& state = PollState();
    TLockGuard lock(state.Lock);
    if (state.Poller) {
        state.Poller->Terminate();
        state.Poller.reset();
    }
}

bool IsStatusPollRunning()
{
    TStatusPollState& state = PollState();
    TLockGuard lock(state.Lock);
    return state.Poller != nullptr;
}

bool WaitForStatusPollEnded(int timeoutMs) { return PollState().Threads.WaitNone(timeoutMs); }
