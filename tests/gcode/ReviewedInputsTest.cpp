// Programs from the review of the interpreter, each with the fault it showed:
// a repeated drilling cycle at the rapid speed, an unreadable G word that
// moved, an S word on its own line that was ignored, the closing chord of a
// tiny circle that did not brake, and probe directives that outlived their
// program.

#include <cmath>
#include <random>

#include "gcode/InterpreterInternal.h"
#include "gcode/SpeedProfile.h"

#include "WalkTestSupport.h"

namespace {

using ReviewedInputs = WalkTestBase;

// Ticks of each record that moves, with its line.
std::vector<TWalkCall> MovingRecords(const TWalkRecorder& recorder)
{
    std::vector<TWalkCall> moving;
    for (const TWalkCall& call : recorder.Records())
        if (!call.Ticks.empty())
            moving.push_back(call);
    return moving;
}

int MaxTickSteps(const TWalkCall& call, int axis)
{
    int most = 0;
    for (const TStepTick& tick : call.Ticks)
        most = std::max(most, std::abs(static_cast<int>(tick.Steps[axis])));
    return most;
}

// Holes 2 and 3 drill at the cycle's F100, not at the rapid speed of the
// G0 before the cycle.
TEST_F(ReviewedInputs, RepeatedCycleKeepsItsFeed)
{
    Loaded({"G0 Z10", "G81 X10 Y10 Z-5 R2 F100", "G81 X20 Y10 Z-5 R2", "X30"});
    for (int line = 1; line <= 3; ++line) {
        const TGCodeProgram* sub = Program->SubProgramAt(line);
        ASSERT_NE(sub, nullptr) << line;
        // The drilling move: to Z-5 at the cycle's feed.
        const TGCodeProgram& cycle = *sub;
        ASSERT_GE(cycle.LineCount(), 3) << line;
        EXPECT_EQ(cycle.LineRecords[2].F, 100.0) << line;
        EXPECT_EQ(cycle.Blocks[2].Coord[axZ], -5.0) << line;
    }
    // In ticks: each drilling move (7 mm down at F100, 0.2667 step per tick)
    // never moves Z more than one step per tick.
    TWalkRecorder recorder;
    ASSERT_TRUE(Program->WalkTicks(recorder.Sink(), -1, false));
    int drills = 0;
    for (const TWalkCall& call : MovingRecords(recorder))
        if (call.Record.Steps[axZ] == -2240) {
            ++drills;
            EXPECT_EQ(call.Record.F, 100.0);
            EXPECT_LE(MaxTickSteps(call, axZ), 1);
            EXPECT_GT(call.Ticks.size(), 8000u);
        }
    EXPECT_EQ(drills, 3);
}

// "G5N10 X5": the N joins the G word, which is then no number and takes
// the previous block's code, G54: nothing moves. (With G10 and an L word
// the line is refused instead: LoadBoundsTest.)
TEST_F(ReviewedInputs, UnreadableGWordTakesThePreviousBlocksCode)
{
    auto program = Compiled({"G1 X1 F300", "G54", "G5N10 X5", "G1 X2"});
    EXPECT_EQ(program->Blocks[2].G, 54);
    TWalkRecorder recorder;
    Program = std::move(program);
    ASSERT_TRUE(Program->WalkTicks(recorder.Sink(), -1, false));
    const std::vector<TWalkCall> moving = MovingRecords(recorder);
    ASSERT_EQ(moving.size(), 2u);
    EXPECT_EQ(moving[0].LineIndex, 0u);
    EXPECT_EQ(moving[1].LineIndex, 3u);
    EXPECT_EQ(moving[1].Record.Steps[axX], 320);  // from X1, not from X5
}

// An S word on its own line sets the spindle-speed memory; a dwell's S is
// seconds and does not. M13 and M14 take and set it as M3 and M4 do.
TEST_F(ReviewedInputs, SWordAloneSetsTheSpindleSpeed)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        int16_t Expected;
    };
    const TCase cases[] = {
        {{"S12000", "M3"}, 12000},           {{"S12000 G1 X1", "M3"}, 12000}, {{"G4 S2", "M3"}, 20000},
        {{"S5000", "M3 S7000", "M4"}, 7000}, {{"S12000", "M13"}, 12000},      {{"M14"}, 20000},
        {{"M14 S7000", "M5", "M3"}, 7000},
    };
    for (const TCase& c : cases) {
        auto program = Compiled(c.Lines);
        EXPECT_EQ(program->Blocks.back().S, c.Expected) << c.Lines.front();
    }
}

