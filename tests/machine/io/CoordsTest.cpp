// Coordinate systems over a simulated STB4100's counters: setting one system,
// setting system 0, remapped motor channels, zeroing, dividing, going to
// zero, and offsets read or saved while another thread writes them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MachineTestSupport.h"
#include "HidFixture.h"
#include "RunTestSupport.h"
#include "config/Settings.h"
#include "config/SettingsFileIo.h"
#include "devices/Stb4100Driver.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/reactions/MachineLinks.h"
#include "machine/run/RunStack.h"
#include "sim/SimHost.h"
#include "sim/SimSTB4100.h"

namespace {

using sim::TLogLine;
using sim::TSimSTB4100;

constexpr int SmallHistory = 256;

class Coords : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        Registry.Add(TSimSTB4100::VendorId, TSimSTB4100::ProductId, &Driver);
        SetHidDriverRegistry(&Registry);
        Registry.SelectDevice(TSimSTB4100::VendorId, TSimSTB4100::ProductId);
        Host.AttachBoard(&Board);
        Board.SetAutoStatus(true);  // every report is answered with the board's status ...
        Board.SetAutoDeliver(&Driver);  // ... which the driver digests at once
        SetMachineWindow({});
        Log.Take();
    }

    void TearDown() override
    {
        EXPECT_TRUE(Board.Errors().empty()) << ::testing::PrintToString(Board.Errors());
        Board.SetAutoDeliver(nullptr);
        SetMachineWindow({});
        SetHidDriverRegistry(nullptr);
        RestoreDefaultSettings();
    }

    // The board reports these counters X..A.
    void BoardAt(std::array<int32_t, 4> counters)
    {
        Board.SetCounters(counters);
        Board.SendStatus();
    }

    // Every system's position, rows 0..9.
    std::vector<TAxisValues> Table()
    {
        std::vector<TAxisValues> rows;
        for (int system = 0; system < CoordSystemCount; ++system) {
            TAxisValues values;
            EXPECT_TRUE(GetCoordinates(values, system));
            rows.push_back(values);
        }
        return rows;
    }

    sim::TLogCapture Log;
    sim::TRecordingHost Host;
    TSimSTB4100 Board;
    TDevSTB4100 Driver{SmallHistory};
    hidtest::TTestDriverRegistry Registry;
};

TEST_F(Coords, EverySystemEqualsTheCountersAtFirst)
{
    BoardAt({1000, -2000, 3000, 4000});
    for (const TAxisValues& row : Table())
        EXPECT_EQ(row, (TAxisValues{1000, -2000, 3000, 4000, 0, 0}));
}

TEST_F(Coords, NothingKnownBeforeTheFirstStatusReport)
{
    TAxisValues values{1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(GetCoordinates(values, csMachine));
    SetCoordinates(10, 20, 30, 40, 0, 0, csG55);
    EXPECT_EQ(Board.SetPositionReports(), 0);
    for (int row = 0; row < CoordinateSystemRows; ++row)
        for (int channel = 0; channel < AxisCount; ++channel)
            EXPECT_EQ(CoordinateOffsets.Offset[row][channel], 0);
    EXPECT_FALSE(GetCoordinates(values, 12));
    EXPECT_FALSE(GetCoordinates(values, -1));
}

// Setting a coordinate in G55 changes that system's row only: every other
// system, "work" and "machine" included, keeps its position, and the board's
// counters are not touched.
TEST_F(Coords, SettingG55ChangesOneRow)
{
    BoardAt({1000, -2000, 3000, 4000});
    std::vector<TAxisValues> expected = Table();
    const int32_t tenMm = 10 * 320;
    SetCoordinates(tenMm, -2000, 3000, 4000, 0, 0, csG55);
    expected[csG55][0] = tenMm;
    EXPECT_EQ(Table(), expected);
    EXPECT_EQ(Board.SetPositionReports(), 0);
    EXPECT_EQ(CoordinateOffsets.Offset[csG55 - 1][0], tenMm - 1000);
    for (int row = 0; row < CoordinateSystemRows; ++row) {
        for (int channel = 0; channel < AxisCount; ++channel) {
            if (row != csG55 - 1 || channel != 0) {
                EXPECT_EQ(CoordinateOffsets.Offset[row][channel], 0) << "row " << row << " channel " << channel;
            }
        }
    }

    TAxisValues offset;
    EXPECT_TRUE(GetCoordinateOffset(offset, csG55));
    EXPECT_EQ(offset, (TAxisValues{tenMm - 1000, 0, 0, 0, 0, 0}));
}

// Setting system 0 loads new counters into the board and shifts every other
// system's offsets, so their positions stay.
TEST_F(Coords, SettingSystemZeroShiftsEveryRow)
{
    BoardAt({1000, -2000, 3000, 4000});
    SetCoordinates(500, 0, 0, 0, 0, 0, csG59_3);
    SetCoordinates(0, 7, 0, 0, 0, 0, csMachine);
    const std::vector<TAxisValues> before = Table();

    SetCoordinates(0, -2000, 3000, 4000, 0, 0, csWork);

    EXPECT_EQ(Board.SetPositionReports(), 1);
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 4>{0, -2000, 3000, 4000}));
    const std::vector<TAxisValues> after = Table();
    EXPECT_EQ(after[csWork], (TAxisValues{0, -2000, 3000, 4000, 0, 0}));
    for (int system = 1; system < CoordSystemCount; ++system)
        EXPECT_EQ(after[size_t(system)], before[size_t(system)]) << CoordSystemNames[size_t(system)];
    EXPECT_EQ(CoordinateOffsets.Offset[csG59_3 - 1][0], 500);
}

