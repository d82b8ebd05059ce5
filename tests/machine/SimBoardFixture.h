#pragma once
// What the tests on a simulated board share (TBoardTest; TSimBoardTest for the
// STB4100 board): the board plugged into the simulated HID backend, found by
// the real driver registry and connection, its reports read by the real
// reader thread and driver, and the machine I/O layer installed over it;
// fresh settings in a private configuration folder and a captured log.
//
// The board answers every report it reads with one status report (the real
// boards stream them); the tests stand in for the status poll by polling the
// driver while they wait for the board's state to come back.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "MachineTestSupport.h"
#include "config/Settings.h"
#include "platform/Clock.h"
#include "devices/Driver.h"
#include "devices/Stb4100Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/LayerWiring.h"
#include "machine/connection/StatusPoll.h"
#include "machine/connection/HidConnection.h"
#include "machine/jog/JogEngine.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/MachineIO.h"
#include "sim/SimHidBackend.h"
#include "sim/SimHost.h"
#include "sim/SimSTB4100.h"
#include "sim/SimWait.h"

namespace simboardtest {

inline const std::string BoardPath = "/dev/hidraw-stb4100";
// Real milliseconds a test waits for the reader thread before it fails.
// Generous: under ThreadSanitizer on a two-core machine every report's round
// trip through the reader thread is slow, and a return move has many.
constexpr int BoardWaitMs = 60000;

// Any simulated board (TBoardSim: a sim::TSimFamilyBoard or the STB4100 board) plugged in
// at path, with the real registry, connection, reader and machine I/O.
template <class TBoardSim>
class TBoardTest : public ::testing::Test
{
protected:
    explicit TBoardTest(std::string path) : FPath(std::move(path)) {}

    void SetUp() override
    {
        RestoreDefaultSettings();
        CreateDeviceRegistry();
        SetHidDriverRegistry(nullptr);
        StartHidConnectionLayer();
        FPreviousHost = GetDeviceHost();
        InitMachineIO();
        SetHidBackend(&Backend);
        Sim.PlugInto(Backend, FPath);
        Log.Take();
    }

    void TearDown() override
    {
        DisconnectDevice();
        EXPECT_TRUE(StopJogThread());
        EXPECT_TRUE(WaitForStatusPollEnded(BoardWaitMs));
        EXPECT_TRUE(Sim.Errors().empty()) << ::testing::PrintToString(Sim.Errors());
        SetHidBackend(nullptr);
        SetDeviceHost(FPreviousHost);
        SetInterpreterMachine(nullptr);
        SetInitCoordHooks({});
        SetMachineWindow({});
        RestoreDefaultSettings();
    }

    // Stops the jog thread a connection starts and waits for its end.
    static bool StopJogThread()
    {
        StopManualControl();
        return WaitForManualControlEnded(BoardWaitMs);
    }

    // What the status poll does, and for a board whose poll sends nothing
    // (StreamStatus), one status report as the board would stream it.
    void PollAndStream()
    {
        PollDevice();
        if (StreamStatus)
            Sim.SendStatus();
    }

    // Polls the driver (as the status poll would) until GetCoordinates in the
    // system reads the values; false, with the last reading, after BoardWaitMs.
    bool WaitForCoordinates(const TAxisValues& expected, int system = csWork)
    {
        TAxisValues values{};
        const bool read = sim::WaitUntil(
            [&] {
                PollAndStream();
                return GetCoordinates(values, system) && values == expected;
            },
            BoardWaitMs);
        if (!read)
            ADD_FAILURE() << "last read " << ::testing::PrintToString(values);
        return read;
    }

    sim::TLogCapture Log;
    sim::TSimHidBackend Backend;
    TBoardSim Sim;
    bool StreamStatus = false;

private:
    std::string FPath;
    machinetest::TConfigFolder FConfigFolder{"millrune_card_"};
    IDeviceHost* FPreviousHost = nullptr;
};

class TSimBoardTest : public TBoardTest<sim::TSimSTB4100>
{
protected:
    TSimBoardTest() : TBoardTest(BoardPath) {}

    // Connects and waits (polling) until the board's first usable status
    // report has completed the connection.
    bool Connect()
    {
        if (!AutoConnect())
            return false;
        auto* driver = dynamic_cast<TDevSTB4100*>(CurrentHidDriver());
        return driver != nullptr &&
            sim::WaitUntil(
                   [driver] {
                       PollDevice();
                       return driver->ConnectionState() == stbReady;
                   },
                   BoardWaitMs);
    }

    // Waits until the machine layer's position is the board's own counters.
    bool PositionSettled()
    {
        const auto counters = Sim.Counters();
        return WaitForCoordinates({counters[0], counters[1], counters[2], counters[3], 0, 0});
    }

    // The board goes on reading every report; from now on the clock time of
    // each motion report (report id 3, command word 5) is noted too.
    void RecordMotionReports()
    {
        Backend.SetWriteHandler(BoardPath, [this](const std::vector<uint8_t>& report) { Received(report); });
    }

    // Clock times of the motion reports the board received.
    std::vector<int64_t> MotionTimes() const
    {
        std::lock_guard<std::mutex> lock(FMotionLock);
        return FMotionTimes;
    }

    int MotionCount() const
    {
        std::lock_guard<std::mutex> lock(FMotionLock);
        return int(FMotionTimes.size());
    }

    // Called for every motion report, with its 1-based number, on the writer's thread.
    std::function<void(int)> OnMotionReport;

private:
    void Received(const std::vector<uint8_t>& report)
    {
        const bool motion =
            report.size() > 2 && report[0] == TDevSTB4100::ConfigReportId && report[1] == 5 && report[2] == 0;
        int number = 0;
        if (motion) {
            std::lock_guard<std::mutex> lock(FMotionLock);
            FMotionTimes.push_back(GetClock().Now());
            number = int(FMotionTimes.size());
        }
        Sim.ReceiveWithId(report);
        if (motion && OnMotionReport)
            OnMotionReport(number);
    }

    mutable std::mutex FMotionLock;
    std::vector<int64_t> FMotionTimes;
};

}  // namespace simboardtest