// The closing chord of a circle of 0.1 mm radius ends within rounding of
// where the chord before it ended: it is no corner, and the chord before it
// brakes to rest (the last chord of the circle ends the program).
TEST_F(ReviewedInputs, TinyCircleBrakesAtItsEnd)
{
    auto program = Compiled({"G1 X0.1 F1500", "G2 X0.1 Y0 I-0.1 J0", "G1 X0.1 Y0.1"});
    const TGCodeProgram& circle = *program->SubProgramAt(1);
    ASSERT_EQ(circle.LineCount(), 9);
    // Every chord of 45 degrees is a stop; so is the joint after the last real chord.
    EXPECT_GT(circle.LineRecords[7].EndAngle, CornerFlowLimit);
    EXPECT_GT(program->LineRecords[2].StartAngle, CornerFlowLimit);
}

// A program without the directives does not write the previous program's
// probe file.
TEST_F(ReviewedInputs, ProbeDirectivesBelongToTheirProgram)
{
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = {"(probefile scan.txt)", "(probefileformat %x;%y)", "G38.2 Z-10 F100"};
    const TDevicePosition origin{};
    program->Load(&program->Lines, &origin, true, false);
    EXPECT_EQ(program->ProbeFileName, "scan.txt");
    program->Lines = {"G38.2 Z-5 F100"};
    program->Load(&program->Lines, &origin, true, false);
    EXPECT_EQ(program->ProbeFileName, "");
    EXPECT_EQ(program->ProbeFileFormat, "");
    EXPECT_FALSE(program->SaveProbeResults());
}

// A profile whose ramps fit in no tick put every step into one tick: with
// a limit of 5 steps per tick and an acceleration of 800, G1 X0.021875 F1500
// (7 steps) made one tick of 7 steps.
TEST_F(ReviewedInputs, NoTickPassesTheBoardsLimit)
{
    Machine.MaxStepsPerTick = 5;
    for (int axis = 0; axis < AxisCount; ++axis)
        AxisSettings[axis].Acceleration = 2000.0;
    for (const char* line : {"G1 X0.021875 F1500", "G1 X0.021875 Y0.01 F1500", "G1 X0.04 F1500", "G1 X1 F1500"}) {
        TWalkRecorder recorder = Walked({line});
        int64_t sum = 0;
        for (const TWalkCall& call : recorder.Records()) {
            EXPECT_LE(MaxTickSteps(call, axX), 5) << line;
            EXPECT_LE(MaxTickSteps(call, axY), 5) << line;
            for (const TStepTick& tick : call.Ticks)
                sum += tick.Steps[axX];
        }
        EXPECT_EQ(sum, Program->LineRecords[0].Steps[axX]) << line;
    }
}

// A driver that takes more steps per tick than an int16 holds: no tick wraps.
TEST_F(ReviewedInputs, NoTickWrapsItsSixteenBits)
{
    Machine.MaxStepsPerTick = 40000;
    SetPacket(1, 1000.0);
    AxisSettings[axX].PulsesPerMm = 100000.0;
    AxisSettings[axX].Velocity = 1e9;
    AxisSettings[axX].Acceleration = 1e9;
    TWalkRecorder recorder = Walked({"G1 X1 F100000000"});
    int64_t sum = 0;
    for (const TWalkCall& call : recorder.Records())
        for (const TStepTick& tick : call.Ticks) {
            EXPECT_GE(tick.Steps[axX], 0);
            sum += tick.Steps[axX];
        }
    EXPECT_EQ(sum, 100000);
}

// The tick check made every tick, so a crawl at F0 held the loading thread
// for hours: G1 X1000000 F0 is 320 million steps at 0.001 step per tick.
// The check now makes the ramps and the ends of each cruise only.
TEST_F(ReviewedInputs, TickCheckOfHugeSlowMovesEnds)
{
    const int64_t ms = Loaded({"G1 X1000000 F0"}, 0, true);
    EXPECT_GT(ms, 0);
    EXPECT_TRUE(LogLines().empty());
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i)
        lines.push_back(i % 2 == 0 ? "G1 X1000 F0" : "G1 X-1000 F0");
    Loaded(lines, 0, true);
    EXPECT_TRUE(LogLines().empty());
}

