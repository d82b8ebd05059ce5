// Connection to the controller board: enumeration, choice of the read and
// write interfaces, opening and closing, and device-change handling.
//
// A board is found by its USB ids (the stored ones, or in automatic mode the
// first ids the driver registry knows). Its interfaces are walked in
// enumeration order: one with input reports becomes the read interface, one
// with output reports the write interface, a later one replacing an earlier
// one, until both are found. A one-interface board is opened once and used
// both ways.

#include "machine/connection/HidConnection.h"

#include <algorithm>
#include <memory>

#include "config/Settings.h"
#include "machine/connection/HidReader.h"
#include "machine/connection/HidState.h"
#include "machine/connection/StatusPoll.h"
#include "platform/Clock.h"
#include "platform/HookTable.h"

#include <utility>

std::atomic<bool> HidConnected{false};
std::vector<THidDeviceInfo> HidDeviceList;

namespace {

constexpr std::string_view TextConnectDevice = "Please connect the device, and select it in the settings.";
constexpr std::string_view TextNotSupported = "Selected device is not supported.";
constexpr std::string_view TextConnectionError = "Connection error.";
constexpr std::string_view TextConnectionSuccessful = "Connection successful.";
constexpr std::string_view TextConnectionTerminated = "Connection terminated.";

THookTable<TConnectionHooks>& ConnectionHooks()
{
    static THookTable<TConnectionHooks>& hooks =
        *new THookTable<TConnectionHooks>;  // never destroyed: the reader calls it
    return hooks;
}

class TRealDriverRegistry final : public IHidDriverRegistry
{
public:
    bool SelectDevice(uint16_t vendor, uint16_t product) override { return ::SelectDevice(vendor, product); }
    TBaseDevice* FindDevice(uint16_t vendor, uint16_t product) override { return ::FindDevice(vendor, product); }
    TBaseDevice* GetCurrentDevice() override { return ::GetCurrentDevice(); }
};

TRealDriverRegistry RealDriverRegistry;
std::atomic<IHidDriverRegistry*> DriverRegistry{&RealDriverRegistry};

IHidDriverRegistry& Drivers() { return *DriverRegistry.load(); }

// The write path as the drivers' report writer (DeviceSendReport).
class THidReportWriter final : public IHidReportWriter
{
public:
    int WriteHidReport(std::span<const uint8_t> data, bool zeroFill, uint8_t reportId) override
    {
        return ::WriteHidReport(data, zeroFill, reportId);
    }
};

void EnumerateIntoHidDeviceList()
{
    THidBackend& backend = GetHidBackend();
    backend.Init();
    HidDeviceList = backend.Enumerate();
}

bool IsListed(const std::string& path)
{
    return !path.empty() && std::any_of(HidDeviceList.begin(), HidDeviceList.end(), [&](const THidDeviceInfo& info) {
        return info.Path == path;
    });
}

// Automatic mode: the driver's flagged default pulse width, stored as a
// 16-bit value over the width byte and the reserved byte after it, then the
// flagged default period for that width. A list without a default leaves the
// stored value as it is.
void StoreDriverDefaults(TBaseDevice& driver)
{
    int16_t width = DeviceSettings.PulseWidth;
    bool widthFound = false;
    driver.EnumPulseWidths([&](int16_t value, std::string_view, bool isDefault) {
        if (isDefault) {
            width = value;
            widthFound = true;
        }
        return true;
    });
    if (widthFound) {
        DeviceSettings.PulseWidth = uint8_t(uint16_t(width) & 0xFF);
        DeviceSettings.Reserved5 = uint8_t(uint16_t(width) >> 8);
    }
    driver.EnumPulsePeriods(width, [&](int16_t value, std::string_view, bool isDefault) {
        if (isDefault)
            DeviceSettings.PulsePeriod = value;
        return true;
    });
}

// Device-change polling: the paths of the previous poll's enumeration.
struct TDeviceChangePoll
{
    bool Started = false;
    int64_t LastPoll = 0;
    std::vector<std::string> Paths;
};
TDeviceChangePoll DeviceChangePoll;  // GUI thread only

// Names one board on its interfaces, for the refusal memory.
std::string BoardKey(const std::string& writePath, const std::string& readPath)
{
    return std::to_string(DeviceSettings.VendorId) + ':' + std::to_string(DeviceSettings.ProductId) + '|' + writePath +
        '|' + readPath;
}

// Forgets a refused board once none of its interfaces is listed any more (it
// was unplugged): plugged in again, it is tried again.
void ForgetUnpluggedRefusal()
{
    THidConnectionState& state = HidState();
    TLockGuard lock(state.ConnectionLock);
    if (state.RefusedKey.empty())
        return;
    if (!IsListed(state.RefusedWritePath) && !IsListed(state.RefusedReadPath))
        state.RefusedKey.clear();
}

void RefuseBoard(const std::string& key, const std::string& writePath, const std::string& readPath);

std::vector<std::string> PathsOf(const std::vector<THidDeviceInfo>& list)
{
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const THidDeviceInfo& info : list)
        paths.push_back(info.Path);
    return paths;
}

}  // namespace

