/*
 * Simulates a HID backend in memory. Every interface's state lives in one TShared object, guarded
 * by a single mutex and condition variable and held by shared_ptr by both the backend and each
 * open TSimDevice handle. Test-side calls change an interface through Modify, which wakes every
 * waiter, and read it through Query. A handle's blocking reads and held writes wait on the same
 * condition variable, so they react to queued input, unplugging and released writes. Interfaces
 * stay in ByPath after unplugging, so their counters and open handles survive, and re-plugging
 * reuses the same object.
 */
#include "sim/SimHidBackend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace sim {

struct TSimHidBackend::TShared
{
    // One interface's state. The failure flags are checked only by the handle or by OpenPath, and
    // Plug clears them when it re-plugs the interface.
    struct TInterface
    {
        THidDeviceInfo Info;
        bool Plugged = true;
        std::deque<std::vector<uint8_t>> Input;
        std::vector<std::vector<uint8_t>> Writes;
        TSimHidBackend::TWriteHandler WriteHandler;
        bool FailNextRead = false;
        bool FailWrites = false;
        bool FailOpen = false;
        bool HoldWrites = false;
        // Writers currently inside Write between its increment and decrement; WaitWriteInFlight
        // watches this.
        int WritesInFlight = 0;
        // Counts only reads that delivered a report, not time-outs or failures.
        int Reads = 0;
        int Opens = 0;
        int Closes = 0;
    };

    std::mutex Lock;  // guards everything below and every TInterface
    // Notified on every change a waiter could care about: input queued or consumed, flags set,
    // unplugging, a handle closed, or a writer entering the hold.
    std::condition_variable Changed;
    std::vector<std::shared_ptr<TInterface>> Plugged;  // in plug order
    std::map<std::string, std::shared_ptr<TInterface>> ByPath;  // also unplugged ones
    int InitCount = 0;
    int ReadWaitLimitMs = 5;
    int ClosedWhileInUse = 0;

    std::shared_ptr<TInterface> Find(const std::string& path)
    {
        const auto it = ByPath.find(path);
        // Null for a path never plugged; Modify, Query and WaitFor then do nothing.
        return it == ByPath.end() ? nullptr : it->second;
    }

    // Applies change to the interface at path, if known, and wakes waiters.
    template <class TChange>
    void Modify(const std::string& path, TChange change)
    {
        std::lock_guard<std::mutex> lock(Lock);
        if (const auto iface = Find(path)) {
            change(*iface);
            Changed.notify_all();
        }
    }

    // What get reads from the interface at path; a default value when unknown.
    template <class TGet>
    auto Query(const std::string& path, TGet get)
    {
        std::lock_guard<std::mutex> lock(Lock);
        const auto iface = Find(path);
        // decltype is unevaluated, so an unknown path yields the value-initialised result type: 0
        // for counters, an empty vector for Writes.
        return iface ? get(*iface) : decltype(get(*iface)){};
    }

    // Waits until ready holds for the interface at path; false on time-out.
    template <class TReady>
    bool WaitFor(const std::string& path, int timeoutMs, TReady ready)
    {
        std::unique_lock<std::mutex> lock(Lock);
        const auto iface = Find(path);
        // An unknown path returns false at once. wait_for with a predicate returns the predicate's
        // value at the deadline, so a condition that turns true exactly then still counts.
        return iface && Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return ready(*iface); });
    }
};

namespace {

using TInterface = TSimHidBackend::TShared::TInterface;

class TSimDevice final : public THidDevice
{
public:
    TSimDevice(std::shared_ptr<TSimHidBackend::TShared> shared, std::shared_ptr<TInterface> iface)
        : FShared(std::move(shared)), FInterface(std::move(iface))
    {}

    // A handle is closed by destroying it. FInUse is nonzero when another thread is still inside a
    // read or write of this handle, either waiting on the condition variable (which releases the
    // lock) or running the write handler.
    ~TSimDevice() override
    {
        std::lock_guard<std::mutex> lock(FShared->Lock);
        ++FInterface->Closes;
        if (FInUse != 0)
            ++FShared->ClosedWhileInUse;
        FShared->Changed.notify_all();
    }

