#pragma once
// Locks and events of the program's threads, and the one table of every lock.
//
// TLock is the usual lock: a thread that holds it must not take it again (it
// would wait for itself for ever). TReentrantLock is re-entrant: the thread
// that holds it may take it again, which the few locks below marked
// "re-entrant" need because a locked function calls another that takes the
// same lock. TLockGuard holds either kind for one scope. TEvent is an event
// that stays set until reset, with a timed wait.
//
// ---- The lock table --------------------------------------------------------
//
// Every lock of the program, innermost first: a thread that holds a lock only
// takes locks listed above it, never one below it, so no two threads can wait
// for each other. "Held before" lists the locks a thread may already hold
// when it takes the lock; "nothing" means it is taken with no other lock
// held. The locks of two drivers are never held together: only the selected
// driver is used.
//
//  Lock (declared in)                       Guards                                   Held before
//  ---------------------------------------  ---------------------------------------  -------------------------------
//  TEvent::FLock                            the event's flag and its waiters         any lock below (a thread ends,
//    (platform/Sync.h)                                                               a poll stops)
//  THookTable::FLock                        one hook table's entries (a copy is      any lock below
//    (platform/HookTable.h)                 taken; no hook runs under it)
//  TWorkerTally::FLock                      the count of a unit's live worker        the run-stack lock, a worker
//    (machine/workers/WorkerTally.h)        threads                                  slot's lock
//  TLogQueue::FLock                         the message ring's entries, write        any lock below (messages are
//    (platform/MessageLog.h)                index, pending count, open flag          logged from everywhere)
//  SettingsLock() (shared)                  the settings records while the dialog    readers: any lock below; the
//    (config/SettingsCopy.h)                publishes them; never taken twice on     writer (GUI thread): nothing
//                                           one thread
//  TToolTable::FLock                        the tool table's list pointer            nothing
//    (config/Settings.h)
//  TLocationState::Lock                     the settings-file folders and the        nothing
//    (config/ConfigLocation.cpp)            file-write function
//  WriteInFolder's toldLock                 the read-only files already reported     nothing
//    (config/ConfigLocation.cpp)
//  TStatusHistory::FLock                    one driver's status records, newest      a driver's send lock (WiXHC's
//    (devices/StatusHistory.h)              index and count                          connect), the coordinate-
//                                                                                    offsets and run-stack locks
//  TDevNVxMxV2::FInfoLock                   the board's device-info answer           nothing, or the run-stack lock
//    (devices/Nvxmxv2Driver.h)                                                       (a new run asks the period)
//  TDevSTB5100::FCodingLock                 the answer and masking state             STB5100's resend lock, the
//                                                                                    coordinate-offsets lock
//    (devices/Stb5100Driver.h)
//  TDevWiXHC::FKnownLock                    the last known position and the steps    WiXHC's send lock, the
//    (devices/WixhcDriver.h)                sent since                               coordinate-offsets lock
//  THomingFlags::Lock                       the homing flags of the axes and their   nothing
//    (machine/io/Homing.cpp)                count
//  TCNCSend::FLineLock                      a run's current line                     the run-stack lock
//    (machine/run/Runner.h)
//  THidConnectionState::WriteLock           one write to the board, whole            a driver's send lock, the
//    (machine/connection/HidState.h)                                                 NVxMxV2 pendant, STB5100
//                                                                                    resend and coordinate-offsets
//                                                                                    locks
//  THidConnectionState::ConnectionLock      the device handles, their paths, the     the same as the write lock
//    (machine/connection/HidState.h)        lost flag and the refused board          (it is let go before the write
//                                                                                    lock is taken)
//  THidConnectionState::ReaderLock          the reader singleton                     nothing
//    (machine/connection/HidState.h)
//  TDevDDUMxV1::FSendLock                   the poll sequence; one transfer (the     the coordinate-offsets lock
//    (devices/Ddumxv1Driver.h)              initialisation) kept whole
//  TDevLF77::FSendLock                      one transfer (initialisation, a poll)    nothing
//    (devices/Lf77Driver.h)                 kept whole
//  TDevDDxMxV5::FSendLock  re-entrant       the sequence and previous tick; the      nothing
//    (devices/Ddxmxv5Driver.h)              connect holds it while the pulse width
//                                           and period setters take it again
//  TDevNVUMSKV1::FSendLock  re-entrant      the outputs sent; one transfer kept      nothing
//    (devices/Nvumskv1Driver.h)             whole; the poll holds it while the
//                                           transfer sender takes it again
//  TDevNVxMxV2::FSendLock  re-entrant       the sequence and every report of one     the NVxMxV2 pendant lock
//    (devices/Nvxmxv2Driver.h)              frame; the poll holds it while the
//                                           frame sender takes it again
//  TDevRNRMV4::FSendLock  re-entrant        the sequence; the connect and the        the coordinate-offsets lock
//    (devices/Rnrmv4Driver.h)               position setter hold it while the
//                                           frame sender takes it again
//  TDevWiXHC::FSendLock  re-entrant         the sequence and the outputs word; the   the coordinate-offsets lock
//    (devices/WixhcDriver.h)                connect, reinitialisation and output
//                                           setters hold it while the frame
//                                           sender takes it again
//  TDevSTB5100::FResendLock                 the armed resend and the last motion     nothing
//    (devices/Stb5100Driver.h)              time
//  TNVxMxV2Pendant::FLock                   the pendant's selection and the last     nothing
//    (devices/Nvxmxv2Pendant.h)             display sent
//  CoordinateOffsetsLock()                  CoordinateOffsets, from reading the      nothing
//    (machine/io/CoordinateSystems.h)       counters to sending the new position
//  TWorkerSlot::FLock (one per slot)        the slot's worker object: the status     nothing
//    (machine/workers/WorkerSlot.h)         poll's (StatusPoll.cpp), the jog
//                                           thread's (JogEngine.cpp), the tool-
//                                           length measurement's (ToolZero.cpp)
//  TRunStack::Lock                          the run stack, its count, every          the JogState lock (the jog
//    (machine/run/RunStack.cpp)             program's run link, ResumePoint          thread asks whether a run is
//                                                                                    active)
//  TJogState::Lock  re-entrant              every member of JogState; the speed,     nothing
//    (machine/jog/JogState.h)               mode and slow-jog setters hold it while
//                                           the per-axis setters take it again
//  TLogBox::FLogLock                        one line written into the log box (GUI   nothing
//    (ui/main/LogBox.h)                     thread only)
//  TSleepInhibitor::FLock                   the wanted and applied sleep holds and   nothing
//    (platform/qt/SleepInhibit.h)           the stop flag
//  TCncActionBridge::FLock                  the bridge's open flag, its queued       nothing (the action runs with
//    (ui/main/CncActionBridge.h)            calls and their flags                    no lock held)
//
// No callback into the window runs under any of these locks: a worker thread
// that waits for the GUI thread (the action bridge) holds none of them.

