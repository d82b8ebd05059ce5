#pragma once
// The whole road to any simulated board: the board plugged into the
// simulated HID backend, found by the real driver registry and connection,
// its reports read by the real reader thread and the registry's driver, and
// the machine I/O layer installed over it; fresh settings in a private
// configuration folder and a captured log. TBoardTest<TSim> is for the
// families whose driver is not the STB4100 (CardFixture.h keeps that one).
//
// The boards answer what they read; the tests stand in for the status poll
// by polling the driver while they wait for the board's state to come back.

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "MachineTestSupport.h"
#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/CoordinateSystems.h"
#include "machine/HidConnection.h"
#include "machine/LayerWiring.h"
#include "machine/MachineIO.h"
#include "machine/StatusPoll.h"
#include "sim/SimHidBackend.h"
#include "sim/SimHost.h"
#include "sim/SimWait.h"

namespace boardtest {

// Real milliseconds a test waits for the reader thread before it fails.
constexpr int BoardWaitMs = 20000;
// Where the board is plugged in.
inline const std::string BoardPath = "/dev/hidraw-board";

template <class TSim>
class TBoardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        CreateDeviceRegistry();
        SetHidDriverRegistry(nullptr);
        InitHidUnit();
        FPreviousHost = GetDeviceHost();
        FPreviousHooks = GetHidConnectionHooks();
        SetHidConnectionHooks({});
        InitMachineIO();
        SetHidBackend(&Backend);
        Board.PlugInto(Backend, BoardPath);
        Log.Take();
    }

    void TearDown() override
    {
        DisconnectDevice();
        EXPECT_TRUE(WaitForStatusPollEnded(BoardWaitMs));
        EXPECT_TRUE(Board.Errors().empty()) << ::testing::PrintToString(Board.Errors());
        SetHidBackend(nullptr);
        SetHidConnectionHooks(FPreviousHooks);
        SetDeviceHost(FPreviousHost);
        SetInterpreterMachine(nullptr);
        SetInitCoordHooks({});
        SetMachineControlLinks({});
        RestoreDefaultSettings();
    }

    // Polls the driver (as the status poll would) until GetCoordinates in the
    // system reads the values; false, with the last reading, after BoardWaitMs.
    bool WaitForCoordinates(const TAxisValues& expected, int system = csWork)
    {
        TAxisValues values{};
        const bool read = sim::WaitUntil(
            [&] {
                PollDevice();
                return GetCoordinates(values, system) && values == expected;
            },
            BoardWaitMs);
        if (!read)
            ADD_FAILURE() << "last read " << ::testing::PrintToString(values);
        return read;
    }

    // Polls until pred holds.
    template <class TPred>
    bool PollUntil(TPred pred)
    {
        return sim::WaitUntil(
            [&] {
                PollDevice();
                return pred();
            },
            BoardWaitMs);
    }

    sim::TLogCapture Log;
    sim::TSimHidBackend Backend;
    TSim Board;

private:
    machinetest::TConfigFolder FConfigFolder{"millrune_board_"};
    IDeviceHost* FPreviousHost = nullptr;
    THidConnectionHooks FPreviousHooks;
};

// Records the handwheel's jog steps that reach the machine layer (on the
// reader thread) while it is installed.
class TJogRecorder
{
public:
    TJogRecorder()
    {
        TMachineControlLinks links;
        links.StepJogAxis = [this](int axis, int counts, int multiplier) {
            std::lock_guard<std::mutex> guard(FLock);
            FJogs.push_back({axis, counts, multiplier});
        };
        SetMachineControlLinks(links);
    }
    ~TJogRecorder() { SetMachineControlLinks({}); }
    TJogRecorder(const TJogRecorder&) = delete;
    TJogRecorder& operator=(const TJogRecorder&) = delete;

    // Axis, counts and multiplier of each step so far.
    std::vector<std::array<int, 3>> Jogs() const
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FJogs;
    }
    // Waits (real time) until a step has arrived.
    bool WaitForJog() const
    {
        return sim::WaitUntil([this] { return !Jogs().empty(); }, BoardWaitMs);
    }

private:
    mutable std::mutex FLock;
    std::vector<std::array<int, 3>> FJogs;
};

// Gives the registry's driver of a family the simulated board's protocol
// tables for one test, and the real ones back afterwards.
template <class TDriver, class TProtocol>
class TTestProtocol
{
public:
    TTestProtocol(int index, const TProtocol* tables)
    {
        CreateDeviceRegistry();
        FDriver = dynamic_cast<TDriver*>(GetRegisteredDevice(index));
        if (FDriver)
            FDriver->UseProtocol(tables);
    }
    ~TTestProtocol()
    {
        if (FDriver)
            FDriver->UseProtocol(TDriver::BoardProtocol());
    }
    TTestProtocol(const TTestProtocol&) = delete;
    TTestProtocol& operator=(const TTestProtocol&) = delete;

    TDriver* Driver() const { return FDriver; }

private:
    TDriver* FDriver = nullptr;
};

}  // namespace boardtest
