// The executor and the tick walk: which records reach the callback, work
// offsets and tool length, the start line, stopping, chunks, and the ticks
// of whole programs adding up to their steps.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "WalkTestSupport.h"
#include "gcode/Executor.h"
#include "platform/NumText.h"

namespace {

// Default axes: 320 steps per mm. With 20 ticks per 10 ms packet a feed of
// 1500 mm/min is 4 steps per tick and the acceleration 0.0533.
constexpr double Pulses = 320.0;

int32_t Steps(double mm) { return static_cast<int32_t>(std::trunc(mm * Pulses)); }

class WalkTest : public WalkTestBase
{};

// Indices of the lines the walk called back for (one per record), and which
// record carried the last flag.
struct TCallCase
{
    const char* Name;
    std::vector<std::string> Lines;
    std::vector<uint32_t> CalledLines;
    size_t LastFlagCall;  // index of the record that carries the last flag
};

void PrintTo(const TCallCase& c, std::ostream* os) { *os << c.Name; }

class WalkCallTest : public WalkTestBase, public ::testing::WithParamInterface<TCallCase>
{};

TEST_P(WalkCallTest, RecordsThatReachTheCallback)
{
    const TCallCase& c = GetParam();
    const TWalkRecorder recorder = Walked(c.Lines);
    const std::vector<TWalkCall> records = recorder.Records();
    std::vector<uint32_t> called;
    for (const TWalkCall& record : records)
        called.push_back(record.LineIndex);
    EXPECT_EQ(called, c.CalledLines);
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].LastLine, i == c.LastFlagCall) << "record " << i;
    // Only the very last chunk carries the flag.
    for (size_t i = 0; i + 1 < recorder.Calls.size(); ++i)
        EXPECT_FALSE(recorder.Calls[i].LastLine);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WalkCallTest,
    ::testing::Values(TCallCase{"OnlyMotionLine", {"G0 X10"}, {0}, 0},
                      // M3 (G -1) and G4 reach the callback without ticks; G90 and G43 do not.
                      TCallCase{
                          "CodesWithoutMotion", {"G0 X1", "M3", "G4 P500", "G90", "G43 Z1", "G0 X2"}, {0, 1, 2, 5}, 3},
                      // The last flag goes to the last record that reaches the callback, so the
                      // runner still sends its final partial packet.
                      TCallCase{"TrailingLinesWithoutMotion", {"G1 X1 F300", "G90", "G54", "G49"}, {0}, 0},
                      TCallCase{"TrailingChainWithoutMotion", {"G1 X1 F300", "G90 G54"}, {0}, 0},
                      TCallCase{"ChainedLastLine", {"G1 X1 F300", "G1 X2 M8"}, {0, 1, 1}, 2},
                      TCallCase{"Empty", {}, {}, 0}),
    [](const ::testing::TestParamInfo<TCallCase>& tested) { return std::string(tested.param.Name); });

TEST_F(WalkTest, OneMoveAddsUpToItsSteps)
{
    const TWalkRecorder recorder = Walked({"G0 X10"});
    ASSERT_EQ(recorder.Calls.size(), 1u);
    const TWalkCall& call = recorder.Calls[0];
    EXPECT_EQ(call.Record.Steps[axX], 3200);
    EXPECT_EQ(call.First, 0);
    EXPECT_EQ(call.Total, static_cast<int64_t>(call.Ticks.size()));
    EXPECT_EQ(recorder.Sums(), (std::array<int64_t, 6>{3200, 0, 0, 0, 0, 0}));
    // From rest to rest: the first and last ticks are the slowest.
    EXPECT_EQ(call.Ticks.front().Steps[axX], 0);
    EXPECT_LE(call.Ticks.back().Steps[axX], 1);
}

TEST_F(WalkTest, DwellCarriesItsTimeAndNoTicks)
{
    const TWalkRecorder recorder = Walked({"G4 P500"});
    ASSERT_EQ(recorder.Calls.size(), 1u);
    EXPECT_EQ(recorder.Calls[0].Record.P, 500);
    EXPECT_TRUE(recorder.Calls[0].Ticks.empty());
    EXPECT_EQ(recorder.Calls[0].Total, 0);
}

