#pragma once
// A simulated USB HID layer for tests: boards are "plugged in" as one or more
// interfaces with any report lengths; the test queues input reports that the
// reader thread then reads, sees every report written, and can make a read or
// a write fail or pull the cable.
//
// Every interface keeps its counters (opens, closes, reads and writes in
// flight) so a test can check that the connection opens each interface once,
// closes it once and never closes it while a read or write still uses it.
// All members may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/HidBackend.h"

namespace sim {

class TSimHidBackend final : public THidBackend
{
public:
    // Called with each report written to an interface (id byte first, padding
    // included), on the writer's thread, outside the backend's lock: a board
    // simulator answers by queueing input reports.
    using TWriteHandler = std::function<void(const std::vector<uint8_t>& report)>;

    TSimHidBackend();
    ~TSimHidBackend() override;

    // An interface description with the usual fields filled.
    static THidDeviceInfo Interface(const std::string& path, uint16_t vendorId, uint16_t productId,
                                    uint16_t inputLength, uint16_t outputLength, int32_t interfaceNumber = 0);

    // THidBackend
    bool Init() override;
    std::vector<THidDeviceInfo> Enumerate() override;
    std::unique_ptr<THidDevice> OpenPath(const std::string& path) override;

    // Plugs an interface in; Enumerate lists it after the ones plugged before.
    void Plug(const THidDeviceInfo& info);
    // Pulls the interface out: it leaves the enumeration, open handles fail
    // every read and write, and it cannot be opened again until re-plugged.
    void Unplug(const std::string& path);

    // Queues an input report (as hidapi delivers it: no id byte for an
    // unnumbered report) for the next read of the interface.
    void QueueInput(const std::string& path, std::vector<uint8_t> report);
    // True when every queued report of the interface has been read within
    // timeoutMs (real time).
    bool WaitInputConsumed(const std::string& path, int timeoutMs);

    void FailNextRead(const std::string& path);  // the next read returns -1
    void SetFailWrites(const std::string& path, bool on);  // writes return -1 while on
    void SetFailOpen(const std::string& path, bool on);  // OpenPath returns null while on
    void SetWriteHandler(const std::string& path, TWriteHandler handler);

    // Holds every write of the interface inside the write call (as a slow USB
    // transfer would) until ReleaseWrites; WaitWriteInFlight tells when a
    // writer is held there.
    void HoldWrites(const std::string& path);
    void ReleaseWrites(const std::string& path);
    bool WaitWriteInFlight(const std::string& path, int timeoutMs);

    // Upper bound of a read's wait in real milliseconds, so a reader asked to
    // stop is not kept for its full 100 ms time-out (default 5).
    void SetReadWaitLimitMs(int ms);

    std::vector<std::vector<uint8_t>> Writes(const std::string& path) const;
    int WriteCount(const std::string& path) const;
    int ReadCount(const std::string& path) const;  // reads that delivered a report
    int OpenCount(const std::string& path) const;
    int CloseCount(const std::string& path) const;
    int OpenHandles(const std::string& path) const;
    int InitCount() const;
    // Handles closed while one of their reads or writes was still running.
    int ClosedWhileInUse() const;

    // The simulated interfaces and counters, shared with every open handle so
    // that a handle outliving the backend (a reader a test failed to stop)
    // still finds its state. Defined in the .cpp.
    struct TShared;

private:
    std::shared_ptr<TShared> FShared;
};

}  // namespace sim
