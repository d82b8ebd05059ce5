// The reader thread and its start and stop.
//
// Each pass takes the current read device (a shared reference, so a
// disconnection on the GUI thread cannot close it under the read), waits up
// to 100 ms for a report and hands it to the current driver in a 64-byte
// buffer whose bytes beyond the report are zero. A failed read means the
// board is gone or broken: the connection is marked lost (HidConnected
// clears, so nobody goes on trusting positions, emergency stop or limit
// inputs that no longer arrive) and the thread ends by itself.

#include "platform/MessageLog.h"
#include "machine/connection/HidReader.h"

#include <algorithm>
#include <array>
#include <vector>

#include "machine/connection/HidState.h"

namespace {

// How long StartHidReader waits for the thread to run, and StopHidReader for
// it to end; after that the connection goes on regardless.
constexpr int ReaderStartWaitMs = 10000;
constexpr int ReaderStopWaitMs = 5000;

}  // namespace

THIDRead::~THIDRead()
{
    // Joined or detached by then (Release, or the thread itself); never
    // destroy a joinable thread.
    if (FThread.joinable())
        FThread.detach();
}

void THIDRead::Start() { FThread = std::thread(&THIDRead::Run, shared_from_this()); }

void THIDRead::Terminate()
{
    FTerminated.store(true);
    FStop.SetEvent();
}

void THIDRead::Release(bool ended)
{
    if (!FThread.joinable())
        return;
    if (ended)
        FThread.join();
    else
        FThread.detach();
}

void THIDRead::Run(std::shared_ptr<THIDRead> self)
{
    self->Execute();
    self->FEnded.SetEvent();
    // A reader that ended by itself (its read failed) forgets itself; one
    // that was stopped has already been forgotten by StopHidReader, which
    // collects the thread.
    THidConnectionState& state = HidState();
    TLockGuard lock(state.ReaderLock);
    if (state.Reader == self) {
        state.Reader.reset();
        self->FThread.detach();
    }
}

void THIDRead::Execute()
{
    // The receive buffer holds the device's whole input report (id byte
    // included), and never less than one full 64-byte report.
    std::vector<uint8_t> buffer(MaxHidReportData + 1);
    if (const auto device = TakeHidReadDevice())
        buffer.resize(std::max<size_t>(buffer.size(), device->InputReportLength()));
    FStarted.SetEvent();

    bool reported = false;
    int failures = 0;  // in a row
    while (!FTerminated.load()) {
        const std::shared_ptr<THidDevice> device = TakeHidReadDevice();
        if (!device) {
            FStop.WaitFor(IdleWaitMs);
            continue;
        }
        if (buffer.size() < device->InputReportLength())
            buffer.resize(device->InputReportLength());
        int count = 0;
        try {
            count = device->ReadTimeout(buffer.data(), buffer.size(), ReadTimeoutMs);
            if (count > 0 && !FTerminated.load())
                ProcessReport(buffer.data(), count);
        } catch (...) {
            // One bad report must not end the reading; said once per reader.
            if (!reported) {
                LogCaughtException("the reader thread");
                reported = true;
            }
            // Failing again and again, the reader no longer watches the
            // machine's inputs: nothing may move on without it.
            if (++failures >= MaxFailuresInARow) {
                GiveUpConnection(device, ReaderFailedText);
                break;
            }
            continue;
        }
        failures = 0;
        if (count < 0) {
            MarkHidConnectionLost(device);
            break;
        }
    }
}

void THIDRead::ProcessReport(const uint8_t* data, int count)
{
    // Drivers decode a 64-byte buffer; what the read delivered beyond that is
    // not passed on, and the bytes after a short report read as zeros.
    std::array<uint8_t, MaxHidReportData> report{};
    const int used = std::min(count, MaxHidReportData);
    std::copy_n(data, used, report.begin());
    bool positionsChanged = false;
    bool inputsChanged = false;
    CurrentHidDriver()->ProcessReport(std::span<const uint8_t>(report.data(), size_t(used)), positionsChanged,
                                      inputsChanged);
    if (!positionsChanged && !inputsChanged)
        return;
    const TConnectionHooks hooks = GetConnectionHooks();
    if (hooks.ReportTaken)
        hooks.ReportTaken(positionsChanged, inputsChanged);
}

void StartHidReader()
{
    THidConnectionState& state = HidState();
    std::shared_ptr<THIDRead> reader;
    {
        TLockGuard lock(state.ReaderLock);
        if (state.Reader)
            return;
        reader = std::make_shared<THIDRead>();
        state.Reader = reader;
        reader->Start();
    }
    reader->WaitStarted(ReaderStartWaitMs);
}

void StopHidReader()
{
    THidConnectionState& state = HidState();
    std::shared_ptr<THIDRead> reader;
    {
        TLockGuard lock(state.ReaderLock);
        reader = std::move(state.Reader);
        state.Reader.reset();
    }
    if (!reader)
        return;
    // Waited for outside the reader lock: the ending thread takes that lock
    // on its way out.
    reader->Terminate();
    reader->Release(reader->WaitEnded(ReaderStopWaitMs));
}

bool IsHidReaderRunning()
{
    THidConnectionState& state = HidState();
    TLockGuard lock(state.ReaderLock);
    return state.Reader != nullptr;
}

void GiveUpConnection(const std::shared_ptr<THidDevice>& device, std::string_view text)
{
    const TConnectionHooks hooks = GetConnectionHooks();
    if (hooks.StopMotion)
        hooks.StopMotion();
    AddLogMessage(text, lkError, true);
    MarkHidConnectionLost(device);
}