TEST_F(WalkTest, WorkOffsetAndToolLengthShapeTheTargets)
{
    // G55 is coordinate system 2; its offset is 100 mm in X and 1 mm in Z.
    Machine.Offsets[2] = {Steps(100), 0, Steps(1), 0, 0, 0};
    TToolRecord tool;
    tool.Height = 12.5;
    ToolTable.Replace(TToolList(3, tool));
    const TWalkRecorder recorder =
        Walked({"G55", "G0 X10", "G0 Z0", "G43 H3", "G0 Z0", "G49", "G0 Z0", "G54", "G0 X0"});
    const std::vector<TWalkCall> records = recorder.Records();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].Record.Steps[axX], Steps(-90));  // 10 - 100
    EXPECT_EQ(records[1].Record.Steps[axZ], Steps(-1));  // 0 - 1
    EXPECT_EQ(records[2].Record.Steps[axZ], Steps(12.5));  // tool length on
    EXPECT_EQ(records[3].Record.Steps[axZ], Steps(-12.5));  // and off again
    EXPECT_EQ(records[4].Record.Steps[axX], Steps(90));  // back in system 0
    EXPECT_EQ(recorder.Sums()[axX], 0);
    EXPECT_EQ(recorder.Sums()[axZ], Steps(-1));
}

TEST_F(WalkTest, ExecutorCodes)
{
    TToolRecord tool;
    tool.Width = 3.0;
    tool.Height = 7.0;
    ToolTable.Replace(TToolList(2, tool));
    SetCurrentTool(2);
    struct TCase
    {
        const char* Line;
        int32_t CoordSystem;
        bool ToolLengthActive;
        double ToolLength;
        bool CutterCompActive;
        double CutterRadius;
    };
    const TCase cases[] = {
        {"G53", 1, false, 0, false, 0},   {"G55", 2, false, 0, false, 0},    {"G59", 6, false, 0, false, 0},
        {"G52", 0, false, 0, false, 0},   {"G43 Z4", 0, true, 4, false, 0},  {"G44 Z4", 0, true, -4, false, 0},
        {"G43 H1", 0, true, 7, false, 0}, {"G44", 0, true, -7, false, 0},    {"G43 H9", 0, true, 0, false, 0},
        {"G41", 0, false, 0, true, 3},    {"G42 H1", 0, false, 0, true, -3},
    };
    for (const TCase& c : cases) {
        auto program = Compiled({"G54", "G49", "G40", c.Line});
        TTickWalk walk(*program);
        for (const TGCodeBlock& block : program->Blocks)
            EXPECT_FALSE(UpdateExecState(walk.State(), block)) << c.Line;
        EXPECT_EQ(walk.State().CoordSystem, c.CoordSystem) << c.Line;
        EXPECT_EQ(walk.State().ToolLengthActive, c.ToolLengthActive) << c.Line;
        EXPECT_DOUBLE_EQ(walk.State().ToolLength, c.ToolLength) << c.Line;
        EXPECT_EQ(walk.State().CutterCompActive, c.CutterCompActive) << c.Line;
        EXPECT_DOUBLE_EQ(walk.State().CutterRadius, c.CutterRadius) << c.Line;
    }
    auto program = Compiled({"G1 X1", "M3", "G4 P1", "G38.2 Z-1", "G38.31 X1"});
    TTickWalk walk(*program);
    for (const TGCodeBlock& block : program->Blocks)
        EXPECT_TRUE(UpdateExecState(walk.State(), block)) << block.G;
}

TEST_F(WalkTest, StartLineSkipsMovesButKeepsTheirExecutorState)
{
    Machine.Offsets[2] = {Steps(100), 0, 0, 0, 0, 0};
    const TWalkRecorder recorder = Walked({"G55", "G43 Z2", "G0 X1", "G0 X2", "G0 X3", "G0 X5 Z0"}, 4);
    const std::vector<TWalkCall> records = recorder.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].LineIndex, 4u);
    EXPECT_EQ(records[0].Ticks.front().Steps[axX], 0) << "the start line starts from rest";
    // The machine is where Load left it (0); the target is in G55.
    EXPECT_EQ(records[0].Record.Steps[axX], Steps(3 - 100));
    EXPECT_EQ(records[1].Record.Steps[axX], Steps(2));
    EXPECT_EQ(records[1].Record.Steps[axZ], Steps(2));  // G43 Z2 of a skipped line
    EXPECT_TRUE(records[1].LastLine);
}