TEST_F(Coords, SettingSystemZeroWithoutPositionStillSetsTheCounters)
{
    SetCoordinates(5, 6, 7, 8, 9, 10, csWork);
    EXPECT_EQ(Board.SetPositionReports(), 1);
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 4>{5, 6, 7, 8}));
    EXPECT_EQ(CoordinateOffsets.Offset[0][0], 0);
}

TEST_F(Coords, OffsetOfSystemZeroIsAlwaysZero)
{
    CoordinateOffsets.Offset[0][0] = 123;
    TAxisValues offset{1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(GetCoordinateOffset(offset, csWork));
    EXPECT_EQ(offset, (TAxisValues{}));
    EXPECT_TRUE(GetCoordinateOffset(offset, csMachine));
    EXPECT_EQ(offset, (TAxisValues{123, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(GetCoordinateOffset(offset, CoordSystemCount));
}

// X carried by motor channel 3: X reads channel 3's counter and its offsets
// are the fourth value of each row.
TEST_F(Coords, RemappedChannel)
{
    AxisSettings[axX].RemapMotor = 1;
    AxisSettings[axX].MotorChannel = 3;
    BoardAt({11, 22, 33, 44});
    TAxisValues values;
    EXPECT_TRUE(GetCoordinates(values, csWork));
    EXPECT_EQ(values, (TAxisValues{44, 22, 33, 44, 0, 0}));

    SetCoordinates(100, 22, 33, 44, 0, 0, csG56);
    EXPECT_EQ(CoordinateOffsets.Offset[csG56 - 1][3], 100 - 44);
    // Channel 0 is targeted by no remapped axis and keeps the value of axis 0.
    EXPECT_EQ(CoordinateOffsets.Offset[csG56 - 1][0], 100 - 11);
    EXPECT_TRUE(GetCoordinates(values, csG56));
    EXPECT_EQ(values[axX], 100);

    SetCoordinates(-5, 22, 33, 44, 0, 0, csWork);
    EXPECT_EQ(Board.Counters()[3], -5);
    EXPECT_EQ(Board.Counters()[0], -5);
}

TEST_F(Coords, AxesToChannelsLaterAxisWins)
{
    AxisSettings[axY].RemapMotor = 1;
    AxisSettings[axY].MotorChannel = 2;
    AxisSettings[axA].RemapMotor = 1;
    AxisSettings[axA].MotorChannel = 2;
    EXPECT_EQ(AxesToChannels({1, 2, 3, 4, 5, 6}), (TDevicePosition{1, 2, 4, 4, 5, 6}));
    AxisSettings[axA].RemapMotor = 0;
    EXPECT_EQ(AxesToChannels({1, 2, 3, 4, 5, 6}), (TDevicePosition{1, 2, 2, 4, 5, 6}));
    EXPECT_EQ(AxisMotorChannel(axY), 2);
    EXPECT_EQ(AxisMotorChannel(axA), 3);
}

TEST_F(Coords, DivideTowardZero)
{
    struct TCase
    {
        int32_t Value;
        int Divisor;
        int32_t Expected;
        const char* Text;
    };
    const std::vector<TCase> cases = {
        {-7, 2, -3, "Divide axis X by 2"},  {7, 2, 3, "Divide axis X by 2"},
        {7, -2, -3, "Divide axis X by -2"}, {-7, -2, 3, "Divide axis X by -2"},
        {1, 3, 0, "Divide axis X by 3"},    {INT32_MIN, -1, INT32_MIN, "Divide axis X by -1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        BoardAt({c.Value, 9, 0, 0});
        DivideAxisCoordinate(axX, c.Divisor);
        EXPECT_EQ(Board.Counters(), (std::array<int32_t, 4>{c.Expected, 9, 0, 0}));
        EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{c.Text, lkInformation, false}}));
    }
}

TEST_F(Coords, DivideRefusals)
{
    DivideAxisCoordinate(axX, 2);  // no position yet
    BoardAt({-7, 0, 0, 0});
    DivideAxisCoordinate(axX, 0);
    DivideAxisCoordinate(6, 2);
    {
        const runtest::THeldRun run;
        ASSERT_TRUE(run.Started);
        Log.Take();
        DivideAxisCoordinate(axX, 2);
        EXPECT_TRUE(Log.Take().empty());
    }
    EXPECT_EQ(Board.SetPositionReports(), 0);
}

TEST_F(Coords, ZeroAxisInThePanelsSystem)
{
    BoardAt({1000, 2000, 3000, 4000});
    TMachineWindow links;
    links.GetPanelCoordSystem = [] { return int(csG57); };
    SetMachineWindow(links);
    ZeroAxisCoordinate(axY);
    TAxisValues values;
    GetCoordinates(values, csG57);
    EXPECT_EQ(values, (TAxisValues{1000, 0, 3000, 4000, 0, 0}));
    GetCoordinates(values, csWork);
    EXPECT_EQ(values, (TAxisValues{1000, 2000, 3000, 4000, 0, 0}));

    const runtest::THeldRun run;
    ASSERT_TRUE(run.Started);
    ZeroAxisCoordinate(axX);
    GetCoordinates(values, csG57);
    EXPECT_EQ(values[axX], 1000);
}

TEST_F(Coords, ZeroAxisWithoutPanelUsesWork)
{
    BoardAt({1000, 2000, 3000, 4000});
    ZeroAxisCoordinate(axZ);
    EXPECT_EQ(Board.Counters(), (std::array<int32_t, 4>{1000, 2000, 0, 4000}));
}

TEST_F(Coords, SaveDevicePosition)
{
    // No status report yet: the saved position stays as it was.
    SavedDevicePosition = {1, 2, 3, 4, 5, 6};
    SaveDevicePosition();
    EXPECT_EQ(SavedDevicePosition, (TDevicePosition{1, 2, 3, 4, 5, 6}));
    BoardAt({-10, 20, -30, 40});
    SaveDevicePosition();
    EXPECT_EQ(SavedDevicePosition, (TDevicePosition{-10, 20, -30, 40, 0, 0}));
}

TEST_F(Coords, MainPanelCoords)
{
    std::array<double, 6> coords{9, 9, 9, 9, 9, 9};
    EXPECT_TRUE(GetMainPanelCoords(coords));
    EXPECT_EQ(coords, (std::array<double, 6>{9, 9, 9, 9, 9, 9}));
    TMachineWindow links;
    links.GetPanelDisplayCoords = [](std::array<double, 6>& shown) {
        shown = {1.5, 2, 3, 4, 5, 6};
        return true;
    };
    SetMachineWindow(links);
    EXPECT_TRUE(GetMainPanelCoords(coords));
    EXPECT_EQ(coords, (std::array<double, 6>{1.5, 2, 3, 4, 5, 6}));
    links.GetPanelDisplayCoords = [](std::array<double, 6>& shown) {
        shown = {0, 0, 0, 0, 0, 0};
        return false;
    };
    SetMachineWindow(links);
    EXPECT_TRUE(GetMainPanelCoords(coords));
    EXPECT_EQ(coords, (std::array<double, 6>{1.5, 2, 3, 4, 5, 6}));
}

// A reader never sees a row half-written: the writer sets all six offsets of
// G55 to one value at a time, the reader checks they always agree.
TEST_F(Coords, OffsetsAreNeverTorn)
{
    Board.SetAutoStatus(false);
    BoardAt({0, 0, 0, 0});
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int32_t k = 1; k <= 2000; ++k)
            SetCoordinates(TAxisValues{k, k, k, k, k, k}, csG55);
        done = true;
    });
    int torn = 0;
    int reads = 0;
    while (!done.load() || reads == 0) {
        TAxisValues offset;
        GetCoordinateOffset(offset, csG55);
        for (int32_t value : offset)
            torn += value != offset[0];
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    TAxisValues offset;
    GetCoordinateOffset(offset, csG55);
    EXPECT_EQ(offset, (TAxisValues{2000, 2000, 2000, 2000, 2000, 2000}));
}

