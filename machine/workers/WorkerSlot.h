#pragma once
// The slot of a single-thread worker: the status poll, the jog thread and
// the tool-length measurement each have one. At most one worker object is
// recorded in a slot, under the slot's lock; starting and stopping, the
// question "is one running?" and the wait for the last thread go through it.
//
// Start makes the worker and starts its thread detached; the thread holds
// its own reference, so the object lives until the thread has returned even
// when the slot has forgotten it meanwhile. A worker is stopped in one of two
// ways:
//
//   StopAndForget   asks it to stop (its Terminate) and forgets it at once:
//                   a new worker may start while the old one still ends
//                   (the status poll and the jog thread, at a reconnection);
//   AskToStop       asks it to stop and keeps it recorded until its thread
//                   has returned (the measurement: nothing may start as long
//                   as it still moves Z).
//
// Either way, a worker whose thread returns is forgotten as the thread's
// last step, unless another one has been recorded since. The slot counts its
// threads (TWorkerTally), so shut-down and the tests can wait until the last
// one has returned. A slot must outlive its threads: the three are created on
// first use and never destroyed.
//
// Use, for a worker type with Terminate():
//
//     TWorkerSlot<TCNCGetStatus>& slot = ...;
//     slot.Start([] { return std::make_shared<TCNCGetStatus>(); },
//                [](TCNCGetStatus& recorded) { /* already running */ },
//                [](TCNCGetStatus& worker) { worker.Execute(); });
//     slot.StopAndForget();

#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "machine/workers/WorkerTally.h"
#include "platform/Sync.h"

// What TWorkerSlot::Start did.
enum class TSlotStart
{
    Started,  // a new worker runs on its own thread
    Recorded,  // a worker was recorded already; no thread was started
    Refused,  // the system refused a thread; nothing is recorded
};

template <class TWorker>
class TWorkerSlot
{
public:
    TWorkerSlot() = default;
    TWorkerSlot(const TWorkerSlot&) = delete;
    TWorkerSlot& operator=(const TWorkerSlot&) = delete;

    // Under the slot lock: when a worker is recorded, hands it to
    // whenRecorded and answers Recorded. Otherwise makes a worker (make()
    // returns a std::shared_ptr<TWorker>), records it and runs body(worker)
    // on a thread of its own; when the system refuses the thread, the
    // answer is Refused and reason (if given) says why.
    template <class TMake, class TRecorded, class TBody>
    TSlotStart Start(TMake make, TRecorded whenRecorded, TBody body, std::string* reason = nullptr)
    {
        TLockGuard lock(FLock);
        if (FWorker) {
            whenRecorded(*FWorker);
            return TSlotStart::Recorded;
        }
        std::shared_ptr<TWorker> worker = make();
        FThreads.Enter();
        try {
            std::thread(&TWorkerSlot::Run<TBody>, this, worker, std::move(body)).detach();
        } catch (const std::system_error& error) {
            FThreads.Leave();
            if (reason)
                *reason = error.what();
            return TSlotStart::Refused;
        }
        FWorker = std::move(worker);
        return TSlotStart::Started;
    }

    // Asks the recorded worker, if any, to stop and forgets it.
    void StopAndForget()
    {
        TLockGuard lock(FLock);
        if (FWorker) {
            FWorker->Terminate();
            FWorker.reset();
        }
    }

    // Asks the recorded worker, if any, to stop; it stays recorded until its
    // thread has returned.
    void AskToStop()
    {
        TLockGuard lock(FLock);
        if (FWorker)
            FWorker->Terminate();
    }

    // True while a worker is recorded.
    bool Recorded() const
    {
        TLockGuard lock(FLock);
        return FWorker != nullptr;
    }

    // question(worker) under the slot lock when a worker is recorded, else none.
    template <class TAnswer, class TQuestion>
    TAnswer Ask(TAnswer none, TQuestion question) const
    {
        TLockGuard lock(FLock);
        return FWorker ? TAnswer(question(*FWorker)) : none;
    }

    // True when every thread this slot started has returned within timeoutMs.
    bool WaitEnded(int timeoutMs) { return FThreads.WaitNone(timeoutMs); }

private:
    template <class TBody>
    static void Run(TWorkerSlot* slot, std::shared_ptr<TWorker> worker, TBody body)
    {
        body(*worker);
        {
            TLockGuard lock(slot->FLock);
            if (slot->FWorker == worker)
                slot->FWorker.reset();
        }
        // The worker goes here, before its thread counts as returned.
        worker.reset();
        slot->FThreads.Leave();
    }

    mutable TLock FLock;  // guards FWorker; see the lock table in platform/Sync.h
    std::shared_ptr<TWorker> FWorker;
    TWorkerTally FThreads;
};