TEST_F(WalkTest, StartLineOutOfRangeStartsAtTheBeginning)
{
    for (int32_t start : {-3, 2, 99}) {
        const TWalkRecorder recorder = Walked({"G0 X1", "G0 X2"}, start);
        ASSERT_EQ(recorder.Calls.size(), 2u) << start;
        // The walk only reads the start line; Load puts it right.
        Loaded({"G0 X1", "G0 X2"}, start);
        EXPECT_EQ(Program->StartLine, 0) << start;
    }
}

// The first ticks of a record that starts from rest move (almost) nothing;
// one that flows on from the line before starts at speed.
int16_t FirstTickX(const TWalkRecorder& recorder)
{
    for (const TWalkCall& call : recorder.Calls)
        if (!call.Ticks.empty())
            return call.Ticks.front().Steps[axX];
    return -1;
}

TEST_F(WalkTest, StartFromHereOnAnArcOrChainStartsFromRest)
{
    // Both second lines continue the first one in a straight line, so their
    // compiled start angle lets them flow on at speed.
    const std::vector<std::vector<std::string>> programs = {
        {"G1 X10 F1500", "G3 X20 Y10 I0 J10"},
        {"G1 X10 F1500", "G1 X20 M8"},
        {"G1 X10 F1500", "(comment)", "G1 X20"},
    };
    for (const auto& lines : programs) {
        const TWalkRecorder flowing = Walked(lines);
        const int32_t second = static_cast<int32_t>(lines.size()) - 1;
        size_t firstOfSecond = 0;
        while (flowing.Calls[firstOfSecond].LineIndex != static_cast<uint32_t>(second))
            ++firstOfSecond;
        EXPECT_LT(flowing.Calls[firstOfSecond].Record.StartAngle, 25) << lines[1];

        const TWalkRecorder started = Walked(lines, 1);
        ASSERT_FALSE(started.Calls.empty());
        EXPECT_EQ(FirstTickX(started), 0) << lines[1];
    }
}

TEST_F(WalkTest, CallbackStopsTheWalk)
{
    Program = Compiled({"G0 X1", "G0 X2", "G0 X3", "G0 X4"});
    TWalkRecorder recorder;
    recorder.StopAfter = 2;
    EXPECT_FALSE(Program->WalkTicks(recorder.Sink(), -1, false));
    EXPECT_EQ(recorder.Calls.size(), 2u);
    // A walk may be repeated: the executor starts over.
    TWalkRecorder again;
    EXPECT_TRUE(Program->WalkTicks(again.Sink(), -1, false));
    EXPECT_EQ(again.Sums()[axX], Steps(4));
}

TEST_F(WalkTest, ArcCallbacksCarryTheArcLine)
{
    const TWalkRecorder recorder = Walked({"G0 X0 Y0", "G2 X20 Y0 I10 J0"});
    ASSERT_GT(recorder.Calls.size(), 300u);
    for (size_t i = 1; i < recorder.Calls.size(); ++i)
        EXPECT_EQ(recorder.Calls[i].LineIndex, 1u);
    EXPECT_TRUE(recorder.Calls.back().LastLine);
    EXPECT_EQ(recorder.Sums()[axX], Steps(20));
    EXPECT_EQ(recorder.Sums()[axY], 0);
}

TEST_F(WalkTest, SetPositionStepsContinuesFromWhereTheMachineStopped)
{
    // The probing line chained (it carries a second G word: its record is a
    // sub-program) and plain. The next line goes on downwards, so its corner
    // angle alone would let it start at speed.
    for (const char* probing : {"G38.2 Z-10 F1500 G90", "G38.2 Z-10 F1500"}) {
        auto program = Compiled({probing, "G1 Z-12 F1500"});
        EXPECT_LT(program->LineRecords[1].StartAngle, 25);
        std::vector<TWalkCall> calls;
        EXPECT_TRUE(program->WalkTicks(
            [&](uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool lastLine, TTickWalk& walk) {
                calls.push_back({lineIndex, line, lastLine, ticks.First, ticks.Total, ticks.Ticks});
                // The probe triggers 3 mm down, during the first record of line 0.
                if (calls.size() == 1)
                    walk.SetPositionSteps({0, 0, Steps(-3), 0, 0, 0});
                return true;
            },
            -1, false));
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].Record.Steps[axZ], Steps(-9)) << probing;  // from -3 to -12
        // The machine stands after the probe stopped it: the next move starts from rest.
        EXPECT_EQ(calls[1].Ticks.front().Steps[axZ], 0) << probing;
    }
}

