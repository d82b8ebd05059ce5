// Smooth runs in whole programs: runs that cross the sub-programs of arcs,
// chained lines and drilling cycles, runs cut by stops, a start line inside
// a run, and the run walk applying exactly what the estimate walk planned.
//
// Every program is loaded (the estimate walk plans) and walked twice more
// (the run walk applies the plan; a further walk must do the same). What a
// sound run looks like, checked for every case:
// - the ticks of every record add up to its steps;
// - at every joint the machine either stops on both sides (the record before
//   brakes, the one after ramps up) or on neither;
// - every record that flows on from the record before and into the record
//   after moves at the run's one speed;
// - a further walk gives the same ticks, and the estimate of the planned
//   program is what the run walk does.

#include <cmath>
#include <string>
#include <thread>

#include "WalkTestSupport.h"
#include "platform/NumText.h"

namespace {

// 100 steps per mm, one tick per 1 ms packet: a factor of 1/600 step per tick
// for 1 mm/min. An acceleration of 300 is 0.5 step per tick gained per tick,
// 60 is 0.1; a velocity (and feed) of 6000 mm/min is 10 steps per tick, and
// Z's velocity of 300 half a step per tick.
constexpr double Pulses = 100.0;
constexpr double FastAcceleration = 300.0;
constexpr double SlowAcceleration = 60.0;
constexpr double Velocity = 6000.0;
constexpr double SlowZVelocity = 300.0;

// A record that flows at a run's speed s moves its path length in about
// length / s ticks: whole-step rounding costs a tick more or less, which on
// the short lines of a run is up to a quarter of the speed.
constexpr double RunSpeedTolerance = 0.25;

// One record that moved, in walk order.
struct TMove
{
    uint32_t Line = 0;
    TGCodeLineData Record;
    std::vector<TStepTick> Ticks;
};

// Steps along the path per tick, on average over the record.
double AverageSpeed(const TMove& move)
{
    double length = 0.0;
    for (int axis = 0; axis < AxisCount; ++axis)
        length += static_cast<double>(move.Record.Steps[axis]) * move.Record.Steps[axis];
    return std::sqrt(length) / static_cast<double>(move.Ticks.size());
}

std::vector<TMove> Moves(const TWalkRecorder& recorder)
{
    std::vector<TMove> moves;
    for (const TWalkCall& call : recorder.Records())
        if (!call.Ticks.empty())
            moves.push_back({call.LineIndex, call.Record, call.Ticks});
    return moves;
}

bool Stops(int32_t angle) { return angle > CornerFlowLimit; }

// "X0.1" ... : text of a coordinate word.
std::string Word(char letter, double mm) { return std::string(1, letter) + FormatFloat(mm); }

class SmoothRunTest : public WalkTestBase
{
protected:
    void SetUp() override
    {
        WalkTestBase::SetUp();
        SetPacket(1, 1.0);
        SetAxes(FastAcceleration);
        GeneralSettings.SmoothMotion = 1;
    }

    static void SetAxes(double acceleration)
    {
        for (int axis = 0; axis < AxisCount; ++axis) {
            AxisSettings[axis].PulsesPerMm = Pulses;
            AxisSettings[axis].Acceleration = acceleration;
            AxisSettings[axis].Velocity = axis == axZ ? SlowZVelocity : Velocity;
        }
    }

    // Load from start (steps; with the tick check) and the run walk.
    std::vector<TMove> LoadAndRun(const std::vector<std::string>& lines, int32_t startLine = 0,
                                  const TDevicePosition& start = {})
    {
        Program = std::make_unique<TGCodeProgram>();
        Program->Lines = lines;
        Program->StartLine = startLine;
        Program->Load(&Program->Lines, &start, true, true);
        return Walk();
    }

