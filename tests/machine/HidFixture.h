#pragma once
// What the connection, reader and write-path tests share: a test driver that
// records what the machine layer asks of it, a driver registry holding it,
// and a fixture that installs both with the simulated HID backend, a fresh set
// of settings, a private folder for "cncinitcoord.bin" and a captured log.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "MachineTestSupport.h"
#include "config/Settings.h"
#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "machine/connection/HidConnection.h"
#include "machine/jog/JogEngine.h"
#include "machine/reactions/MachineEvents.h"
#include "machine/connection/StatusPoll.h"
#include "platform/Clock.h"
#include "sim/SimHidBackend.h"
#include "sim/SimHost.h"
#include "sim/SimWait.h"

namespace hidtest {

// The board the tests plug in.
constexpr uint16_t BoardVendor = 0xA720;
constexpr uint16_t BoardProduct = 0xF803;
// A full unnumbered 64-byte report and its id byte.
constexpr uint16_t FullReport = 65;

using sim::WaitUntil;

// A driver that records what it is asked and answers what the test set.
class TTestDriver final : public TBaseDevice
{
public:
    // The base object's row, taking every report the reader delivers.
    static constexpr TDeviceCapabilities Family{.Status = {.Length = 1, .Placed = false}};

    TTestDriver() : TBaseDevice(Family) {}

    // Answers; set before connecting.
    int TicksPerPacket = 4;
    int MaxStepsPerTick = 254;
    double PacketPeriodMs = 2.0;
    bool SendMotionResult = true;
    std::vector<std::pair<int16_t, bool>> Widths;  // value, is default
    std::vector<std::pair<int16_t, bool>> Periods;  // offered for any width
    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    // Told of each setting the machine layer gives the board (inversions,
    // outputs, spindle), as text such as "SetOutput 3 off".
    std::function<void(const std::string&)> OnSetting;
    // The X counter the board reports (none until set), and its one closed
    // input pin (0: none).
    std::atomic<int32_t> CounterX{0};
    std::atomic<bool> HasPosition{false};
    std::atomic<int> ClosedPin{0};

    // Answers the reader sees; may change while it runs.
    std::atomic<bool> PositionsChanged{false};
    std::atomic<bool> InputsChanged{false};
    std::atomic<int> ThrowingReports{0};  // the next n reports throw

    std::atomic<int> Connects{0};
    std::atomic<int> Disconnects{0};
    std::atomic<int> Polls{0};
    std::atomic<int> EndsOfMotion{0};
    int16_t PeriodsAskedForWidth = -1;

    std::string_view GetName() override { return "Test|Board"; }

    bool EnumPulseWidths(const TDeviceOptionCallback& callback) override
    {
        for (const auto& [value, isDefault] : Widths)
            OfferDeviceOption(callback, value, "width", isDefault);
        return true;
    }

    int EnumPulsePeriods(int16_t pulseWidthId, const TDeviceOptionCallback& callback) override
    {
        PeriodsAskedForWidth = pulseWidthId;
        for (const auto& [value, isDefault] : Periods)
            OfferDeviceOption(callback, value, "period", isDefault);
        return int(Periods.size());
    }

    TPacketFigures PacketFigures() override { return {TicksPerPacket, MaxStepsPerTick, PacketPeriodMs}; }

    bool Connect(const TConnectSettings&) override
    {
        ++Connects;
        if (OnConnect)
            OnConnect();
        return true;
    }

    bool Disconnect() override
    {
        ++Disconnects;
        if (OnDisconnect)
            OnDisconnect();
        return true;
    }

    bool SetDirInvert(int axis, bool on) override { return Setting("SetDirInvert", axis, on); }
    bool SetStepInvert(int axis, bool on) override { return Setting("SetStepInvert", axis, on); }
    bool SetOutput(int pin, bool on) override { return Setting("SetOutput", pin, on); }

    bool GetPosition(TMotorPosition& position) override
    {
        position = {CounterX.load(), 0, 0, 0, 0, 0};
        return HasPosition.load();
    }
    bool GetInput(int pin) override { return pin != 0 && pin == ClosedPin.load(); }

    bool Poll() override
    {
        ++Polls;
        return true;
    }

    bool EndOfMotion() override
    {
        ++EndsOfMotion;
        return true;
    }

    bool SendMotion(const TPacketTicks& ticks, int count) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        FPackets.push_back({ticks, count});
        return SendMotionResult;
    }