TEST_F(WalkTest, WalkStartsWhereTheControllerStandsNow)
{
    Machine.HasPosition = true;
    Machine.Position = {Steps(10), 0, 0, 0, 0, 0};
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = {"G0 X0"};
    program->ParseAndCompile(&program->Lines, nullptr, true);
    EXPECT_TRUE(program->StartsFromController());
    Machine.Position = {Steps(20), 0, 0, 0, 0, 0};  // jogged after loading
    TWalkRecorder recorder;
    EXPECT_TRUE(program->WalkTicks(recorder.Sink(), -1, false));
    ASSERT_FALSE(recorder.Calls.empty());
    EXPECT_EQ(recorder.Calls[0].Record.Steps[axX], Steps(-20));
    EXPECT_EQ(recorder.Sums()[axX], Steps(-20));
}

TEST_F(WalkTest, LongSlowMoveComesInChunks)
{
    // G1 X1000 F0 crawls at 0.001 step per tick: over 3e8 ticks.
    Program = Compiled({"G1 X1000 F0"});
    TWalkRecorder recorder;
    recorder.StopAfter = 3;
    EXPECT_FALSE(Program->WalkTicks(recorder.Sink(), -1, false));
    ASSERT_EQ(recorder.Calls.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorder.Calls[i].First, static_cast<int64_t>(i) * TickChunkSize);
        EXPECT_EQ(recorder.Calls[i].Ticks.size(), static_cast<size_t>(TickChunkSize));
        EXPECT_GT(recorder.Calls[i].Total, 300000000);
        EXPECT_FALSE(recorder.Calls[i].LastLine);
    }

    // A callback may jump ahead: the last five ticks bring X to its end.
    TWalkRecorder jumping;
    const int64_t total = recorder.Calls[0].Total;
    jumping.ContinueAt = total - 5;
    EXPECT_TRUE(Program->WalkTicks(jumping.Sink(), -1, false));
    ASSERT_EQ(jumping.Calls.size(), 2u);
    EXPECT_EQ(jumping.Calls[1].First, total - 5);
    EXPECT_EQ(jumping.Calls[1].Ticks.size(), 5u);
    EXPECT_TRUE(jumping.Calls[1].LastLine);
    int64_t tail = 0;
    for (const TStepTick& tick : jumping.Calls[1].Ticks)
        tail += tick.Steps[axX];
    EXPECT_LE(tail, 2);
}