// A handwheel key zeroes axes on the reader thread while the main window
// saves "cncinitcoord.bin": the file gets a copy of the offsets taken under
// their lock, so every saved G55 row is one the zeroing thread left whole.
// That thread sets all six offsets to k, then zeroes X..C one by one, so a
// whole row is some zeros followed by k in every remaining channel.
TEST_F(Coords, SavingWhileAxesAreZeroedWritesWholeRows)
{
    const machinetest::TConfigFolder folder("millrune_coords_");
    const machinetest::TInstalledMachineIO installed;  // SaveInitCoord's hooks
    SetDeviceHost(&Host);  // the board's reports still go to the recording host
    Board.SetAutoStatus(false);
    BoardAt({0, 0, 0, 0});
    TMachineWindow links;
    links.GetPanelCoordSystem = [] { return int(csG55); };
    SetMachineWindow(links);

    std::atomic<bool> saving{true};
    std::thread zeroing([&saving] {
        for (int32_t k = 1; saving.load(); ++k) {
            SetCoordinates(TAxisValues{k, k, k, k, k, k}, csG55);
            for (int axis = 0; axis < AxisCount; ++axis)
                ZeroAxisCoordinate(axis);
        }
    });
    constexpr int Saves = 40;
    std::vector<TAxisValues> rows;
    for (int save = 0; save < Saves; ++save) {
        std::vector<uint8_t> bytes;
        if (!SaveInitCoord() || !ReadConfigFile(InitCoordFileName, bytes) || bytes.size() < sizeof(TCoordinateOffsets))
            break;
        TCoordinateOffsets saved;
        std::memcpy(&saved, bytes.data() + bytes.size() - sizeof(TCoordinateOffsets), sizeof(TCoordinateOffsets));
        TAxisValues row;
        for (int channel = 0; channel < AxisCount; ++channel)
            row[size_t(channel)] = saved.Offset[csG55 - 1][channel];
        rows.push_back(row);
    }
    saving = false;
    zeroing.join();

    ASSERT_EQ(int(rows.size()), Saves) << "a save or its reading failed";
    for (const TAxisValues& row : rows) {
        const auto firstSet = std::find_if(row.begin(), row.end(), [](int32_t value) { return value != 0; });
        EXPECT_TRUE(std::all_of(firstSet, row.end(), [&](int32_t value) { return value == *firstSet; }))
            << ::testing::PrintToString(row);
    }
}

