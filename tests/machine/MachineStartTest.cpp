// Starting the machine layer: every place where a lower layer calls up is
// filled before the connection layer starts, and a missing one refuses the
// start with a message that names it. (What else the start brings up, the
// registry, the settings files and the hot keys: MachineLifeCycleTest.cpp.)

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "machine/LayerWiring.h"
#include "machine/io/MachineIO.h"
#include "machine/reactions/MachineLinks.h"
#include "machine/reactions/HotKeys.h"
#include "MachineTestSupport.h"
#include "sim/SimHost.h"

namespace {

using sim::TLogLine;

class MachineStart : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetMachineWindow(FControl);
        SetInitCoordHooks(FInitCoord);
        SetDeviceHost(FHost);
        SetInterpreterMachine(nullptr);
        // The start read the (empty) private folder and built the hot-key map.
        RestoreDefaultSettings();
        BuildHotKeyMap();
    }

    // The window's entries, each answering something recognisable.
    static TMachineWindow Window()
    {
        TMachineWindow window;
        window.SendCncAction = [](int code) { return code == 1; };
        window.PostCncAction = [](int code) { return code == 2; };
        window.GetPanelCoordSystem = [] { return 3; };
        window.GetPanelDisplayCoords = [](std::array<double, AxisCount>& coords) {
            coords.fill(4.0);
            return true;
        };
        return window;
    }

    static std::string RefusalText(const std::string& missing)
    {
        return "Machine control is incomplete (" + missing + "); no device is connected.";
    }

    sim::TLogCapture Log;

private:
    // The start reads the settings files: from here, not the user's folders.
    machinetest::TConfigFolder FFolder{"millrune_start_"};
    TMachineWindow FControl = GetMachineWindow();
    TInitCoordHooks FInitCoord = GetInitCoordHooks();
    IDeviceHost* FHost = GetDeviceHost();
};

// From nothing installed at all, the start wires every layer and hands the
// window's entries on to the layers that call them.
TEST_F(MachineStart, FromNothingEveryLinkIsFilledAndTheWindowIsReached)
{
    SetMachineWindow({});
    SetInitCoordHooks({});
    SetDeviceHost(nullptr);
    SetInterpreterMachine(nullptr);
    EXPECT_FALSE(MissingMachineLinks().empty());

    ASSERT_TRUE(StartMachine(Window()));
    EXPECT_EQ(MissingMachineLinks(), "");
    EXPECT_TRUE(Log.Take().empty());

    const TMachineWindow links = GetMachineWindow();
    EXPECT_TRUE(links.SendCncAction(1));
    EXPECT_FALSE(links.SendCncAction(2));
    EXPECT_TRUE(links.PostCncAction(2));
    EXPECT_EQ(links.GetPanelCoordSystem(), 3);
    std::array<double, AxisCount> coords{};
    ASSERT_TRUE(links.GetPanelDisplayCoords(coords));
    EXPECT_EQ(coords[0], 4.0);
    EXPECT_EQ(GetDeviceHost(), &MachineDeviceHost());
    EXPECT_EQ(&GetInterpreterMachine(), &MachineInterpreterLink());
}

// Each missing entry of the window refuses the start and is named; so is a
// host of the drivers that is not the machine layer's.
TEST_F(MachineStart, AMissingLinkRefusesTheStartAndIsNamed)
{
    struct TCase
    {
        std::string Missing;
        std::function<void(TMachineWindow&)> Break;
    };
    const std::vector<TCase> cases = {
        {"window's action requests", [](TMachineWindow& w) { w.PostCncAction = nullptr; }},
        {"window's action requests", [](TMachineWindow& w) { w.SendCncAction = nullptr; }},
        {"coordinate panel", [](TMachineWindow& w) { w.GetPanelDisplayCoords = nullptr; }},
        {"window's action requests, coordinate panel",
         [](TMachineWindow& w) {
             w.SendCncAction = nullptr;
             w.GetPanelCoordSystem = nullptr;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Missing);
        TMachineWindow window = Window();
        c.Break(window);
        EXPECT_FALSE(StartMachine(std::move(window)));
        EXPECT_EQ(MissingMachineLinks(), c.Missing);
        EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{RefusalText(c.Missing), lkError, true}}));
    }

    // The drivers' host replaced after the start: the next start puts the
    // machine layer's back, so only a check without a start sees it.
    ASSERT_TRUE(StartMachine(Window()));
    sim::TRecordingHost other;
    EXPECT_EQ(MissingMachineLinks(), "drivers' host");
}

}  // namespace