// Asked for smaller chunks, the walk hands every record over in as many
// consecutive calls as it needs, and joined they are the same ticks, with
// the same carries and the last flag on the same record, as in the run's
// chunks. Odd sizes put chunk ends anywhere inside a ramp; a chunk of one
// tick is the smallest, sizes beyond the run's are held to it.
TEST_F(WalkTest, SmallerChunksHandOverTheSameTicks)
{
    SetPacket(20, 10.0);
    const std::vector<std::string> lines = {"G1 X10 F1500", "G1 X12 Y1", "G2 X14 Y3 I0 J2",
                                            "G4 P5",        "G0 Z-3",    "G1 X0 Y0 F1500"};
    Program = Compiled(lines);
    TWalkRecorder whole;
    ASSERT_TRUE(Program->WalkTicks(whole.Sink(), -1, false));
    const std::vector<TWalkCall> expected = whole.Records();
    ASSERT_GT(expected.size(), 6u);  // the arc is several chords
    size_t longest = 0;
    for (const TWalkCall& record : expected)
        longest = std::max(longest, record.Ticks.size());
    ASSERT_GT(longest, 1000u);
    ASSERT_LT(longest, static_cast<size_t>(TickChunkSize));  // one call each in the run's chunks

    for (const int32_t chunk : {1, 7, 100, 333, TickChunkSize, 100000}) {
        SCOPED_TRACE(chunk);
        const int64_t size = std::min(chunk, TickChunkSize);
        Program = Compiled(lines);
        TWalkRecorder chunked;
        ASSERT_TRUE(Program->WalkTicks(chunked.Sink(), -1, false, chunk));
        int64_t next = 0;
        size_t calls = 0;
        for (const TWalkCall& call : chunked.Calls) {
            EXPECT_EQ(call.First, next);
            EXPECT_LE(static_cast<int64_t>(call.Ticks.size()), size);
            const bool lastChunk = call.First + static_cast<int64_t>(call.Ticks.size()) >= call.Total;
            // Every chunk but a record's last is full.
            if (!lastChunk) {
                EXPECT_EQ(static_cast<int64_t>(call.Ticks.size()), size);
            }
            next = lastChunk ? 0 : call.First + static_cast<int64_t>(call.Ticks.size());
            ++calls;
        }
        const std::vector<TWalkCall> records = chunked.Records();
        ASSERT_EQ(records.size(), expected.size());
        size_t expectedCalls = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(records[i].LineIndex, expected[i].LineIndex);
            EXPECT_EQ(records[i].LastLine, expected[i].LastLine);
            EXPECT_EQ(records[i].Total, expected[i].Total);
            ASSERT_EQ(records[i].Ticks.size(), expected[i].Ticks.size());
            for (size_t t = 0; t < records[i].Ticks.size(); ++t)
                for (int axis = 0; axis < 6; ++axis)
                    ASSERT_EQ(records[i].Ticks[t].Steps[axis], expected[i].Ticks[t].Steps[axis])
                        << "tick " << t << " axis " << axis;
            const int64_t ticks = static_cast<int64_t>(expected[i].Ticks.size());
            expectedCalls += static_cast<size_t>(std::max<int64_t>(1, (ticks + size - 1) / size));
        }
        EXPECT_EQ(calls, expectedCalls);
        EXPECT_EQ(chunked.Sums(), whole.Sums());
    }
}

TEST_F(WalkTest, ZeroPulsesPerUnitCountsAsOne)
{
    AxisSettings[axX].PulsesPerMm = 0.0;
    Machine.Offsets[2] = {5, 0, 0, 0, 0, 0};
    Machine.HasPosition = true;
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = {"G55", "G0 X10", "G0 X3"};
    program->ParseAndCompile(&program->Lines, nullptr, true);
    TWalkRecorder recorder;
    EXPECT_TRUE(program->WalkTicks(recorder.Sink(), -1, false));
    ASSERT_EQ(recorder.Calls.size(), 2u);
    EXPECT_EQ(recorder.Calls[0].Record.Steps[axX], 5);  // 10 - 5 steps of offset, from 0
    EXPECT_EQ(recorder.Sums()[axX], -2);
    ASSERT_TRUE(program->PlanSpeeds());
    EXPECT_GE(program->EstimateTotalTime(), 0);
    EXPECT_TRUE(program->CheckTicks());
}

