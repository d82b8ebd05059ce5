#pragma once
// What the tests on a simulated board share: the board plugged into the
// simulated HID backend, found by the real driver registry and connection,
// its reports read by the real reader thread and driver, and the machine I/O
// layer installed over it; fresh settings in a private configuration folder
// and a captured log. TBoardTest serves any family's simulator and driver;
// TCardTest is the STB4100 card's.
//
// The boards answer the driver's reports with status reports; the tests
// stand in for the status poll by polling the driver while they wait for the
// board's state to come back.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "MachineTestSupport.h"
#include "config/Settings.h"
#include "devices/Driver.h"
#include "devices/Stb4100Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/LayerWiring.h"
#include "machine/StatusPoll.h"
#include "machine/HidConnection.h"
#include "machine/CoordinateSystems.h"
#include "machine/MachineIO.h"
#include "sim/SimHidBackend.h"
#include "sim/SimHost.h"
#include "sim/SimSTB4100.h"
#include "sim/SimWait.h"

namespace cardtest {

inline const std::string CardPath = "/dev/hidraw-stb4100";
// Real milliseconds a test waits for the reader thread before it fails.
constexpr int CardWaitMs = 20000;

// TBoard: a board simulator with PlugInto(backend, path); TDriver: the
// family's driver, whose ConnectionState() reaches ReadyState once the first
// usable status report has completed the connection.
template <class TBoard, class TDriver, auto ReadyState>
class TBoardTest : public ::testing::Test
{
protected:
    explicit TBoardTest(std::string path) : Path(std::move(path)) {}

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
        Card.PlugInto(Backend, Path);
        Log.Take();
    }

    void TearDown() override
    {
        DisconnectDevice();
        EXPECT_TRUE(WaitForStatusPollEnded(CardWaitMs));
        EXPECT_TRUE(Card.Errors().empty()) << ::testing::PrintToString(Card.Errors());
        SetHidBackend(nullptr);
        SetHidConnectionHooks(FPreviousHooks);
        SetDeviceHost(FPreviousHost);
        SetInterpreterMachine(nullptr);
        SetInitCoordHooks({});
        SetMachineControlLinks({});
        RestoreDefaultSettings();
    }

    // Connects and waits (polling) until the card's first usable status
    // report has completed the connection.
    bool Connect()
    {
        if (!AutoConnect())
            return false;
        auto* driver = dynamic_cast<TDriver*>(CurrentHidDriver());
        return driver != nullptr && sim::WaitUntil(
                                        [driver] {
                                            PollDevice();
                                            return driver->ConnectionState() == ReadyState;
                                        },
                                        CardWaitMs);
    }

    // Polls the driver (as the status poll would) until GetCoordinates in the
    // system reads the values; false, with the last reading, after CardWaitMs.
    bool WaitForCoordinates(const TAxisValues& expected, int system = csWork)
    {
        TAxisValues values{};
        const bool read = sim::WaitUntil(
            [&] {
                PollDevice();
                return GetCoordinates(values, system) && values == expected;
            },
            CardWaitMs);
        if (!read)
            ADD_FAILURE() << "last read " << ::testing::PrintToString(values);
        return read;
    }

    const std::string Path;
    sim::TLogCapture Log;
    sim::TSimHidBackend Backend;
    TBoard Card;

private:
    machinetest::TConfigFolder FConfigFolder{"millrune_card_"};
    IDeviceHost* FPreviousHost = nullptr;
    THidConnectionHooks FPreviousHooks;
};

class TCardTest : public TBoardTest<sim::TSimSTB4100, TDevSTB4100, stbReady>
{
protected:
    TCardTest() : TBoardTest(CardPath) {}

    // Waits until the machine layer's position is the card's own counters.
    bool PositionSettled()
    {
        const auto counters = Card.Counters();
        return WaitForCoordinates({counters[0], counters[1], counters[2], counters[3], 0, 0});
    }
};

}  // namespace cardtest
