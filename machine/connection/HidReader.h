#pragma once
// The reader thread: reads the board's input reports and hands each to the
// current driver. At most one exists (the singleton in THidConnectionState);
// StartHidReader and StopHidReader of machine/connection/HidConnection.h manage it.

#include <atomic>
#include <string_view>
#include <memory>
#include <thread>

#include "machine/connection/HidConnection.h"
#include "platform/Sync.h"

class THIDRead : public std::enable_shared_from_this<THIDRead>
{
public:
    // A read waits at most this long, so a request to stop is seen within it.
    static constexpr int ReadTimeoutMs = 100;
    // Pause between checks while no readable device is open.
    static constexpr int IdleWaitMs = 10;

    THIDRead() = default;
    THIDRead(const THIDRead&) = delete;
    THIDRead& operator=(const THIDRead&) = delete;
    ~THIDRead();

    // Starts the thread (once). The thread holds its own reference, so the
    // object lives until the thread ends even when everybody else forgot it.
    void Start();

    // Asks the thread to end; it notices within one read time-out.
    void Terminate();

    bool WaitStarted(int timeoutMs) { return FStarted.WaitFor(timeoutMs); }
    bool WaitEnded(int timeoutMs) { return FEnded.WaitFor(timeoutMs); }

    // After WaitEnded succeeded: collects the thread. Otherwise lets it finish
    // on its own (the stop's wait ended, the connection goes on).
    void Release(bool ended);

private:
    static void Run(std::shared_ptr<THIDRead> self);
    void Execute();
    void ProcessReport(const uint8_t* data, int count);

    std::atomic<bool> FTerminated{false};
    TEvent FStarted;  // set once the thread has taken its buffer
    TEvent FEnded;  // set when the loop has ended
    TEvent FStop;  // set by Terminate; ends idle waits early
    std::thread FThread;  // guarded by the reader lock once started
};

// The reader and the status poll give up after this many exceptions in a row.
constexpr int MaxFailuresInARow = 5;
constexpr std::string_view ReaderFailedText =
    "The reader thread failed 5 times in a row: the connection is marked lost, runs and jogging are stopped.";
constexpr std::string_view PollFailedText =
    "The status poll failed 5 times in a row: the connection is marked lost, runs and jogging are stopped.";

// Stops every run and all jogging, marks the connection of the device lost
// and logs why (text). For a thread that can no longer do its part of
// watching the machine.
void GiveUpConnection(const std::shared_ptr<THidDevice>& device, std::string_view text);
