// The path from a vertex walk (colours by move kind, depth and the
// highlighted line), a path rebuild while a run walks the same program, the
// view settings as the view reads them, the work box, the rack places and
// the small rules of a paint.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "ViewTestSupport.h"
#include "platform/MessageLog.h"
#include "ui/view/PathBuilder.h"
#include "ui/view/SceneBuilder.h"

namespace {

class SceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        MainLogQueue().SetOpen(true);
        MainLogQueue().Clear();
        Colors.RapidAbove = {1, 0, 0, 255};
        Colors.RapidBelow = {2, 0, 0, 255};
        Colors.FeedAbove = {3, 0, 0, 255};
        Colors.FeedBelow = {4, 0, 0, 255};
        Colors.Selected = {5, 0, 0, 255};
    }
    void TearDown() override
    {
        RestoreDefaultSettings();
        MainLogQueue().Clear();
    }
    TViewColors Colors;
};

// ---- path -------------------------------------------------------------------------------

TEST_F(SceneTest, PathColoursByKindDepthAndHighlight)
{
    auto program =
        LoadProgram({"G0 X10 Y10 Z5", "G1 Z-1 F100", "G1 X20", "G0 Z5", "G0 X0 Y0 Z-2", "G1 Z3", "M5", "G1 X5 Y0 Z0"});
    const TPathGeometry path = BuildPath(*program, 2, Colors);
    struct TExpected
    {
        float X, Y, Z;
        uint8_t Color;
    };
    // The M-only line gives a vertex at the current position (G stays 1); Z 0 counts as above.
    const std::vector<TExpected> expected = {{10, 10, 5, 1}, {10, 10, -1, 4}, {20, 10, -1, 5}, {20, 10, 5, 1},
                                             {0, 0, -2, 2},  {0, 0, 3, 3},    {0, 0, 3, 3},    {5, 0, 0, 3}};
    ASSERT_EQ(path.Strip.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(path.Strip[i].X, expected[i].X, 1e-3) << i;
        EXPECT_NEAR(path.Strip[i].Y, expected[i].Y, 1e-3) << i;
        EXPECT_NEAR(path.Strip[i].Z, expected[i].Z, 1e-3) << i;
        EXPECT_EQ(path.Strip[i].Color.R, expected[i].Color) << i;
        EXPECT_EQ(path.Strip[i].Color.A, 255) << i;
    }
    ASSERT_TRUE(path.HasFirstVertex);
    EXPECT_NEAR(path.FirstVertex.Coord[axX], 10.0, 1e-3);
    EXPECT_NEAR(path.FirstVertex.Coord[axZ], 5.0, 1e-3);
    EXPECT_EQ(path.BlockCount, 8);
    EXPECT_LE(path.MemoryBytes(), path.Strip.size() * 2 * sizeof(TSceneVertex) + 64);
}

TEST_F(SceneTest, ArcChordsCarryTheirLineAndItsHighlight)
{
    auto program = LoadProgram({"G0 X0 Y0", "G1 X10 F100", "G2 X20 Y0 I5 J0"});
    const TPathGeometry plain = BuildPath(*program, -1, Colors);
    const TPathGeometry lit = BuildPath(*program, 2, Colors);
    ASSERT_GT(plain.Strip.size(), 4u);  // one vertex each for lines 0 and 1, the chords of the arc
    ASSERT_EQ(plain.Strip.size(), lit.Strip.size());
    for (size_t i = 2; i < lit.Strip.size(); ++i) {
        EXPECT_EQ(plain.Strip[i].Color.R, 3) << i;
        EXPECT_EQ(lit.Strip[i].Color.R, 5) << i;
    }
    EXPECT_EQ(lit.Strip[1].Color.R, 3);
    EXPECT_NEAR(lit.Strip.back().X, 20.0f, 1e-3);
}

TEST_F(SceneTest, EmptyProgramHasNoFirstVertex)
{
    auto program = LoadProgram({});
    const TPathGeometry path = BuildPath(*program, 0, Colors);
    EXPECT_TRUE(path.Strip.empty());
    EXPECT_FALSE(path.HasFirstVertex);
    EXPECT_FALSE(ShowTravelLine(path.HasFirstVertex, 0, -1));
}

