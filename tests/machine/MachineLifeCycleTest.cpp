// The machine's whole life cycle without a window: one call starts it (the
// driver registry, the four settings files, the global hot keys, the hot-key
// map, in that order) and one call stops it, saving "cncinitcoord.bin".

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "MachineTestSupport.h"
#include "SimBoardFixture.h"
#include "config/Settings.h"
#include "devices/Driver.h"
#include "machine/LayerWiring.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/reactions/HotKeys.h"
#include "platform/Sync.h"
#include "sim/SimDDUMxV1.h"
#include "sim/SimHost.h"

namespace {

using sim::TLogLine;

constexpr int KeyF2 = 113;
constexpr int KeyOem3 = 192;  // the backquote, a default emergency-stop key
// Real milliseconds the stop may wait for runs (none runs here).
constexpr int StopWaitMs = 20000;

// Global hot keys that keep what is registered with them.
class TRecordingGlobalKeys final : public IGlobalHotKeys
{
public:
    using TRegistration = std::tuple<int, int, int>;  // id, key, modifiers

    bool Register(int id, int key, int modifiers) override
    {
        Registered.emplace_back(id, key, modifiers);
        return true;
    }
    void Unregister(int id) override
    {
        std::erase_if(Registered, [id](const auto& r) { return std::get<0>(r) == id; });
    }
    bool IsKeyDown(int) override { return false; }

    std::vector<TRegistration> Registered;
};

// The window's entries, none of which the start calls.
TMachineWindow Window()
{
    TMachineWindow window;
    window.SendCncAction = [](int) { return false; };
    window.PostCncAction = [](int) { return false; };
    window.GetPanelCoordSystem = [] { return 0; };
    window.GetPanelDisplayCoords = [](std::array<double, AxisCount>&) { return false; };
    return window;
}

int Cell(int key, int modifiers) { return HotKeyMap()[size_t(key)][size_t(modifiers)]; }

// What the four files hold, one value of each unlike its default.
struct TFileValues
{
    uint32_t RapidSpeed = 1234;  // "cncsettings.bin"
    double ToolHeight = 12.5;  // "cnctools.bin", tool 1
    double SensorHeight = 7.25;  // "cncinitcoord.bin"
    int32_t G55OffsetX = -3300;  // "cncinitcoord.bin"
    // "cncsettport.bin": no default keys, global keys on, Pause on Shift+F2.
};

class MachineLifeCycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        SetInitCoordHooks({});
        WriteTheFourFiles();
        RestoreDefaultSettings();
        Log.Take();
    }

    void TearDown() override
    {
        UnbindGlobalHotKeys();
        SetGlobalHotKeys(nullptr);
        SetMachineWindow(FWindow);
        SetInitCoordHooks(FInitCoord);
        SetDeviceHost(FHost);
        SetInterpreterMachine(nullptr);
        RestoreDefaultSettings();
        BuildHotKeyMap();
    }

    void WriteTheFourFiles()
    {
        GeneralSettings.RapidSpeed = Values.RapidSpeed;
        HotKeySettings.UseDefaultKeys = 0;
        HotKeySettings.UseGlobalHotKeys = 1;
        TInputPortDef& pause = InputPortDefs[size_t(ifPause)];
        pause.HotKeyOn = 1;
        pause.HotKeyCode = KeyF2;
        pause.HotKeyModifiers = HotKeyShift;
        TToolRecord tool;
        tool.Height = Values.ToolHeight;
        ToolTable.Replace({tool});
        WorkState.ToolSensorHeight = Values.SensorHeight;
        CoordinateOffsets.Offset[csG55][0] = Values.G55OffsetX;
        ASSERT_TRUE(SaveSettings() && SavePortSettings() && SaveTools() && SaveInitCoord());
    }

    // The start's hook: opens the recording keys and notes what the settings
    // said at that moment.
    TMachineStartHooks Hooks()
    {
        TMachineStartHooks hooks;
        hooks.OpenGlobalHotKeys = [this] {
            ++Opened;
            GlobalKeysWantedWhenOpened = HotKeySettings.UseGlobalHotKeys != 0;
            SensorHeightWhenOpened = WorkState.ToolSensorHeight;
            SetGlobalHotKeys(&GlobalKeys);
        };
        return hooks;
    }

    const TFileValues Values;
    machinetest::TConfigFolder Folder{"millrune_lifecycle_"};
    sim::TLogCapture Log;
    TRecordingGlobalKeys GlobalKeys;
    int Opened = 0;
    bool GlobalKeysWantedWhenOpened = false;
    double SensorHeightWhenOpened = 0.0;

private:
    TMachineWindow FWindow = GetMachineWindow();
    TInitCoordHooks FInitCoord = GetInitCoordHooks();
    IDeviceHost* FHost = GetDeviceHost();
};

