// The whole road to the two simulated NOVUSUN boards: the connection finds
// each through the simulated HID backend and the driver registry, the reader
// thread feeds its status reports to the real driver, the machine I/O layer
// reads positions and sets outputs and the spindle, motion packets move the
// board's counters by exactly their steps, and the NVxMxV2 pendant's keys
// reach the program through the reader thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "SimBoardFixture.h"
#include "config/Settings.h"
#include "devices/Nvumskv1Driver.h"
#include "devices/Nvxmxv2Driver.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/MachineIO.h"
#include "sim/SimClock.h"
#include "sim/SimNVUMSKV1.h"
#include "sim/SimNVxMxV2.h"
#include "sim/SimWait.h"

namespace {

using sim::TSimNVUMSKV1;
using sim::TSimNVxMxV2;
using simboardtest::BoardWaitMs;

void AssignOutput(int function, int pin)
{
    OutputPortDefs[size_t(function)].Assigned = 1;
    OutputPortDefs[size_t(function)].Pin = pin;
    OutputPortDefs[size_t(function)].Inverted = 0;
}

// A packet of count ticks with a known pattern, and the steps it adds per axis.
TPacketTicks Pattern(int packet, int count, std::array<int64_t, 6>& sums)
{
    TPacketTicks ticks{};
    for (int tick = 0; tick < count; ++tick) {
        ticks[size_t(tick)].Steps = {int16_t(packet % 7 - 3), int16_t(tick * 100 - 900), 32766,
                                     int16_t(-packet),        int16_t(tick % 3),         -32766};
        for (int axis = 0; axis < 6; ++axis)
            sums[size_t(axis)] += ticks[size_t(tick)].Steps[size_t(axis)];
    }
    return ticks;
}

TAxisValues Plus(const TAxisValues& base, const std::array<int64_t, 6>& sums)
{
    TAxisValues values{};
    for (size_t axis = 0; axis < 6; ++axis)
        values[axis] = int32_t(base[axis] + sums[axis]);
    return values;
}

// Connects and waits (polling) until the driver's first status report has
// completed the connection.
template <class TDriver>
bool ConnectAndSettle(int ready)
{
    if (!AutoConnect())
        return false;
    auto* driver = dynamic_cast<TDriver*>(CurrentHidDriver());
    return driver != nullptr &&
        sim::WaitUntil(
               [driver, ready] {
                   PollDevice();
                   return int(driver->ConnectionState()) == ready;
               },
               BoardWaitMs);
}

class EndToEndNVUMSKV1 : public simboardtest::TBoardTest<TSimNVUMSKV1>
{
protected:
    EndToEndNVUMSKV1() : TBoardTest("/dev/hidraw-nvumskv1") {}

    bool Connect() { return ConnectAndSettle<TDevNVUMSKV1>(nvuReady); }
};

TEST_F(EndToEndNVUMSKV1, ConnectMotionOutputsAndSpindle)
{
    AxisSettings[axY].InvertDirection = 1;
    AxisSettings[axC].InvertStep = 1;
    SavedDevicePosition = {100, -200, 300, -400, 500, -600};
    ASSERT_TRUE(Connect());
    EXPECT_EQ(DeviceSettings.VendorId, TSimNVUMSKV1::VendorId);
    EXPECT_EQ(DeviceSettings.ProductId, TSimNVUMSKV1::ProductId);
    EXPECT_DOUBLE_EQ(GetDevicePacketPeriod(), 60.54);
    EXPECT_EQ(GetDeviceTicksPerPacket(), 30);
    EXPECT_EQ(Sim.DirMask(), 0x02);
    EXPECT_EQ(Sim.StepMask(), 0x20);
    ASSERT_TRUE(WaitForCoordinates({100, -200, 300, -400, 500, -600}));

    std::array<int64_t, 6> sums{};
    for (int packet = 0; packet < 40; ++packet) {
        TPacketTicks ticks = Pattern(packet, 30, sums);
        ASSERT_TRUE(SendTicks(ticks)) << "packet " << packet;
    }
    EXPECT_EQ(Sim.Counters(),
              (std::array<int32_t, 6>{int32_t(sums[0]), int32_t(sums[1]), int32_t(sums[2]), int32_t(sums[3]),
                                      int32_t(sums[4]), int32_t(sums[5])}));
    ASSERT_TRUE(WaitForCoordinates(Plus({100, -200, 300, -400, 500, -600}, sums)));

    AssignOutput(ofCooling, 3);
    SwitchCooling(true);
    PollDevice();
    EXPECT_EQ(Sim.Outputs(), 1u << 4);
    SetSpindleValue(25000);
    EXPECT_EQ(Sim.PwmWord(), 1151);
}

class EndToEndNVxMxV2 : public simboardtest::TBoardTest<TSimNVxMxV2>
{
protected:
    EndToEndNVxMxV2() : TBoardTest("/dev/hidraw-nvxmxv2") {}