// ---- shared state -----------------------------------------------------------

THidConnectionState& HidState()
{
    static THidConnectionState* const state = new THidConnectionState;
    return *state;
}

std::shared_ptr<THidDevice> TakeHidReadDevice()
{
    THidConnectionState& state = HidState();
    TLockGuard lock(state.ConnectionLock);
    return HidConnected.load() ? state.ReadDevice : nullptr;
}

std::shared_ptr<THidDevice> TakeHidWriteDevice()
{
    THidConnectionState& state = HidState();
    TLockGuard lock(state.ConnectionLock);
    return HidConnected.load() ? state.WriteDevice : nullptr;
}

void MarkHidConnectionLost(const std::shared_ptr<THidDevice>& device)
{
    THidConnectionState& state = HidState();
    {
        TLockGuard lock(state.ConnectionLock);
        if (state.ReadDevice != device || !HidConnected.load())
            return;
        state.ConnectionLost = true;
        HidConnected.store(false);
    }
    AddLogMessage(TextConnectionTerminated, lkError, true);
}

void SetHidDriverRegistry(IHidDriverRegistry* registry)
{
    DriverRegistry.store(registry ? registry : &RealDriverRegistry);
}

TBaseDevice* CurrentHidDriver() { return Drivers().GetCurrentDevice(); }

// ---- connection ---------------------------------------------------------------

void StartHidConnectionLayer()
{
    static THidReportWriter& writer = *new THidReportWriter;  // never destroyed: worker threads write through it
    HidState();
    SetHidReportWriter(&writer);
}

void RefreshHidDeviceList() { EnumerateIntoHidDeviceList(); }

void ForgetBoardRefusal()
{
    THidConnectionState& state = HidState();
    TLockGuard lock(state.ConnectionLock);
    state.RefusedKey.clear();
    state.RefusedWritePath.clear();
    state.RefusedReadPath.clear();
}

bool AutoConnect()
{
    EnumerateIntoHidDeviceList();
    ForgetUnpluggedRefusal();
    const bool automatic =
        GeneralSettings.AutoSelectDevice != 0 || (DeviceSettings.VendorId == 0 && DeviceSettings.ProductId == 0);
    std::string readPath;
    std::string writePath;
    for (const THidDeviceInfo& info : HidDeviceList) {
        if (automatic) {
            TBaseDevice* driver = Drivers().FindDevice(info.VendorId, info.ProductId);
            if (driver == nullptr)
                continue;
            DeviceSettings.VendorId = info.VendorId;
            DeviceSettings.ProductId = info.ProductId;
            StoreDriverDefaults(*driver);
        } else if (info.VendorId != DeviceSettings.VendorId || info.ProductId != DeviceSettings.ProductId) {
            continue;
        }
        if (info.InputReportLength != 0)
            readPath = info.Path;
        if (info.OutputReportLength != 0)
            writePath = info.Path;
        if (!readPath.empty() && !writePath.empty())
            return ConnectDevice(writePath, readPath);
    }
    AddLogMessage(TextConnectDevice, lkHint, true);
    return false;
}