#include <chrono>
#include <condition_variable>
#include <mutex>

// Not re-entrant: the lock for every place where no locked function calls
// another that takes the same lock.
using TLock = std::mutex;

// Re-entrant: only for the locks the table marks so.
using TReentrantLock = std::recursive_mutex;

// Holds a lock of either kind until the end of the scope.
template <class TMutex>
class [[nodiscard]] TLockGuard
{
public:
    explicit TLockGuard(TMutex& lock) : FLock(lock) { FLock.lock(); }
    ~TLockGuard() { FLock.unlock(); }
    TLockGuard(const TLockGuard&) = delete;
    TLockGuard& operator=(const TLockGuard&) = delete;

private:
    TMutex& FLock;
};

// An event: once set it stays set, releasing every waiter, until it is
// reset.
class TEvent
{
public:
    explicit TEvent(bool initiallySet = false) : FSet(initiallySet) {}
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent()
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FSet = true;
        }
        FChanged.notify_all();
    }

    void ResetEvent()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FSet = false;
    }

    bool IsSet() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSet;
    }

    // True when the event is set within timeoutMs milliseconds.
    bool WaitFor(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                 [this] { return FSet; });
    }

private:
    mutable std::mutex FLock;  // guards FSet; see the lock table above
    std::condition_variable FChanged;
    bool FSet;
};