// With the window's entries complete or not, the one call reads every file,
// opens the global keys once the settings are read, and builds the map from
// the file's bindings, which it registers with those keys. Only the
// connection layer waits for complete entries.
TEST_F(MachineLifeCycle, OneCallLoadsTheFourFilesThenOpensTheGlobalKeysThenBuildsTheMap)
{
    struct TCase
    {
        const char* Name;
        bool Complete;
    };
    for (const TCase& c : {TCase{"complete window", true}, TCase{"no action requests", false}}) {
        SCOPED_TRACE(c.Name);
        RestoreDefaultSettings();
        UnbindGlobalHotKeys();
        SetGlobalHotKeys(nullptr);
        GlobalKeys.Registered.clear();
        Opened = 0;
        TMachineWindow window = Window();
        if (!c.Complete)
            window.SendCncAction = nullptr;

        EXPECT_EQ(StartMachine(std::move(window), Hooks()), c.Complete);

        const std::vector<TLogLine> expectedLog = c.Complete
            ? std::vector<TLogLine>{}
            : std::vector<TLogLine>{
                  {"Machine control is incomplete (window's action requests); no device is connected.", lkError, true}};
        EXPECT_EQ(Log.Take(), expectedLog);
        EXPECT_EQ(uint32_t(GeneralSettings.RapidSpeed), Values.RapidSpeed);
        ASSERT_EQ(ToolTable.Count(), 1);
        EXPECT_EQ(double(GetTool(1)->Height), Values.ToolHeight);
        EXPECT_EQ(double(WorkState.ToolSensorHeight), Values.SensorHeight);
        TCoordinateOffsets offsets;
        ReadCoordinateOffsets(offsets);
        EXPECT_EQ(int32_t(offsets.Offset[csG55][0]), Values.G55OffsetX);

        EXPECT_EQ(Opened, 1);
        EXPECT_TRUE(GlobalKeysWantedWhenOpened) << "the keys were opened before the port settings were read";
        EXPECT_EQ(SensorHeightWhenOpened, Values.SensorHeight) << "opened before the last file was read";

        EXPECT_EQ(Cell(KeyF2, HotKeyShift), ifPause);
        EXPECT_EQ(Cell(KeyOem3, 0), ifNone) << "the default keys are off in the file";
        EXPECT_EQ(GlobalKeys.Registered,
                  (std::vector<TRecordingGlobalKeys::TRegistration>{{ifPause, KeyF2, HotKeyShift}}))
            << "the map was built before the keys were opened";
    }
}

// The one call that stops the machine saves what changed since the start,
// beside what the start read.
TEST_F(MachineLifeCycle, OneCallStopsAndSavesTheCoordinates)
{
    ASSERT_TRUE(StartMachine(Window()));
    WorkState.InchDisplay = 1;
    {
        TLockGuard lock(CoordinateOffsetsLock());
        CoordinateOffsets.Offset[csG56][2] = 777;
    }

    EXPECT_TRUE(StopMachine("The program is closed.", StopWaitMs, {}));
    EXPECT_TRUE(Log.Take().empty()) << "no run was there to stop";

    RestoreDefaultSettings();
    ASSERT_TRUE(LoadInitCoord());
    EXPECT_EQ(WorkState.InchDisplay, 1);
    EXPECT_EQ(double(WorkState.ToolSensorHeight), Values.SensorHeight);
    EXPECT_EQ(int32_t(CoordinateOffsets.Offset[csG56][2]), 777);
    EXPECT_EQ(int32_t(CoordinateOffsets.Offset[csG55][0]), Values.G55OffsetX);
}

// ---- the driver registry, in a process where nothing has built it yet ----------

// Run in a fresh process: the registry is built once per process, and the
// tests before this one in the same process may have built it.
void StartWithNoRegistryYet()
{
    if (GetRegisteredDevice(DeviceIndexSTB4100) != nullptr)
        std::_Exit(2);  // not a fresh process: nothing to learn here
    // No settings file is found in a folder that does not exist.
    SetConfigSearchFolders(
        {(std::filesystem::temp_directory_path() / ("millrune_no_folder_" + std::to_string(::getpid()))).string()});
    StartMachine(Window());
    for (int index = 1; index < DeviceRegistrySize; ++index)
        if (GetRegisteredDevice(index) == nullptr)
            std::_Exit(1);
    std::_Exit(DeviceIdMap().empty() ? 1 : 0);
}

TEST(MachineLifeCycleRegistry, OneCallBuildsTheDriverRegistry)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartWithNoRegistryYet(), ::testing::ExitedWithCode(0), "");
}

// ---- on a board ---------------------------------------------------------------

class MachineLifeCycleOnBoard : public simboardtest::TBoardTest<sim::TSimDDUMxV1>
{
protected:
    MachineLifeCycleOnBoard() : TBoardTest("/dev/hidraw-ddumxv1") {}
};

// The position saved at the last stop reaches the board through the start's
// load and the connection, and the next stop saves where the board stands.
TEST_F(MachineLifeCycleOnBoard, TheSavedPositionReachesTheBoardAndTheStopSavesWhereItStands)
{
    const TMotorPosition saved = {100, -200, 300, -400, 500, -600};
    const TMotorPosition moved = {1100, 1200, -1300, 1400, -1500, 1600};
    {
        // Written as the last stop left it (the machine's position hook would
        // write the no-board zeros).
        const TInitCoordHooks hooks = GetInitCoordHooks();
        SetInitCoordHooks({});
        SavedDevicePosition = saved;
        ASSERT_TRUE(SaveInitCoord());
        SetInitCoordHooks(hooks);
        SavedDevicePosition = {};
    }

    ASSERT_TRUE(StartMachine(Window()));
    ASSERT_TRUE(AutoConnect());
    ASSERT_TRUE(WaitForCoordinates({100, -200, 300, -400, 500, -600}));
    EXPECT_EQ(Sim.AxisCounters(), saved);

    Sim.SetAxisCounters(moved);
    ASSERT_TRUE(WaitForCoordinates({1100, 1200, -1300, 1400, -1500, 1600}));
    EXPECT_TRUE(StopMachine("The program is closed.", StopWaitMs, {}));
    EXPECT_FALSE(HidConnected.load());

    SavedDevicePosition = {};
    ASSERT_TRUE(LoadInitCoord());
    EXPECT_EQ(SavedDevicePosition, moved);
}

}  // namespace