// The vertex count the view estimates to choose where it builds a path: a
// record is one vertex, an arc its chords; the count ends at `enough`.
TEST_F(SceneTest, PathVerticesAboutCountsChordsUpToEnough)
{
    const auto lines = LoadProgram({"G0 X0 Y0", "G1 X10 F100", "G2 X20 Y0 I5 J0", "G1 X30"});
    const auto arcs = BuildPath(*lines, NoHighlightLine, Colors);
    const int64_t all = static_cast<int64_t>(arcs.Strip.size());
    ASSERT_GT(all, 10);
    struct TCase
    {
        int64_t Enough;
        int64_t Least;  // the count is at least this
        int64_t Most;  // and at most this
    };
    for (const TCase& c : {TCase{1000000, all, all}, TCase{2, 2, all}, TCase{1, 1, 1}}) {
        const int64_t count = PathVerticesAbout(*lines, c.Enough);
        EXPECT_GE(count, c.Least) << c.Enough;
        EXPECT_LE(count, c.Most) << c.Enough;
    }
}

// A build stopped from another thread: the walk gives up at its next look
// (every PathStopEvery vertices) and says so, and no lists come of it; a
// flag never raised changes nothing.
TEST_F(SceneTest, ARaisedStopEndsTheWalkAtItsNextLook)
{
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < 3 * PathStopEvery; ++i)
        lines.push_back(i % 2 == 0 ? "G1 X1 F100" : "G1 X0");
    const auto program = LoadProgram(lines);
    std::atomic<bool> stop{false};
    const TPathGeometry whole = BuildPath(*program, NoHighlightLine, Colors, &stop);
    EXPECT_FALSE(whole.Stopped);
    EXPECT_EQ(whole.Strip.size(), lines.size());
    stop.store(true);
    const TPathGeometry stopped = BuildPath(*program, NoHighlightLine, Colors, &stop);
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_LT(stopped.Strip.size(), static_cast<size_t>(PathStopEvery));
    // The lists of a stopped build are never handed over.
    EXPECT_EQ(BuildPathLists(*program, Colors, &stop), nullptr);
    stop.store(false);
    const std::unique_ptr<TPathBuild> lists = BuildPathLists(*program, Colors, &stop);
    ASSERT_NE(lists, nullptr);
    EXPECT_EQ(lists->Path.Strip.size(), lines.size());
    EXPECT_EQ(lists->Levels.front().VertexCount, lines.size());
}

// The view rebuilds its path on the GUI thread while the runner walks the
// same program (smooth motion on, which writes the records' speeds): the
// vertex walk keeps its own executor context, so both see what they see alone.
TEST_F(SceneTest, RebuildWhileARunWalksTheProgram)
{
    GeneralSettings.SmoothMotion = 1;
    for (int axis = 0; axis < AxisCount; ++axis)
        AxisSettings[axis].PulsesPerMm = 100.0;
    std::vector<std::string> lines = {"G55", "G0 Z2", "G1 Z-1 F600"};
    for (int i = 1; i <= 200; ++i)
        lines.push_back("G1 X" + std::to_string(i) + " Y" + std::to_string(i % 7));
    lines.push_back("G2 X220 Y0 I10 J0");
    lines.push_back("G81 X230 Y5 Z-2 R1");
    lines.push_back("G80");
    lines.push_back("G0 Z5");
    CoordinateOffsets.Offset[1][axX] = 1000;  // G55 (system 2): 10 mm along X
    auto program = LoadProgram(lines);

    const std::vector<TSceneVertex> alone = BuildPath(*program, 7, Colors).Strip;
    struct TRunWalk
    {
        int64_t Records = 0;
        std::array<int64_t, AxisCount> Steps{};
    };
    const auto runWalk = [&program] {
        TRunWalk walk;
        program->WalkTicks(
            [&walk](uint32_t, const TGCodeLine&, const TTickList& ticks, bool, TTickWalk&) {
                ++walk.Records;
                for (const TStepTick& tick : ticks.Ticks)
                    for (int axis = 0; axis < AxisCount; ++axis)
                        walk.Steps[static_cast<size_t>(axis)] += tick.Steps[axis];
                return true;
            },
            -1, false);
        return walk;
    };
    const TRunWalk runAlone = runWalk();

    std::vector<TRunWalk> runs;
    std::thread runner([&] {
        for (int i = 0; i < 5; ++i)
            runs.push_back(runWalk());
    });
    std::vector<std::vector<TSceneVertex>> builds;
    for (int i = 0; i < 20; ++i)
        builds.push_back(BuildPath(*program, 7, Colors).Strip);
    runner.join();

    ASSERT_GT(alone.size(), 200u);
    EXPECT_NEAR(std::fabs(alone[2].X - 1.0f), 10.0f, 1e-3);  // "G1 X1" shifted by the G55 offset
    for (const auto& strip : builds) {
        ASSERT_EQ(strip.size(), alone.size());
        for (size_t i = 0; i < strip.size(); ++i) {
            EXPECT_EQ(strip[i].X, alone[i].X);
            EXPECT_EQ(strip[i].Y, alone[i].Y);
            EXPECT_EQ(strip[i].Z, alone[i].Z);
            EXPECT_EQ(strip[i].Color, alone[i].Color);
        }
    }
    for (const TRunWalk& run : runs) {
        EXPECT_EQ(run.Records, runAlone.Records);
        EXPECT_EQ(run.Steps, runAlone.Steps);
    }
}