    void SetUp() override
    {
        TBoardTest::SetUp();
        // Connect's sleeps (on this thread; the jog thread the connection
        // starts sleeps on this clock too) last until the reader thread has
        // taken the board's answer.
        Clock.SetSleepHook([this, test = std::this_thread::get_id()] {
            if (std::this_thread::get_id() != test)
                return;
            ConnectSleeps.fetch_add(1);
            auto* driver = dynamic_cast<TDevNVxMxV2*>(GetRegisteredDevice(DeviceIndexNVxMxV2));
            sim::WaitUntil([driver] { return driver && driver->DeviceInfo().Received; }, BoardWaitMs);
        });
        SetClock(&Clock);
    }

    void TearDown() override
    {
        TBoardTest::TearDown();
        SetClock(nullptr);
    }

    bool Connect() { return ConnectAndSettle<TDevNVxMxV2>(nvxReady); }

    sim::TSleepCountingClock Clock;
    std::atomic<int> ConnectSleeps{0};
};

TEST_F(EndToEndNVxMxV2, ConnectMotionOutputsAndSpindle)
{
    Sim.SetDeviceInfo(4, 0, 587);
    SavedDevicePosition = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(Connect());
    EXPECT_EQ(DeviceSettings.VendorId, TSimNVxMxV2::VendorId);
    // The answer ends the wait: at most one sleep (none when the reader
    // thread has taken it before Connect looks), never the 50 of a silent board.
    EXPECT_LE(ConnectSleeps.load(), 1);
    EXPECT_DOUBLE_EQ(GetDevicePacketPeriod(), 45.18);
    EXPECT_EQ(GetDeviceTicksPerPacket(), 20);
    const std::vector<uint8_t> connectOrder = {0xD0, 0xCD, 0xDD, 0xDE, 0xD0, 0xC9, 0xCE, 0xC9};
    // The connection may set the spindle (C9) before it calls Connect.
    const auto commands = Sim.Commands();
    const auto start = std::find(commands.begin(), commands.end(), uint8_t(0xD0));
    ASSERT_GE(commands.end() - start, ptrdiff_t(connectOrder.size()));
    EXPECT_EQ(std::vector<uint8_t>(start, start + ptrdiff_t(connectOrder.size())), connectOrder);
    ASSERT_TRUE(WaitForCoordinates({1, 2, 3, 4, 5, 6}));

    std::array<int64_t, 6> sums{};
    for (int packet = 0; packet < 40; ++packet) {
        TPacketTicks ticks = Pattern(packet, packet % 2 ? 20 : 13, sums);
        ASSERT_TRUE(SendTicks(ticks)) << "packet " << packet;
    }
    ASSERT_TRUE(WaitForCoordinates(Plus({1, 2, 3, 4, 5, 6}, sums)));

    AssignOutput(ofCooling, 3);
    SwitchCooling(true);
    PollDevice();
    EXPECT_EQ(Sim.Outputs(), 1u << 2);
    SetSpindleValue(25000);
    EXPECT_EQ(Sim.SpindleCode(), 50u);
}

// NV MPG keys ride in the board's status reports: the reader thread selects
// the axis, and Start reaches the main window's action through the host.
TEST_F(EndToEndNVxMxV2, PendantKeysReachTheProgram)
{
    DeviceSettings.DeviceMode = NVModeNVMpg;
    // The reader thread may send actions until the connection ends, after
    // this body: the window stand-in holds what it records.
    struct TSent
    {
        std::mutex Lock;
        std::vector<int> Actions;
    };
    auto sent = std::make_shared<TSent>();
    TMachineWindow links;
    links.SendCncAction = [sent](int code) {
        std::lock_guard<std::mutex> guard(sent->Lock);
        sent->Actions.push_back(code);
        return true;
    };
    std::mutex& lock = sent->Lock;
    const std::vector<int>& actions = sent->Actions;
    links.GetPanelDisplayCoords = [](std::array<double, AxisCount>& coords) {
        coords = {1, 2, 3, 0, 0, 0};
        return true;
    };
    SetMachineWindow(links);
    ASSERT_TRUE(Connect());

    Sim.QueueKey(TNVxMxV2Pendant::keyNextAxis);
    Sim.QueueKey(TNVxMxV2Pendant::keyNextAxis);
    Sim.QueueKey(TNVxMxV2Pendant::keyStart);
    ASSERT_TRUE(sim::WaitUntil(
        [&] {
            PollDevice();
            std::lock_guard<std::mutex> guard(lock);
            return !actions.empty() && Sim.LastDisplay()[42] == 1;
        },
        BoardWaitMs))
        << "the keys did not arrive";
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(actions, std::vector<int>{ifStart});
    EXPECT_EQ(Sim.DisplayCoords(), (std::array<int32_t, 6>{1000, 2000, 3000, 0, 0, 0}));
}

}  // namespace