// Runs write ResumePoint under the run-stack lock; saving
// "cncinitcoord.bin" copies it under the same lock, so every saved record is
// one a run wrote whole (a line is paused exactly when it is odd here).
TEST_F(Coords, SavingWhileRunsWriteTheResumePointWritesWholeRecords)
{
    const machinetest::TConfigFolder folder("millrune_resume_");
    const machinetest::TInstalledMachineIO installed;  // SaveInitCoord's hooks
    ASSERT_TRUE(GetInitCoordHooks().ReadResumePoint);
    std::atomic<bool> saving{true};
    std::thread writer([&saving] {
        for (int32_t k = 0; saving.load(); ++k)
            SetResumePoint((k & 1) != 0, k);
    });
    constexpr int Saves = 40;
    std::vector<TResumePoint> points;
    for (int save = 0; save < Saves; ++save) {
        std::vector<uint8_t> bytes;
        if (!SaveInitCoord() || !ReadConfigFile(InitCoordFileName, bytes) ||
            bytes.size() < sizeof(TCoordinateOffsets) + sizeof(TResumePoint))
            break;
        TResumePoint point;
        std::memcpy(&point, bytes.data() + bytes.size() - sizeof(TCoordinateOffsets) - sizeof(TResumePoint),
                    sizeof(TResumePoint));
        points.push_back(point);
    }
    saving = false;
    writer.join();
    ASSERT_EQ(int(points.size()), Saves);
    for (const TResumePoint& point : points)
        EXPECT_EQ(int(point.Paused), int(point.Line) & 1);
}

}  // namespace