    int ReadTimeout(uint8_t* buffer, std::size_t length, int timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(FShared->Lock);
        TUse use(*this);
        // Clamped to [0, ReadWaitLimitMs]: a 100 ms request with the default limit waits 5 ms, and
        // a negative timeout does not wait at all.
        const int waitMs = std::max(0, std::min(timeoutMs, FShared->ReadWaitLimitMs));
        FShared->Changed.wait_for(lock, std::chrono::milliseconds(waitMs), [this] {
            return !FInterface->Plugged || FInterface->FailNextRead || !FInterface->Input.empty();
        });
        // Order matters: unplugging beats an armed failure, and a failure beats queued input,
        // which stays queued for the next read.
        if (!FInterface->Plugged)
            return -1;
        if (FInterface->FailNextRead) {
            FInterface->FailNextRead = false;
            return -1;
        }
        // Nothing arrived within the wait, so the read returns 0, as a time-out does.
        if (FInterface->Input.empty())
            return 0;
        const std::vector<uint8_t> report = std::move(FInterface->Input.front());
        FInterface->Input.pop_front();
        ++FInterface->Reads;
        FShared->Changed.notify_all();
        // A report longer than the buffer is cut and the rest is lost: a 65-byte report read into
        // 64 bytes returns 64.
        const std::size_t n = std::min(length, report.size());
        std::copy_n(report.begin(), n, buffer);
        return int(n);
    }

    int Write(const uint8_t* data, std::size_t length) override
    {
        std::unique_lock<std::mutex> lock(FShared->Lock);
        TUse use(*this);
        if (!FInterface->Plugged || FInterface->FailWrites)
            return -1;
        // Raised before the hold and notified, so WaitWriteInFlight sees a held writer.
        ++FInterface->WritesInFlight;
        FShared->Changed.notify_all();
        FShared->Changed.wait(lock, [this] { return !FInterface->HoldWrites || !FInterface->Plugged; });
        --FInterface->WritesInFlight;
        // A write held across an unplug fails and is not recorded.
        if (!FInterface->Plugged)
            return -1;
        std::vector<uint8_t> report(data, data + length);
        FInterface->Writes.push_back(report);
        // Copied under the lock and called after unlocking, so a handler that calls QueueInput,
        // which takes the same lock, does not deadlock. TUse lives until the return, so the handle
        // still counts as in use while the handler runs.
        const TSimHidBackend::TWriteHandler handler = FInterface->WriteHandler;
        lock.unlock();
        if (handler)
            handler(report);
        return int(length);
    }

    uint16_t InputReportLength() const override { return FInterface->Info.InputReportLength; }
    uint16_t OutputReportLength() const override { return FInterface->Info.OutputReportLength; }

private:
    // Counts a read or write running on this handle.
    class TUse
    {
    public:
        explicit TUse(TSimDevice& device) : FDevice(device) { ++FDevice.FInUse; }
        ~TUse() { --FDevice.FInUse; }

    private:
        TSimDevice& FDevice;
    };

    std::shared_ptr<TSimHidBackend::TShared> FShared;
    std::shared_ptr<TInterface> FInterface;  // Info is never changed after plugging
    std::atomic<int> FInUse{0};  // reads and writes running; atomic, as a write ends outside the lock
};

}  // namespace

TSimHidBackend::TSimHidBackend() : FShared(std::make_shared<TShared>()) {}

TSimHidBackend::~TSimHidBackend()
{
    // Release every held writer so no thread stays blocked in a dead test.
    std::lock_guard<std::mutex> lock(FShared->Lock);
    for (auto& [path, iface] : FShared->ByPath)
        iface->HoldWrites = false;
    FShared->Changed.notify_all();
}

THidDeviceInfo TSimHidBackend::Interface(const std::string& path, uint16_t vendorId, uint16_t productId,
                                         uint16_t inputLength, uint16_t outputLength, int32_t interfaceNumber)
{
    THidDeviceInfo info;
    info.Path = path;
    info.VendorId = vendorId;
    info.ProductId = productId;
    info.Manufacturer = "Simulated";
    info.Product = "Board";
    info.UsagePage = 0xFF00;
    info.Usage = 1;
    info.InputReportLength = inputLength;
    info.OutputReportLength = outputLength;
    info.InterfaceNumber = interfaceNumber;
    return info;
}

bool TSimHidBackend::Init()
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    ++FShared->InitCount;
    return true;
}

std::vector<THidDeviceInfo> TSimHidBackend::Enumerate()
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    std::vector<THidDeviceInfo> list;
    for (const auto& iface : FShared->Plugged)
        list.push_back(iface->Info);
    return list;
}

std::unique_ptr<THidDevice> TSimHidBackend::OpenPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    const std::shared_ptr<TInterface> iface = FShared->Find(path);
    // An unknown or unplugged path, or an armed FailOpen, yields null and does not count an open.
    if (!iface || !iface->Plugged || iface->FailOpen)
        return nullptr;
    ++iface->Opens;
    // The handle shares TShared, so it stays usable after the backend is destroyed.
    return std::make_unique<TSimDevice>(FShared, iface);
}