    std::vector<TMove> Walk()
    {
        TWalkRecorder recorder;
        EXPECT_TRUE(Program->WalkTicks(recorder.Sink(), -1, false));
        return Moves(recorder);
    }
};

// ---- whole programs --------------------------------------------------------------

struct TRunCase
{
    const char* Name;
    std::vector<std::string> Lines;
    int32_t StartLine = 0;
    TDevicePosition Start{};  // steps; a start line's run starts where the line before it ended
    double Acceleration = FastAcceleration;
    int32_t Stops = 0;  // joints inside the walk where the machine comes to rest
    // Steps per tick of the records that flow in and out, for each run that
    // has such records, in walk order.
    std::vector<double> RunSpeeds;
};

void PrintTo(const TRunCase& c, std::ostream* os) { *os << c.Name; }

// A corner (Y1), then count lines of step mm along X from X0.
std::vector<std::string> Polyline(int count, double step, std::vector<std::string> tail = {})
{
    std::vector<std::string> lines = {"G1 Y1 F6000"};
    for (int i = 1; i <= count; ++i)
        lines.push_back("G1 " + Word('X', i * step));
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
}

class SmoothRunCaseTest : public SmoothRunTest, public ::testing::WithParamInterface<TRunCase>
{};

TEST_P(SmoothRunCaseTest, RunsSoundlyAndAsPlanned)
{
    const TRunCase& c = GetParam();
    SetAxes(c.Acceleration);
    const std::vector<TMove> moves = LoadAndRun(c.Lines, c.StartLine, c.Start);
    ASSERT_FALSE(moves.empty());
    EXPECT_TRUE(LogLines().empty());  // the estimate walk's tick check

    int32_t stops = 0;
    uint64_t ticks = 0;
    std::vector<int32_t> runsWithSpeed;  // by the stops before them
    for (size_t i = 0; i < moves.size(); ++i) {
        const TMove& move = moves[i];
        std::array<int64_t, 6> sums{};
        for (const TStepTick& tick : move.Ticks)
            for (int axis = 0; axis < AxisCount; ++axis)
                sums[static_cast<size_t>(axis)] += tick.Steps[axis];
        for (int axis = 0; axis < AxisCount; ++axis)
            EXPECT_EQ(sums[static_cast<size_t>(axis)], move.Record.Steps[axis]) << "line " << move.Line;
        ticks += move.Ticks.size();
        if (i > 0) {
            const TMove& before = moves[i - 1];
            EXPECT_EQ(Stops(before.Record.EndAngle), Stops(move.Record.StartAngle))
                << "joint of line " << before.Line << " and line " << move.Line;
            stops += Stops(before.Record.EndAngle) ? 1 : 0;
        }
        if (!Stops(move.Record.StartAngle) && !Stops(move.Record.EndAngle)) {
            if (runsWithSpeed.empty() || runsWithSpeed.back() != stops)
                runsWithSpeed.push_back(stops);
            ASSERT_LE(runsWithSpeed.size(), c.RunSpeeds.size()) << "line " << move.Line;
            const double speed = c.RunSpeeds[runsWithSpeed.size() - 1];
            EXPECT_NEAR(AverageSpeed(move), speed, speed * RunSpeedTolerance) << "line " << move.Line;
        }
    }
    EXPECT_EQ(stops, c.Stops);
    EXPECT_EQ(runsWithSpeed.size(), c.RunSpeeds.size());

    // The plan is complete after the estimate walk: the next walk does the same.
    const std::vector<TMove> again = Walk();
    ASSERT_EQ(again.size(), moves.size());
    for (size_t i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(again[i].Record, moves[i].Record) << "line " << moves[i].Line;
        EXPECT_EQ(again[i].Ticks.size(), moves[i].Ticks.size()) << "line " << moves[i].Line;
    }
    // One tick per 1 ms packet: the estimate of the planned program is the
    // run's tick count (dwells add their time and the runner's 200 ms).
    uint64_t dwellMs = 0;
    for (const TGCodeLine& record : Program->LineRecords)
        if (record.G == 4 && record.P >= 1)
            dwellMs += static_cast<uint64_t>(record.P) + 200;
    EXPECT_EQ(static_cast<uint64_t>(Program->EstimateTotalTime(true)), ticks + dwellMs);
    EXPECT_TRUE(LogLines().empty());
}

// A quarter circle of radius 1 from the top (heading +X) at X0.3 Y1 down to
// X1.3 Y0 (heading -Y): its chords of 0.1 mm continue a line along +X and
// flow into a line along -Y.
const char* const TangentArc = "G2 X1.3 Y0 I0 J-1";

INSTANTIATE_TEST_SUITE_P(
    Programs, SmoothRunCaseTest,
    ::testing::Values(
        // Ten lines of 10 steps: each reaches 3 steps per tick from rest.
        TRunCase{.Name = "Polyline", .Lines = Polyline(10, 0.1), .Stops = 1, .RunSpeeds = {3}},
        // A line of 110 steps reaches the speed limit of 10 exactly: it is no
        // long line (that would need more), so it flows at the run's speed.
        TRunCase{.Name = "MemberAtTheSpeedLimit",
                 .Lines = {"G1 Y1 F6000", "G1 X0.1", "G1 X0.2", "G1 X1.3", "G1 X1.4", "G1 X1.5"},
                 .Stops = 1,
                 .RunSpeeds = {3}},
        // Chords of 7 to 10 steps reach 2 steps per tick: the run through the
        // arc moves at 2, the lines before and after it too.
        TRunCase{
            .Name = "RunThroughAnArc",
            .Lines = {"G1 Y1 F6000", "G1 X0.1", "G1 X0.2", "G1 X0.3", TangentArc, "G1 Y-0.1", "G1 Y-0.2", "G1 Y-0.3"},
            .Stops = 1,
            .RunSpeeds = {2}},
        // A long line after the arc stops the run on the arc's last chord.
        TRunCase{.Name = "LongLineAfterAnArc",
                 .Lines = {"G1 Y1 F6000", "G1 X0.1", "G1 X0.2", "G1 X0.3", TangentArc, "G1 Y-20"},
                 .Stops = 2,
                 .RunSpeeds = {2}},
        // The arc starts at a corner: the run opens on its first chord and
        // goes on through the lines of 40 steps after it.
        TRunCase{.Name = "RunOpensInsideAnArc",
                 .Lines = {"G1 X0.3 F6000", "G1 Y1", TangentArc, "G1 Y-0.4", "G1 Y-0.8", "G1 Y-1.2", "G1 Y-1.6"},
                 .Stops = 2,
                 .RunSpeeds = {2}},
        // M64 and M65 act at once: the chained lines stay in the run, and the
        // long line after them stops the run on the last chained move.
        TRunCase{.Name = "ChainedLinesInARun",
                 .Lines = {"G1 Y1 F6000", "G1 X0.1", "G1 X0.2", "G1 X0.3", "M64 P1 G1 X0.4", "G1 X0.5",
                           "M65 P1 G1 X0.6", "G1 X20"},
                 .Stops = 2,
                 .RunSpeeds = {3}},
        // M8 waits for the machine to run dry, a dwell waits too, a corner
        // of 90 degrees stops: each ends the run of lines of 10 steps, and a
        // run of lines of 40 steps (6 steps per tick) starts from rest.
        TRunCase{.Name = "MCodeCutsTheRun",
                 .Lines = Polyline(6, 0.1, {"M8", "G1 X1", "G1 X1.4", "G1 X1.8", "G1 X2.2"}),
                 .Stops = 2,
                 .RunSpeeds = {3, 6}},
        TRunCase{.Name = "DwellCutsTheRun",
                 .Lines = Polyline(6, 0.1, {"G4 P10", "G1 X1", "G1 X1.4", "G1 X1.8", "G1 X2.2"}),
                 .Stops = 2,
                 .RunSpeeds = {3, 6}},
        TRunCase{.Name = "CornerCutsTheRun",
                 .Lines = Polyline(6, 0.1, {"G1 Y1.4", "G1 Y1.8", "G1 Y2.2", "G1 Y2.6"}),
                 .Stops = 2,
                 .RunSpeeds = {3, 6}},
        // The drilling cycle's moves turn at right angles: runs end before it
        // and start after it.
        TRunCase{.Name = "CycleBetweenRuns",
                 .Lines = Polyline(4, 0.1, {"G81 X0.4 Y1 Z-1 R0.5", "G80", "G1 X0.8", "G1 X1.2", "G1 X1.6", "G1 X2"}),
                 .Stops = 5,
                 .RunSpeeds = {3, 6}},
        // Lines of 5 steps cannot reach one step per tick (acceleration 0.1):
        // the run moves all its lines, theirs too, at 1 step per tick.
        TRunCase{
            .Name = "TooShortLinesInARun",
            .Lines = {"G1 Y1 F6000", "G1 X0.6", "G1 X1.2", "G1 X1.25", "G1 X1.85", "G1 X1.9", "G1 X2.5", "G1 X3.1"},
            .Acceleration = SlowAcceleration,
            .Stops = 1,
            .RunSpeeds = {1}},
        // Runs opened by lines of one step (too short for a step per tick):
        // both move at 1 step per tick, in every walk.
        TRunCase{.Name = "RunsOpenedByTooShortLines",
                 .Lines = {"G1 Y1 F6000", "G1 X0.01", "G1 X0.11", "G1 X0.21", "G1 X0.31", "G1 Y1.01", "G1 Y1.11",
                           "G1 Y1.21", "G1 Y1.31"},
                 .Stops = 2,
                 .RunSpeeds = {1, 1}},
        // A run on Z, whose limit is half a step per tick: lines too short for
        // a step per tick move at the run's speed, but never above the axis' limit.
        TRunCase{.Name = "SlowAxisKeepsItsLimit",
                 .Lines = {"G1 X1 F6000", "G1 Z-0.05", "G1 Z-0.1", "G1 Z-0.15", "G1 Z-0.2", "G1 Z-0.25"},
                 .Acceleration = SlowAcceleration,
                 .Stops = 1,
                 .RunSpeeds = {0.5}},
        // "Start from here" inside a run (the machine standing where the line
        // before ended): the start line opens the run from rest.
        TRunCase{.Name = "StartLineInsideARun",
                 .Lines = Polyline(10, 0.1),
                 .StartLine = 5,
                 .Start = {40, 100},
                 .Stops = 0,
                 .RunSpeeds = {3}},
        // Starting on the arc: its first chord starts from rest and opens the
        // run; a line of one step later in the run sets its speed to 1.
        TRunCase{
            .Name = "StartLineOnAnArcInsideARun",
            .Lines = {"G1 Y1 F6000", "G1 X0.1", "G1 X0.2", "G1 X0.3", TangentArc, "G1 Y-0.4", "G1 Y-0.41", "G1 Y-0.81"},
            .StartLine = 4,
            .Start = {30, 100},
            .Stops = 0,
            .RunSpeeds = {1}}),
    [](const ::testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.Name); });