// Load keeps the line parser's rules but tells the operator what it could
// not read, with the line number, a few lines at most and then a count.
TEST_F(ReviewedInputs, LoadWarnsAboutWhatItCouldNotRead)
{
    Loaded({"G0 G90 G54 X30 Y5", "G0 X1 R2 L2", "G1 X 1 0.5 F100", "G1 X2"});
    EXPECT_EQ(Program->SubProgramAt(0)->LineRecords.back().G, 54);  // the rules stay
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{
                  "Line 1: G54 moves nothing; the coordinates on the line are not used",
                  "Line 2: \"R2 L2\" is not a number, read as 0",
                  "Line 3: \"X1 0.5\" is not a number, read as 0",
              }));

    std::vector<std::string> lines;
    for (int i = 0; i < 12; ++i)
        lines.push_back("G1 X1 Y2,,5");
    Loaded(lines);
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), static_cast<size_t>(MaxLoadWarnings) + 1);
    EXPECT_EQ(log.front(), "Line 1: \"Y2,,5\" is not a number, read as 0");
    EXPECT_EQ(log.back(), "7 more lines with words that are not numbers or coordinates that are not used");

    Loaded({"G1 X1 F300", "G10 X5", "G43 Z2", "G4 P100", "G51 X1 Y1 P2", "G68 X0 Y0 R10", "M3 S1000"});
    EXPECT_TRUE(LogLines().empty());
}

// A spindle start with a negative S word runs at the speed's magnitude;
// Load says so with the line. Other negative S words are no spindle speed.
TEST_F(ReviewedInputs, LoadTellsANegativeSpindleSpeed)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        std::vector<std::string> Log;
    };
    const TCase cases[] = {
        {{"M3 S-30000"}, {"Line 1: S-30000 is a negative spindle speed, read as its magnitude 30000"}},
        {{"G1 X1 F100", "M4 S-2500.7"}, {"Line 2: S-2500 is a negative spindle speed, read as its magnitude 2500"}},
        {{"G1 X2 F100 M13 S-100"}, {"Line 1: S-100 is a negative spindle speed, read as its magnitude 100"}},
        {{"S-700 M14"}, {"Line 1: S-700 is a negative spindle speed, read as its magnitude 700"}},
        {{"M3 S0", "M3 S12000", "M5 S-300", "G4 S-2", "M3"}, {}},
    };
    for (const TCase& c : cases) {
        Loaded(c.Lines);
        EXPECT_EQ(LogLines(), c.Log) << c.Lines.back();
    }
}

// The two dialect points operators trip over most are told once per
// program, with the line: a G1 during a drilling cycle drills, and A/B/C
// words under G20 are scaled like lengths.
TEST_F(ReviewedInputs, LoadTellsOnceAboutCycleMovesAndRotaryInches)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        std::vector<std::string> Log;
    };
    const std::string cycleMove = "G1 while a drilling cycle is active drills a hole at the position instead of "
                                  "moving; G80 ends the cycle";
    const std::string rotaryInches = "A, B and C words under G20 are read as inches and scaled by 25.4";
    const TCase cases[] = {
        {{"G0 Z5", "G81 X0 Y0 Z-1 R1 F100", "G1 X10", "G1 X20", "G80", "G1 X30"}, {"Line 3: " + cycleMove}},
        {{"G81 X0 Y0 Z-1 R1 F100", "X10", "G80", "G1 X30"}, {}},
        {{"G81 X0 Y0 Z-1 R1 F100", "G80", "G1 X30"}, {}},
        {{"G20", "G1 X1 F10", "G1 A90", "G1 B45 C10"}, {"Line 3: " + rotaryInches}},
        {{"G21", "G1 A90 F100"}, {}},
        {{"G20", "G81 X0 Y0 Z-1 R1 F10", "G1 X1 A2"}, {"Line 3: " + cycleMove, "Line 3: " + rotaryInches}},
    };
    for (const TCase& c : cases) {
        Loaded(c.Lines);
        EXPECT_EQ(LogLines(), c.Log) << c.Lines.front() << " / " << c.Lines[1];
    }
    // The G1 of a cycle does drill: its line expands into the cycle's moves.
    Loaded({"G0 Z5", "G81 X0 Y0 Z-1 R1 F100", "G1 X10"});
    EXPECT_NE(Program->SubProgramAt(2), nullptr);
    // And a rotary word under G20 is 25.4 times its number.
    Loaded({"G20", "G1 A1 F10"});
    EXPECT_DOUBLE_EQ(Program->Blocks[1].Coord[axA], 25.4);
}