    bool ReadStatus(TStatusReport& status) override
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            const std::span<const uint8_t> report = status.Bytes.Bytes();
            FReports.emplace_back(report.begin(), report.end());
        }
        if (ThrowingReports.load() > 0) {
            --ThrowingReports;
            throw std::runtime_error("undecodable report");
        }
        return true;
    }

    TStatusChange StatusRules(const TStatusReport&) override
    {
        return {.Positions = PositionsChanged.load(), .Inputs = InputsChanged.load()};
    }

    std::vector<std::vector<uint8_t>> Reports() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FReports;
    }

    int ReportCount() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return int(FReports.size());
    }

    std::vector<std::pair<TPacketTicks, int>> Packets() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FPackets;
    }

private:
    bool Setting(const char* name, int index, bool on)
    {
        if (OnSetting)
            OnSetting(std::string(name) + " " + std::to_string(index) + (on ? " on" : " off"));
        return true;
    }

    mutable std::mutex FLock;
    std::vector<std::vector<uint8_t>> FReports;
    std::vector<std::pair<TPacketTicks, int>> FPackets;
};

// A registry of test drivers with the real lookup rule: exact id, then the
// vendor-wide id.
class TTestDriverRegistry final : public IHidDriverRegistry
{
public:
    void Add(uint16_t vendor, uint16_t product, TBaseDevice* driver) { FMap[MakeUsbId(vendor, product)] = driver; }

    bool SelectDevice(uint16_t vendor, uint16_t product) override
    {
        TBaseDevice* driver = FindDevice(vendor, product);
        FCurrent.store(driver);
        return driver != nullptr;
    }

    TBaseDevice* FindDevice(uint16_t vendor, uint16_t product) override
    {
        auto found = FMap.find(MakeUsbId(vendor, product));
        if (found == FMap.end())
            found = FMap.find(MakeUsbId(vendor, 0));
        return found == FMap.end() ? nullptr : found->second;
    }

    TBaseDevice* GetCurrentDevice() override
    {
        TBaseDevice* driver = FCurrent.load();
        return driver ? driver : &FBase;
    }

private:
    std::map<TUsbId, TBaseDevice*> FMap;
    std::atomic<TBaseDevice*> FCurrent{nullptr};
    TBaseDevice FBase;
};

// Records, in order, what reaches the test driver: the settings the machine
// layer gives the board and the notes of the test's connect and disconnect
// handlers.
class TCallRecorder
{
public:
    void Add(std::string call)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCalls.push_back(std::move(call));
    }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return std::exchange(FCalls, {});
    }

    int Count(const std::string& call) const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return int(std::count(FCalls.begin(), FCalls.end(), call));
    }

private:
    mutable std::mutex FLock;
    std::vector<std::string> FCalls;
};

class THidTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        // What the connection's events make happen, as the machine's start installs it.
        InstallMachineEventHooks();
        StartHidConnectionLayer();
        SetHidBackend(&Backend);
        Registry.Add(BoardVendor, BoardProduct, &Driver);
        SetHidDriverRegistry(&Registry);
        Driver.OnSetting = [this](const std::string& setting) { Calls.Add(setting); };
        Log.Take();
    }

    void TearDown() override
    {
        DisconnectDevice();
        StopManualControl();
        EXPECT_TRUE(WaitForManualControlEnded(20000));
        EXPECT_TRUE(WaitForStatusPollEnded(20000));
        SetHidDriverRegistry(nullptr);
        SetHidBackend(nullptr);
        SetClock(nullptr);
        RestoreDefaultSettings();
    }

    static THidDeviceInfo Combined(const std::string& path, uint16_t outputLength = FullReport)
    {
        return sim::TSimHidBackend::Interface(path, BoardVendor, BoardProduct, FullReport, outputLength);
    }

    bool InitCoordSaved() const { return std::filesystem::exists(FConfigFolder.Path() / InitCoordFileName); }

    // Lines of the log with this text.
    static int CountLines(const std::vector<sim::TLogLine>& lines, const sim::TLogLine& line)
    {
        return int(std::count(lines.begin(), lines.end(), line));
    }

    sim::TLogCapture Log;
    sim::TSimHidBackend Backend;
    TTestDriver Driver;
    TTestDriverRegistry Registry;
    TCallRecorder Calls;

private:
    machinetest::TConfigFolder FConfigFolder{"millrune_hid_"};
};

inline const sim::TLogLine Successful{"Connection successful.", lkInformation, true};
inline const sim::TLogLine Terminated{"Connection terminated.", lkError, true};
inline const sim::TLogLine ConnectHint{"Please connect the device, and select it in the settings.", lkHint, true};
inline const sim::TLogLine NotSupported{"Selected device is not supported.", lkError, true};
inline const sim::TLogLine ConnectionError{"Connection error.", lkError, true};

}  // namespace hidtest