TEST_F(WalkTest, RandomProgramsAddUpPerRecordAndInTotal)
{
    std::mt19937 random(4242);
    std::uniform_real_distribution<double> coordinate(-40.0, 40.0);
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> lines;
        double x = 0, y = 0, z = 0;
        for (int line = 0; line < 40; ++line) {
            x = coordinate(random);
            y = random() % 3 == 0 ? y : coordinate(random);
            z = random() % 4 == 0 ? coordinate(random) / 8 : z;
            lines.push_back((random() % 3 == 0 ? "G0" : "G1") + std::string(" X") + FormatFloat(x) + " Y" +
                            FormatFloat(y) + " Z" + FormatFloat(z) + " F" + std::to_string(100 + random() % 3000));
        }
        const TWalkRecorder recorder = Walked(lines);
        int64_t ticksSinceRecord = 0;
        std::array<int64_t, 6> recordSums{};
        for (const TWalkCall& call : recorder.Calls) {
            for (const TStepTick& tick : call.Ticks)
                for (int axis = 0; axis < 6; ++axis) {
                    ASSERT_LE(std::abs(tick.Steps[axis]), Machine.MaxStepsPerTick);
                    ASSERT_TRUE(tick.Steps[axis] == 0 || (tick.Steps[axis] < 0) == (call.Record.Steps[axis] < 0));
                    recordSums[static_cast<size_t>(axis)] += tick.Steps[axis];
                }
            ticksSinceRecord += static_cast<int64_t>(call.Ticks.size());
            if (call.First + static_cast<int64_t>(call.Ticks.size()) == call.Total) {
                for (int axis = 0; axis < 6; ++axis)
                    ASSERT_EQ(recordSums[static_cast<size_t>(axis)], call.Record.Steps[axis])
                        << "line " << call.LineIndex;
                EXPECT_EQ(ticksSinceRecord, call.Total);
                recordSums.fill(0);
                ticksSinceRecord = 0;
            }
        }
        const std::array<int64_t, 6> sums = recorder.Sums();
        for (int axis = axX; axis <= axZ; ++axis)
            EXPECT_EQ(sums[static_cast<size_t>(axis)], StepPosition(axis, Program->Blocks.back().Coord[axis]));
    }
}

// A planned program whose joints flow: records end inside a tick and hand
// the rest of it to the next record. Each record's ticks add up to its steps
// with what it takes in and hands on, what one record hands on is what the
// next takes in, the program ends on its target with nothing left over, and
// the walk makes the ticks the estimate counted.
TEST_F(WalkTest, FlowingJointsHandTheRestOfATickOn)
{
    SetPacket(20, 60.24);  // 3 ms ticks: 0.1 mm chords at F1200 take 1.6 ticks each
    std::vector<std::string> lines = {"G1 F1200"};
    for (int i = 1; i <= 200; ++i)
        lines.push_back("G1 X" + FormatFloat(10.0 * std::cos(i * 0.01)) + " Y" +
                        FormatFloat(10.0 * std::sin(i * 0.01)));
    const int64_t estimate = Loaded(lines);
    TWalkRecorder recorder;
    std::vector<std::pair<std::array<int32_t, 6>, std::array<int32_t, 6>>> carried;
    ASSERT_TRUE(Program->WalkTicks(
        [&](uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool lastLine, TTickWalk& walk) {
            if (ticks.IsLastChunk())
                carried.emplace_back(ticks.CarriedIn, ticks.CarriedOut);
            return recorder.Record(lineIndex, line, ticks, lastLine, walk);
        },
        -1, false));
    const std::vector<TWalkCall> records = recorder.Records();
    ASSERT_EQ(records.size(), carried.size());
    size_t handedOn = 0;
    int64_t ticks = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        ticks += static_cast<int64_t>(records[i].Ticks.size());
        for (int axis = 0; axis < 6; ++axis) {
            int64_t sum = 0;
            for (const TStepTick& tick : records[i].Ticks)
                sum += tick.Steps[axis];
            EXPECT_EQ(sum + carried[i].second[axis] - carried[i].first[axis], records[i].Record.Steps[axis])
                << "record " << i << " axis " << axis;
            if (i > 0) {
                EXPECT_EQ(carried[i].first[axis], carried[i - 1].second[axis]) << "record " << i;
            }
        }
        handedOn += carried[i].second != std::array<int32_t, 6>{} ? 1 : 0;
    }
    EXPECT_GT(handedOn, records.size() / 2) << "most chords end inside a tick";
    EXPECT_EQ(carried.back().second, (std::array<int32_t, 6>{})) << "the last record ends at rest";
    EXPECT_EQ(recorder.Sums()[axX], StepPosition(axX, 10.0 * std::cos(2.0)));
    EXPECT_EQ(recorder.Sums()[axY], StepPosition(axY, 10.0 * std::sin(2.0)));
    // The run's packets: the ticks, the last packet partial, between the
    // opening and the closing packet.
    const int64_t packets = (ticks + Machine.TicksPerPacket - 1) / Machine.TicksPerPacket + 2;
    const double walkedMs = Machine.PacketPeriodMs * static_cast<double>(packets);
    EXPECT_NEAR(static_cast<double>(estimate), walkedMs, std::max(1.0, walkedMs * 0.01));
}

}  // namespace