// One budget, in bytes, for the chords, cycle moves and chained blocks of a
// whole program: a program that needs more is not loaded, with a message,
// and nothing of it runs.
TEST_F(ReviewedInputs, ExpansionBudgetIsForTheWholeProgram)
{
    struct TBudget
    {
        TBudget() { ExpansionBytesBudget = 20 * 1024 * 1024; }
        ~TBudget() { ExpansionBytesBudget = MaxExpansionBytes; }
    } budget;
    std::vector<std::string> circles;
    for (int i = 0; i < 1000; ++i)
        circles.push_back("G2 X0 Y0 I1000 J0");
    std::string chained;
    for (int i = 0; i < 100000; ++i)
        chained += "G2 X0 Y0 I1 J0 ";
    std::string chainedMoves;
    std::string chainedSpaced;
    for (int i = 0; i < 200000; ++i) {
        chainedMoves += "G1X1";
        chainedSpaced += "G1 X1 Y2 ";
    }
    struct TCase
    {
        std::vector<std::string> Lines;
        int Line;  // the line the refusal names
    };
    const TCase cases[] = {
        {circles, 6},
        {{chained}, 1},
        {{chainedMoves}, 1},
        {{chainedSpaced}, 1},
        {{"G0 X5 " + chainedMoves}, 1},
        {std::vector<std::string>(100, "G2 X0 Y0 I1000 J0"), 6},
    };
    for (const TCase& c : cases) {
        const std::vector<std::string>& lines = c.Lines;
        EXPECT_EQ(Loaded(lines), 0);
        EXPECT_EQ(Program->LineCount(), 0);
        EXPECT_EQ(Program->BlockCount(), 0);
        EXPECT_EQ(LogLines(),
                  (std::vector<std::string>{"Line " + std::to_string(c.Line) +
                                            ": the program's arcs, drilling cycles and chained blocks "
                                            "up to this line need more than 20 MB; it is not loaded"}));
        TWalkRecorder recorder;
        EXPECT_TRUE(Program->WalkTicks(recorder.Sink(), -1, false));
        EXPECT_TRUE(recorder.Calls.empty());
    }
    // Within the budget the same arcs load.
    Loaded({"G2 X0 Y0 I100 J0"});
    EXPECT_EQ(Program->LineCount(), 1);
    EXPECT_TRUE(LogLines().empty());

    // A comment full of G and M letters is no chain: the line loads with
    // its two moves and ends where the second one goes, and leaves the
    // budget to a long chained line after it (70,000 moves, three quarters
    // of the budget).
    const std::string letters(2000000, 'g');
    std::string longChain;
    for (int i = 0; i < 70000; ++i)
        longChain += "G1X1";
    Loaded({"G0 X1 G1 X2 F600 (" + letters + std::string(2000000, 'M') + ")", "G1 Y3", longChain});
    EXPECT_TRUE(LogLines().empty());
    ASSERT_EQ(Program->LineCount(), 3);
    ASSERT_TRUE(Program->LineRecords[2].HasSubProgram);
    EXPECT_EQ(Program->SubProgramAt(2)->LineCount(), 70000);
    ASSERT_TRUE(Program->LineRecords[0].HasSubProgram);
    const TGCodeProgram& chain = *Program->SubProgramAt(0);
    ASSERT_EQ(chain.LineCount(), 2);
    EXPECT_EQ(chain.Blocks[0].G, 0);
    EXPECT_EQ(chain.Blocks[1].G, 1);
    EXPECT_DOUBLE_EQ(chain.Blocks[1].Coord[axX], 2.0);
    EXPECT_EQ(Program->LineRecords[1].Steps[axX], 0);
}

}  // namespace