bool ConnectDevice(const std::string& writePath, const std::string& readPath)
{
    THidConnectionState& state = HidState();
    if (!Drivers().SelectDevice(DeviceSettings.VendorId, DeviceSettings.ProductId)) {
        DisconnectDevice();
        AddLogMessage(TextNotSupported, lkError, true);
        HidConnected.store(false);
        return false;
    }

    const std::string key = BoardKey(writePath, readPath);
    bool keep = false;
    {
        TLockGuard lock(state.ConnectionLock);
        // A board its driver refused stays refused while it is plugged in:
        // the refusal has been shown, an Apply does not show it again.
        if (state.RefusedKey == key)
            return false;
        keep = HidConnected.load() && state.WriteDevice && state.WritePath == writePath && state.ReadDevice &&
            state.ReadPath == readPath;
    }
    if (!keep) {
        DisconnectDevice();
        THidBackend& backend = GetHidBackend();
        std::shared_ptr<THidDevice> writeDevice = backend.OpenPath(writePath);
        std::shared_ptr<THidDevice> readDevice = readPath == writePath ? writeDevice : backend.OpenPath(readPath);
        bool connected = false;
        {
            TLockGuard lock(state.ConnectionLock);
            state.WriteDevice = writeDevice;
            state.ReadDevice = readDevice;
            state.WritePath = writeDevice ? writePath : std::string();
            state.ReadPath = readDevice ? readPath : std::string();
            state.ConnectionLost = false;
            connected = writeDevice != nullptr || readDevice != nullptr;
            HidConnected.store(connected);
        }
        if (!connected) {
            AddLogMessage(TextConnectionError, lkError, true);
            return false;
        }
    }

    // A defined state on every connection, also to the unchanged board.
    const TConnectionHooks hooks = GetConnectionHooks();
    if (hooks.PrepareBoard)
        hooks.PrepareBoard();
    // The reader runs before the driver's Connect: some drivers wait in it for
    // the board's answer. The driver is handed what it needs of the settings,
    // read here under the settings lock; it reads no settings record itself,
    // on the reader thread or any other.
    StartHidReader();
    if (!CurrentHidDriver()->Connect(ReadConnectSettings())) {
        // The driver has said why it refuses the board. The connection ends
        // here, without "Connection terminated.": it never began.
        RefuseBoard(key, writePath, readPath);
        return false;
    }
    if (!keep)
        AddLogMessage(TextConnectionSuccessful, lkInformation, true);
    StartStatusPoll(DeviceSettings.ScanPeriodMs);
    if (hooks.BoardConnected)
        hooks.BoardConnected();
    return HidConnected.load();
}

namespace {

// Stops the driver, the reader and the poll and forgets the handles (the
// last reader or writer call still holding one closes it when it returns).
// True when a board was connected.
bool CloseDevices()
{
    THidConnectionState& state = HidState();
    CurrentHidDriver()->Disconnect();
    StopHidReader();
    StopStatusPoll();
    TLockGuard lock(state.ConnectionLock);
    state.WriteDevice.reset();
    state.ReadDevice.reset();
    state.WritePath.clear();
    state.ReadPath.clear();
    state.ConnectionLost = false;
    return HidConnected.exchange(false);
}

// Closes a board whose driver refused it and remembers it as refused.
void RefuseBoard(const std::string& key, const std::string& writePath, const std::string& readPath)
{
    CloseDevices();
    THidConnectionState& state = HidState();
    TLockGuard lock(state.ConnectionLock);
    state.RefusedKey = key;
    state.RefusedWritePath = writePath;
    state.RefusedReadPath = readPath;
}

}  // namespace

bool DisconnectDevice()
{
    const bool wasConnected = CloseDevices();
    if (wasConnected)
        AddLogMessage(TextConnectionTerminated, lkError, true);
    return false;
}

void CheckConnection()
{
    THidConnectionState& state = HidState();
    bool lost = false;
    std::string writePath;
    std::string readPath;
    {
        TLockGuard lock(state.ConnectionLock);
        lost = state.ConnectionLost;
        writePath = state.WritePath;
        readPath = state.ReadPath;
    }

    if (lost) {
        // The reader found the board failing and has already said so: keep
        // the position, close what is left, and connect again only when the
        // board is still there (a failed read without a pulled cable).
        SaveInitCoord();
        DisconnectDevice();
        EnumerateIntoHidDeviceList();
        if (IsListed(readPath) || IsListed(writePath))
            AutoConnect();
        return;
    }
    if (!HidConnected.load()) {
        AutoConnect();
        return;
    }
    EnumerateIntoHidDeviceList();
    if (IsListed(writePath) || IsListed(readPath))
        return;
    SaveInitCoord();
    DisconnectDevice();
}

bool PollHidDeviceChanges()
{
    bool lost = false;
    {
        THidConnectionState& state = HidState();
        TLockGuard lock(state.ConnectionLock);
        lost = state.ConnectionLost;
    }
    TClock& clock = GetClock();
    const int64_t now = clock.Now();
    // A clock that went back (another clock installed) counts as due.
    const bool due = !DeviceChangePoll.Started || now < DeviceChangePoll.LastPoll ||
        now - DeviceChangePoll.LastPoll >= clock.MsToTicks(DeviceChangePollMs);
    if (!due && !lost)
        return false;

    const std::vector<std::string> before = DeviceChangePoll.Started ? DeviceChangePoll.Paths : PathsOf(HidDeviceList);
    THidBackend& backend = GetHidBackend();
    backend.Init();
    DeviceChangePoll.Paths = PathsOf(backend.Enumerate());
    DeviceChangePoll.LastPoll = now;
    DeviceChangePoll.Started = true;
    if (!lost && DeviceChangePoll.Paths == before)
        return false;
    CheckConnection();
    return true;
}

void SetConnectionHooks(TConnectionHooks hooks) { ConnectionHooks().Set(std::move(hooks)); }

TConnectionHooks GetConnectionHooks() { return ConnectionHooks().Get(); }