void TSimHidBackend::Plug(const THidDeviceInfo& info)
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    std::shared_ptr<TInterface> iface = FShared->Find(info.Path);
    if (!iface) {
        iface = std::make_shared<TInterface>();
        FShared->ByPath[info.Path] = iface;
    } else if (iface->Plugged) {
        // Plugging a path that is already plugged is ignored, including any new info.
        return;
    }
    // A re-plugged interface is a fresh board: nothing queued, nothing failing.
    const int opens = iface->Opens;
    const int closes = iface->Closes;
    *iface = TInterface{};
    iface->Info = info;
    iface->Opens = opens;
    iface->Closes = closes;
    // Appended at the end, so a re-plugged interface is enumerated after every other plugged one.
    FShared->Plugged.push_back(iface);
}

void TSimHidBackend::Unplug(const std::string& path)
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    const std::shared_ptr<TInterface> iface = FShared->Find(path);
    if (!iface)
        return;
    // Open handles keep their pointer; the notify below makes their blocked reads and held writes
    // return -1.
    iface->Plugged = false;
    auto& plugged = FShared->Plugged;
    plugged.erase(std::remove(plugged.begin(), plugged.end(), iface), plugged.end());
    FShared->Changed.notify_all();
}

void TSimHidBackend::QueueInput(const std::string& path, std::vector<uint8_t> report)
{
    // A report for an unknown path is dropped, because Modify does nothing then; the other setters
    // below behave the same way.
    FShared->Modify(path, [&](TInterface& iface) { iface.Input.push_back(std::move(report)); });
}

bool TSimHidBackend::WaitInputConsumed(const std::string& path, int timeoutMs)
{
    return FShared->WaitFor(path, timeoutMs, [](TInterface& iface) { return iface.Input.empty(); });
}

void TSimHidBackend::FailNextRead(const std::string& path)
{
    FShared->Modify(path, [](TInterface& iface) { iface.FailNextRead = true; });
}

void TSimHidBackend::SetFailWrites(const std::string& path, bool on)
{
    FShared->Modify(path, [on](TInterface& iface) { iface.FailWrites = on; });
}

void TSimHidBackend::SetFailOpen(const std::string& path, bool on)
{
    FShared->Modify(path, [on](TInterface& iface) { iface.FailOpen = on; });
}

void TSimHidBackend::SetWriteHandler(const std::string& path, TWriteHandler handler)
{
    FShared->Modify(path, [&](TInterface& iface) { iface.WriteHandler = std::move(handler); });
}

void TSimHidBackend::HoldWrites(const std::string& path)
{
    FShared->Modify(path, [](TInterface& iface) { iface.HoldWrites = true; });
}

void TSimHidBackend::ReleaseWrites(const std::string& path)
{
    FShared->Modify(path, [](TInterface& iface) { iface.HoldWrites = false; });
}

bool TSimHidBackend::WaitWriteInFlight(const std::string& path, int timeoutMs)
{
    return FShared->WaitFor(path, timeoutMs, [](TInterface& iface) { return iface.WritesInFlight > 0; });
}

void TSimHidBackend::SetReadWaitLimitMs(int ms)
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    FShared->ReadWaitLimitMs = ms;
}

std::vector<std::vector<uint8_t>> TSimHidBackend::Writes(const std::string& path) const
{
    return FShared->Query(path, [](TInterface& iface) { return iface.Writes; });
}

int TSimHidBackend::WriteCount(const std::string& path) const
{
    return FShared->Query(path, [](TInterface& iface) { return int(iface.Writes.size()); });
}

int TSimHidBackend::ReadCount(const std::string& path) const
{
    return FShared->Query(path, [](TInterface& iface) { return iface.Reads; });
}

int TSimHidBackend::OpenCount(const std::string& path) const
{
    return FShared->Query(path, [](TInterface& iface) { return iface.Opens; });
}

int TSimHidBackend::CloseCount(const std::string& path) const
{
    return FShared->Query(path, [](TInterface& iface) { return iface.Closes; });
}

int TSimHidBackend::OpenHandles(const std::string& path) const
{
    return FShared->Query(path, [](TInterface& iface) { return iface.Opens - iface.Closes; });
}

int TSimHidBackend::InitCount() const
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    return FShared->InitCount;
}

int TSimHidBackend::ClosedWhileInUse() const
{
    std::lock_guard<std::mutex> lock(FShared->Lock);
    return FShared->ClosedWhileInUse;
}

}  // namespace sim
