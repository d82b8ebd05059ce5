// The vertex walk: one target per motion block, chords and cycle moves
// included, in the same frame as the tick walk's targets.

#include <cmath>
#include <map>
#include <thread>

#include "WalkTestSupport.h"
#include "gcode/InterpreterInternal.h"

namespace {

// One target from the vertex walk: the line it belongs to and the block's X, Y and Z as doubles,
// which the tests compare in mm.
struct TVertex
{
    int32_t LineIndex;
    double X, Y, Z;
};

struct TVertexList
{
    std::vector<TVertex> Vertices;
};

// Keeps only the first three coordinates of the target; any other axes of the block are dropped.
void CollectVertex(TVertexList& list, int32_t lineIndex, const TGCodeBlock& target)
{
    list.Vertices.push_back({lineIndex, target.Coord[axX], target.Coord[axY], target.Coord[axZ]});
}

class WalkVerticesTest : public WalkTestBase
{
protected:
    // The list is local to each call, so concurrent calls never share storage; vertices come back
    // in the order the walk's callback handed them out.
    std::vector<TVertex> Vertices(TGCodeProgram& program)
    {
        TVertexList list;
        program.WalkVertices(
            [&list](int32_t lineIndex, const TGCodeBlock& target) { CollectVertex(list, lineIndex, target); }, -1);
        return list.Vertices;
    }
};

TEST_F(WalkVerticesTest, OneVertexPerMoveAndOnePerChord)
{
    auto program = Compiled({"G0 X0 Y0", "G1 X10", "G2 X20 Y0 I5 J0", "G90"});
    const std::vector<TVertex> vertices = Vertices(*program);
    ASSERT_TRUE(program->SubProgramAt(2));
    const size_t chords = static_cast<size_t>(program->SubProgramAt(2)->LineCount());
    EXPECT_EQ(chords, 158u);  // radius 5, half a circle: N = 157 and the end point
    ASSERT_EQ(vertices.size(), 2 + chords);
    EXPECT_EQ(vertices[0].LineIndex, 0);
    EXPECT_EQ(vertices[1].LineIndex, 1);
    EXPECT_DOUBLE_EQ(vertices[1].X, 10.0);
    for (size_t i = 2; i < vertices.size(); ++i)
        EXPECT_EQ(vertices[i].LineIndex, 2);
    // Clockwise from X10 around X15: over the top, up to Y5.
    EXPECT_GT(vertices[2 + chords / 2].Y, 4.9);
    EXPECT_DOUBLE_EQ(vertices.back().X, 20.0);
    EXPECT_DOUBLE_EQ(vertices.back().Y, 0.0);
}

TEST_F(WalkVerticesTest, LastVertexOfEveryLineIsWhereTheTicksGo)
{
    Machine.Offsets[2] = {32000, -1600, 320, 0, 0, 0};  // G55: 100, -5, 1 mm
    TToolRecord tool;
    tool.Height = 2.5;
    ToolTable.Replace(TToolList(1, tool));
    // The program mixes a work offset, an arc, tool length, a canned cycle with a modal repeat
    // (X14), an M code and a G53 move, so each kind of target is compared with the ticks.
    auto program = Compiled({"G0 X1 Y1", "G55", "G1 X5 Y5 F900", "G3 X9 Y5 I2 J0", "G43 H1", "G0 Z0",
                             "G81 X12 Y5 Z-2 R1 F200", "X14", "G80", "M3", "G53 G0 X0 Y0 Z0"});
    const std::vector<TVertex> vertices = Vertices(*program);

    TWalkRecorder recorder;
    ASSERT_TRUE(program->WalkTicks(recorder.Sink(), -1, false));
    // Cumulative tick position at the end of each line, in mm.
    std::map<int32_t, std::array<double, 3>> tickEnd;
    // The sums stay in whole steps and are turned into mm by dividing by 320, the default pulses
    // per mm.
    std::array<int64_t, 3> position{};
    for (const TWalkCall& call : recorder.Calls) {
        for (const TStepTick& tick : call.Ticks)
            for (int axis = 0; axis < 3; ++axis)
                position[static_cast<size_t>(axis)] += tick.Steps[axis];
        // Lines split into several calls (chords, chunks) overwrite their entry, so the map keeps
        // the position after the line's final call.
        tickEnd[static_cast<int32_t>(call.LineIndex)] = {static_cast<double>(position[0]) / 320.0,
                                                         static_cast<double>(position[1]) / 320.0,
                                                         static_cast<double>(position[2]) / 320.0};
    }
    std::map<int32_t, std::array<double, 3>> vertexEnd;
    for (const TVertex& vertex : vertices)
        vertexEnd[vertex.LineIndex] = {vertex.X, vertex.Y, vertex.Z};
    ASSERT_EQ(vertexEnd.size(), tickEnd.size());
    // A tolerance of one step, 1/320 mm, absorbs the rounding of targets to whole steps.
    for (const auto& [line, end] : vertexEnd) {
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(end[static_cast<size_t>(axis)], tickEnd[line][static_cast<size_t>(axis)], 1.0 / 320)
                << "line " << line << " axis " << axis;
    }
    // G55 shifts the targets: X5 is 5 - 100 mm; G43 lifts Z0 by 2.5 mm.
    EXPECT_NEAR(vertexEnd[2][0], -95.0, 1e-9);
    // -1 comes from the G55 Z offset of 320 steps; the 2.5 is the tool height.
    EXPECT_NEAR(vertexEnd[5][2], -1.0 + 2.5, 1e-9);
}

TEST_F(WalkVerticesTest, StartLineDoesNotApply)
{
    auto program = Compiled({"G0 X1", "G0 X2", "G0 X3"});
    // The vertex walk ignores the start line and leaves it unchanged, as the checks below show.
    program->StartLine = 2;
    const std::vector<TVertex> vertices = Vertices(*program);
    ASSERT_EQ(vertices.size(), 3u);
    EXPECT_EQ(vertices[0].LineIndex, 0);
    EXPECT_DOUBLE_EQ(vertices[0].X, 1.0);
    EXPECT_EQ(program->StartLine, 2);
}

TEST_F(WalkVerticesTest, RunsBesideATickWalkOfTheSameProgram)
{
    // The view rebuilds its path on its own thread while a run walks the
    // program: each walk keeps its own executor state.
    Machine.Offsets[2] = {3200, 0, 0, 0, 0, 0};
    auto program = Compiled({"G55", "G0 X1 Y1", "G43 Z1", "G1 X5 Z0 F900", "G2 X9 Y1 I2 J0", "G81 X12 Z-2 R1", "X14",
                             "G80", "G54", "G0 X0 Y0"});
    // These are reference results from walks that run alone, to compare the concurrent runs
    // against.
    const std::vector<TVertex> alone = Vertices(*program);
    TWalkRecorder ticksAlone;
    ASSERT_TRUE(program->WalkTicks(ticksAlone.Sink(), -1, false));

    std::vector<std::vector<TVertex>> besides;
    // Only the view thread writes to besides, and the main thread reads it only after the join.
    std::thread view([&] {
        for (int i = 0; i < 20; ++i)
            besides.push_back(Vertices(*program));
    });
    TWalkRecorder ticksBeside;
    for (int i = 0; i < 5; ++i) {
        // The recorder is reset each round, so only the last walk's calls are compared.
        ticksBeside = TWalkRecorder{};
        EXPECT_TRUE(program->WalkTicks(ticksBeside.Sink(), -1, false));
    }
    view.join();
    for (const std::vector<TVertex>& vertices : besides) {
        ASSERT_EQ(vertices.size(), alone.size());
        for (size_t i = 0; i < alone.size(); ++i) {
            EXPECT_EQ(vertices[i].LineIndex, alone[i].LineIndex);
            EXPECT_EQ(vertices[i].X, alone[i].X);
            EXPECT_EQ(vertices[i].Z, alone[i].Z);
        }
    }
    EXPECT_EQ(ticksBeside.Sums(), ticksAlone.Sums());
    EXPECT_EQ(ticksBeside.Calls.size(), ticksAlone.Calls.size());
}

TEST_F(WalkVerticesTest, MotionFreeLinesGiveNoVertexButMCodesDo)
{
    // G90 and G54 give no vertex; M8 gives one, at the position X4 where the machine already
    // stands.
    auto program = Compiled({"G0 X4", "G90", "G54", "M8"});
    const std::vector<TVertex> vertices = Vertices(*program);
    ASSERT_EQ(vertices.size(), 2u);
    EXPECT_EQ(vertices[1].LineIndex, 3);
    EXPECT_DOUBLE_EQ(vertices[1].X, 4.0);
}

}  // namespace