// ---- view settings ----------------------------------------------------------------------

TEST_F(SceneTest, ViewSettingsClampedToTheDialogRanges)
{
    struct TCase
    {
        int32_t GridStep, Width, Height, ZoomW, ZoomH;
        double Step, TableW, TableH;
        float DepthFactor, High;
    };
    const std::vector<TCase> cases = {
        {10, 300, 400, 100, 100, 10, 300, 400, 100, 100},  // defaults pass
        {0, 0, -5, 0, 0, 1, 1, 1, 1, 1},  // zero and below: the lowest value
        {2000, 200000, 100001, 200000, 50000, 1000, 100000, 100000, 100000, 20000},  // above: the highest
        {-7, 5, 5, 7, 9, 1, 5, 5, 7, 9},
    };
    for (const TCase& c : cases) {
        TViewSettings settings;
        settings.GridStep = c.GridStep;
        settings.GridWidth = c.Width;
        settings.GridHeight = c.Height;
        settings.ZoomWidth = c.ZoomW;
        settings.ZoomHeight = c.ZoomH;
        const TViewParams params = ViewParamsFromSettings(settings);
        EXPECT_DOUBLE_EQ(params.GridStep, c.Step) << c.GridStep;
        EXPECT_DOUBLE_EQ(params.TableWidth, c.TableW) << c.Width;
        EXPECT_DOUBLE_EQ(params.TableHeight, c.TableH) << c.Height;
        EXPECT_FLOAT_EQ(params.ZoomWidth, c.DepthFactor) << c.ZoomW;
        EXPECT_FLOAT_EQ(params.ZoomHeight, c.High) << c.ZoomH;
    }
}

TEST_F(SceneTest, ColoursOpaqueForLinesBackgroundKeepsAlpha)
{
    TViewSettings settings;
    settings.Background = {10, 20, 30, 128};
    settings.Grid = {1, 2, 3, 76};
    settings.ShowGrid = 0;
    settings.ShowLimits = 0;
    const TViewParams params = ViewParamsFromSettings(settings);
    EXPECT_EQ(params.Colors.Grid, (TRgba{1, 2, 3, 255}));
    EXPECT_EQ(params.ClearColor, (TRgba{10, 20, 30, 128}));
    EXPECT_FALSE(params.ShowGrid);
    EXPECT_FALSE(params.ShowLimits);
}

void SetRow(TAxisPositionRow& row, double position)
{
    row.Use = 1;
    row.Position = position;
}

// ---- work box, rack, paint rules ---------------------------------------------------------

TEST_F(SceneTest, WorkBoxIsTheSoftLimitBox)
{
    TAxisSizeRows sizes = DefaultAxisSizeSettings();
    sizes[axX].Min = -5;
    sizes[axX].Max = 300;
    sizes[axY].Min = 0;
    sizes[axY].Max = 200;
    sizes[axZ].Min = -50;
    sizes[axZ].Max = 10;
    const TRgba color{9, 8, 7, 255};
    const TSceneGeometry box = BuildWorkBox(sizes, color);
    ASSERT_EQ(box.Lines.size(), 24u);  // 12 edges
    std::set<std::array<float, 3>> corners;
    for (const TSceneVertex& v : box.Lines) {
        EXPECT_EQ(v.Color, color);
        corners.insert({v.X, v.Y, v.Z});
    }
    EXPECT_EQ(corners.size(), 8u);
    EXPECT_TRUE(corners.count({-5, 0, -50}));
    EXPECT_TRUE(corners.count({300, 200, 10}));
}