// ---- lines outside any run ---------------------------------------------------------

struct TOutsideCase
{
    const char* Name;
    std::vector<std::string> Lines;
};

void PrintTo(const TOutsideCase& c, std::ostream* os) { *os << c.Name; }

class SmoothOutsideRunTest : public SmoothRunTest, public ::testing::WithParamInterface<TOutsideCase>
{};

// A run opens only on a short line that starts from rest at a corner above
// 25 degrees. Short lines behind a long line that flows into them, or behind
// a corner of exactly 25 degrees, are in no run: the run walk leaves their
// speed alone and they move as with the setting off.
TEST_P(SmoothOutsideRunTest, MoveAsWithTheSettingOff)
{
    const TOutsideCase& c = GetParam();
    GeneralSettings.SmoothMotion = 0;
    const std::vector<TMove> off = LoadAndRun(c.Lines);
    GeneralSettings.SmoothMotion = 1;
    const std::vector<TMove> on = LoadAndRun(c.Lines);
    // The planner saw the short lines: each reaches less than the limit of 10.
    for (int32_t line = 1; line < Program->LineCount(); ++line) {
        const int32_t speed = Program->LineRecords[static_cast<size_t>(line)].SmoothSpeed;
        EXPECT_GT(speed, 0) << "line " << line;
        EXPECT_LT(speed, 10) << "line " << line;
    }
    ASSERT_EQ(on.size(), off.size());
    for (size_t i = 0; i < on.size(); ++i) {
        ASSERT_EQ(on[i].Ticks.size(), off[i].Ticks.size()) << "line " << on[i].Line;
        for (size_t k = 0; k < on[i].Ticks.size(); ++k)
            EXPECT_EQ(on[i].Ticks[k].Steps, off[i].Ticks[k].Steps) << "line " << on[i].Line << " tick " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SmoothOutsideRunTest,
    ::testing::Values(TOutsideCase{"BehindALongLine", {"G1 X10 F6000", "G1 X10.1", "G1 X10.2", "G1 X10.3"}},
                      // atan(0.0431 / 0.0903) is 25.5 degrees.
                      TOutsideCase{
                          "BehindACornerOf25Degrees",
                          {"G1 X0.3 F6000", "G1 X0.3903 Y0.0431", "G1 X0.4806 Y0.0862", "G1 X0.5709 Y0.1293"}}),
    [](const ::testing::TestParamInfo<TOutsideCase>& info) { return std::string(info.param.Name); });

// ---- the vertex walk beside a run -----------------------------------------------------

struct TVertexList
{
    std::vector<std::array<double, 3>> Vertices;
};

void CollectVertex(TVertexList& list, const TGCodeBlock& target)
{
    list.Vertices.push_back({target.Coord[axX], target.Coord[axY], target.Coord[axZ]});
}

std::vector<std::array<double, 3>> Vertices(TGCodeProgram& program)
{
    TVertexList list;
    program.WalkVertices([&list](int32_t, const TGCodeBlock& target) { CollectVertex(list, target); }, -1);
    return list.Vertices;
}

// The view rebuilds its path on the GUI thread while the runner walks the
// program with smooth motion on, which writes the records' speeds and angles:
// the vertex walk neither sees nor disturbs that.
TEST_F(SmoothRunTest, VertexWalkBesideARunWalk)
{
    Machine.Offsets[2] = {100, 0, 0, 0, 0, 0};
    LoadAndRun({"G55", "G1 Y1 F6000", "G1 X0.1", "G1 X0.2", "G1 X0.3", TangentArc, "G1 Y-0.1", "G1 Y-0.2",
                "M64 P1 G1 Y-0.3", "G81 X2 Y-1 Z-1 R0.5", "G80", "G1 Y-20"});
    const std::vector<std::array<double, 3>> alone = Vertices(*Program);
    const std::vector<TMove> ticksAlone = Walk();

    std::vector<std::vector<std::array<double, 3>>> besides;
    std::thread view([&] {
        for (int i = 0; i < 20; ++i)
            besides.push_back(Vertices(*Program));
    });
    std::vector<std::vector<TMove>> ticksBeside;
    for (int i = 0; i < 5; ++i)
        ticksBeside.push_back(Walk());
    view.join();

    for (const std::vector<std::array<double, 3>>& vertices : besides)
        EXPECT_EQ(vertices, alone);
    for (const std::vector<TMove>& moves : ticksBeside) {
        ASSERT_EQ(moves.size(), ticksAlone.size());
        for (size_t i = 0; i < moves.size(); ++i) {
            EXPECT_EQ(moves[i].Record, ticksAlone[i].Record);
            EXPECT_EQ(moves[i].Ticks.size(), ticksAlone[i].Ticks.size());
        }
    }
}

}  // namespace