TEST_F(SceneTest, RackPlacesTable)
{
    TAxisPosition change;
    SetRow(change.Axis[axX], 500.0);
    SetRow(change.Axis[axY], 600.0);
    SetRow(change.Axis[axZ], -20.0);
    ToolSettings.ChangePosition = change;
    ToolSettings.UseAtc = 1;

    TToolList tools(6);
    SetRow(tools[0].RackPosition.Axis[axX], 10.0);  // all three of its own
    SetRow(tools[0].RackPosition.Axis[axY], 20.0);
    SetRow(tools[0].RackPosition.Axis[axZ], -30.0);
    // Tool 2: nothing of its own: X and Y from the change position, but no Z: skipped.
    SetRow(tools[2].RackPosition.Axis[axZ], -7.0);  // tool 3: only its own Z
    SetRow(tools[3].RackPosition.Axis[axX], 40.0);  // tool 4: own X, Y and Z from the change position
    SetRow(tools[4].RackPosition.Axis[axY], 70.0);  // tool 5: own Y, X and Z from the change position
    // Tool 6, like tool 2, has nothing of its own.
    ToolTable.Replace(tools);

    const std::vector<TRackPlace> places = RackPlaces(ToolSettings, 4);
    ASSERT_EQ(places.size(), 4u);
    EXPECT_EQ(places[0].Tool, 1);
    EXPECT_DOUBLE_EQ(places[0].X, 10.0);
    EXPECT_DOUBLE_EQ(places[0].Y, 20.0);
    EXPECT_DOUBLE_EQ(places[0].Z, -30.0);
    EXPECT_FALSE(places[0].Current);
    EXPECT_EQ(places[1].Tool, 3);
    EXPECT_DOUBLE_EQ(places[1].X, 500.0);
    EXPECT_DOUBLE_EQ(places[1].Y, 600.0);
    EXPECT_DOUBLE_EQ(places[1].Z, -7.0);
    EXPECT_EQ(places[2].Tool, 4);
    EXPECT_DOUBLE_EQ(places[2].X, 40.0);
    EXPECT_DOUBLE_EQ(places[2].Y, 600.0);
    EXPECT_DOUBLE_EQ(places[2].Z, -20.0);
    EXPECT_TRUE(places[2].Current);
    EXPECT_EQ(places[3].Tool, 5);
    EXPECT_DOUBLE_EQ(places[3].X, 500.0);
    EXPECT_DOUBLE_EQ(places[3].Y, 70.0);

    // Without the change position's X, tool 4 keeps its own X; tool 3 has none.
    ToolSettings.ChangePosition.Axis[axX].Use = 0;
    const std::vector<TRackPlace> fewer = RackPlaces(ToolSettings, 0);
    ASSERT_EQ(fewer.size(), 2u);
    EXPECT_EQ(fewer[0].Tool, 1);
    EXPECT_EQ(fewer[1].Tool, 4);

    ToolSettings.UseAtc = 0;
    EXPECT_TRUE(RackPlaces(ToolSettings, 4).empty());
}

TEST_F(SceneTest, TravelLineWhileNoRunOrOnLineZero)
{
    EXPECT_TRUE(ShowTravelLine(true, 0, -1));  // no run
    EXPECT_TRUE(ShowTravelLine(true, 1, 0));  // running, still on line 0
    EXPECT_TRUE(ShowTravelLine(true, 2, 0));  // paused on line 0
    EXPECT_FALSE(ShowTravelLine(true, 1, 1));  // past line 0
    EXPECT_FALSE(ShowTravelLine(true, 2, 12));
    EXPECT_FALSE(ShowTravelLine(false, 0, -1));  // no path
}

TEST_F(SceneTest, StepsToMillimetres)
{
    AxisSettings[axX].PulsesPerMm = 320.0;
    AxisSettings[axY].PulsesPerMm = 0.0;  // counts as 1
    AxisSettings[axZ].PulsesPerMm = 100.0;
    const auto mm = StepsToMm({3200, 7, -250, 0, 0, 0});
    EXPECT_DOUBLE_EQ(mm[0], 10.0);
    EXPECT_DOUBLE_EQ(mm[1], 7.0);
    EXPECT_DOUBLE_EQ(mm[2], -2.5);
}

}  // namespace
