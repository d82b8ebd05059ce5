// What bounds a load: one work budget for the moves expansions make and the
// ticks the tick check makes, and coordinates no machine can reach. A
// program beyond either is refused at its line, with what it asked for, and
// nothing of it loads; the programs below are loaded as the main window
// loads them (from the controller's position, with the tick check).

#include <array>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "WalkTestSupport.h"
#include "gcode/Executor.h"
#include "gcode/InterpreterInternal.h"
#include "platform/NumText.h"

namespace {

// Lowers the work budget for a test and puts it back after.
struct TWorkBudget
{
    explicit TWorkBudget(int64_t units) { LoadWorkBudget = units; }
    ~TWorkBudget() { LoadWorkBudget = MaxLoadWork; }
    TWorkBudget(const TWorkBudget&) = delete;
    TWorkBudget& operator=(const TWorkBudget&) = delete;
};

// The 32-bit build runs its tests emulated, where a program of millions of
// records takes minutes: those run in the 64-bit build only.
constexpr bool Emulated = sizeof(void*) < 8;

const std::string MoreWork =
    ": more work than one load may do (about that of a 10-million-line program); the program is not loaded";

class LoadBoundsTest : public WalkTestBase
{
protected:
    // Loads as the main window does; the estimate.
    int64_t LoadedAsTheWindow(std::vector<std::string> lines)
    {
        Program = std::make_unique<TGCodeProgram>();
        Program->Lines = std::move(lines);
        return Program->Load(&Program->Lines, nullptr, true, true);
    }

    // The log's errors and information, hints (longer chords) left out.
    static std::vector<std::string> Messages()
    {
        std::vector<TLogEntry> entries;
        MainLogQueue().Drain(entries, LogCapacity);
        std::vector<std::string> lines;
        for (const TLogEntry& entry : entries)
            if (entry.kind != lkHint)
                lines.push_back(Utf16ToUtf8(entry.text, LogTextUnits));
        return lines;
    }

    // Nothing of the program loaded: no blocks, no records, no walk, no estimate.
    void ExpectNothingLoaded(int64_t estimate, const std::string& what)
    {
        EXPECT_EQ(estimate, 0) << what;
        EXPECT_EQ(Program->BlockCount(), 0) << what;
        EXPECT_EQ(Program->LineCount(), 0) << what;
        TWalkRecorder recorder;
        EXPECT_TRUE(Program->WalkTicks(recorder.Sink(), -1, false)) << what;
        EXPECT_TRUE(recorder.Calls.empty()) << what;
        int32_t vertices = 0;
        Program->WalkVertices([&vertices](int32_t, const TGCodeBlock&) { ++vertices; }, -1);
        EXPECT_EQ(vertices, 0) << what;
    }

    // Sub-programs of the loaded program and the records they hold.
    void CountExpansions(int32_t& expansions, int64_t& records) const
    {
        expansions = 0;
        records = 0;
        for (int32_t i = 0; i < Program->LineCount(); ++i)
            if (const TGCodeProgram* sub = Program->SubProgramAt(i)) {
                ++expansions;
                records += sub->LineCount();
            }
    }
};

// ---- the work budget, through the real load ----------------------------------------

// 426 bytes: 19 full circles of 1 km radius, 100,000 chords each. Their
// tick check costs a few ticks per chord, and they load.
TEST_F(LoadBoundsTest, NineteenCirclesOfOneKilometreLoad)
{
    std::vector<std::string> lines(19, "G2 X0 Y0 I1000000 J0");
    lines.insert(lines.begin(), "G1 X0 Y0 F1500");
    EXPECT_GT(LoadedAsTheWindow(lines), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    int32_t expansions = 0;
    int64_t records = 0;
    CountExpansions(expansions, records);
    EXPECT_EQ(expansions, 19);
    EXPECT_EQ(records, 19 * int64_t{MaxArcChords + 1});
}

// 1.4 KB: a deep hole pecked 10,000 times, drilled at 300 positions: six
// million moves, and their tick check, within the budget.
TEST_F(LoadBoundsTest, TenThousandPecksAtThreeHundredHolesLoad)
{
    if (Emulated)
        GTEST_SKIP() << "six million moves: 64-bit build only";
    std::vector<std::string> lines = {"G0 Z5", "G83 X0 Y0 Z-100 R0 Q0.01 F300"};
    for (int hole = 1; hole < 300; ++hole)
        lines.push_back("X" + std::to_string(hole));
    EXPECT_GT(LoadedAsTheWindow(lines), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    int32_t expansions = 0;
    int64_t records = 0;
    CountExpansions(expansions, records);
    EXPECT_EQ(expansions, 300);
    EXPECT_EQ(records, 300 * int64_t{4 + 2 * MaxCyclePecks});
}

// A million full circles of 0.1 mm radius, nine chords each, every chord
// braking at its corner: the chords fit in the budget, their ticks do not,
// and the tick check refuses the program at the line where the budget ends.
TEST_F(LoadBoundsTest, MillionTinyCirclesAreRefusedByTheTickCheck)
{
    if (Emulated)
        GTEST_SKIP() << "nine million chords: 64-bit build only";
    std::vector<std::string> lines(1000001, "G2 X0.1 Y0 I-0.1 J0");
    lines[0] = "G1 X0.1 Y0 F1500";
    const int64_t estimate = LoadedAsTheWindow(std::move(lines));
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string refusal = " the tick check up to this line" + MoreWork;
    ASSERT_GT(messages[0].size(), refusal.size());
    EXPECT_EQ(messages[0].substr(messages[0].size() - refusal.size()), refusal);
    // The line where the ticks checked up to it reach the budget: one of the circles.
    EXPECT_EQ(messages[0].substr(0, 5), "Line ");
    const int64_t line = std::stoll(messages[0].substr(5));
    EXPECT_GT(line, 1) << messages[0];
    EXPECT_LE(line, 1000001) << messages[0];
    ExpectNothingLoaded(estimate, "a million tiny circles");
}

// 1,000 circles of 1 km radius ask for 100 million chords: loaded as a
// macro (no tick check), the budget runs out at the 134th circle (before
// their chords fill the memory); as the main window loads them, the ticks
// their check is certain to make (8 a chord) end it at the 118th, while
// compiling. Nothing loads.
TEST_F(LoadBoundsTest, ThousandCirclesOfOneKilometreAreRefusedAtTheirLine)
{
    const std::vector<std::string> circles(1000, "G2 X0 Y0 I1000000 J0");
    Program = Compiled(circles);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Line 134: this arc needs 100001 chords" + MoreWork});
    ExpectNothingLoaded(Program->GetTotalTime(), "1,000 circles without the check");
    const int64_t estimate = LoadedAsTheWindow(circles);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Line 118: the tick check up to this line" + MoreWork});
    ExpectNothingLoaded(estimate, "1,000 circles");
}

// Ten million lines, every fourth a circle of 1 mm radius (64 chords):
// refused while compiling, at the line of the circle where the chords' work
// and the ticks their check is certain to make pass the budget (the
// 186,047th; the chords' work alone would pass it at the 205,129th).
TEST_F(LoadBoundsTest, TenMillionLinesWithArcsAreRefusedAtTheirLine)
{
    std::vector<std::string> lines(10000000, "G1X0Y0");
    for (size_t line = 0; line < lines.size(); line += 4)
        lines[line] = "G2X0Y0I1J0";
    const int64_t estimate = LoadedAsTheWindow(std::move(lines));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Line 744185: the tick check up to this line" + MoreWork});
    ExpectNothingLoaded(estimate, "10 million lines with arcs");
}

// ---- what spends the budget, and where a program stops --------------------------------

// Each kind of work spends the one budget: the chords of an arc, the moves
// of a drilling cycle, the blocks of a chained line and the ticks of the
// tick check. A program needing exactly the budget loads; one unit less and
// it is refused at the line that asked for the rest.
TEST_F(LoadBoundsTest, ArcsCyclesChainsAndTheCheckSpendOneBudget)
{
    constexpr int64_t Circle = WorkPerExpansion + 64 * WorkPerMove;  // 1 mm radius: 64 chords
    constexpr int64_t Pecks = WorkPerExpansion + 204 * WorkPerMove;  // 100 pecks: 204 moves
    std::string chain;
    for (int i = 0; i < 100; ++i)
        chain += "G1X" + std::to_string(i % 2) + " ";
    struct TCase
    {
        std::vector<std::string> Lines;
        int64_t Needs;  // the work of parsing and compiling them
        std::string Refusal;  // with one unit less
    };
    const TCase cases[] = {
        {{"G2 X0 Y0 I1 J0 F1500", "G2 X0 Y0 I1 J0"}, 2 * Circle, "Line 2: this arc needs 64 chords" + MoreWork},
        {{"G0 Z5", "G83 X0 Y0 Z-10 R0 Q0.1 F300", "G80", "G2 X0 Y0 I1 J0"},
         Pecks + Circle,
         "Line 4: this arc needs 64 chords" + MoreWork},
        {{"G2 X0 Y0 I1 J0 F1500", "G0 Z5", "G83 X0 Y0 Z-10 R0 Q0.1 F300"},
         Circle + Pecks,
         "Line 3: this drilling cycle needs 204 moves (100 pecks)" + MoreWork},
        // 99 chained blocks, and the sub-program of the line.
        {{"G0 Z1", chain}, 99 * WorkPerMove + WorkPerExpansion, "Line 2: this line chains 100 blocks" + MoreWork},
    };
    for (const TCase& c : cases) {
        {
            const TWorkBudget budget(c.Needs);
            Program = Compiled(c.Lines);
            EXPECT_GT(Program->LineCount(), 0) << c.Refusal;
            EXPECT_EQ(Program->WorkLeft, 0) << c.Refusal;
            EXPECT_EQ(Messages(), std::vector<std::string>{}) << c.Refusal;
        }
        const TWorkBudget budget(c.Needs - 1);
        Program = Compiled(c.Lines);
        EXPECT_EQ(Messages(), std::vector<std::string>{c.Refusal});
        ExpectNothingLoaded(Program->GetTotalTime(), c.Refusal);
    }

    // Plain lines cost the compile nothing, but their tick check spends what
    // is left: with room for the arc and ten ticks, the check refuses the
    // program at the line where its ticks pass that.
    const TWorkBudget budget(Circle + 10);
    const int64_t estimate = LoadedAsTheWindow({"G1 X0.001 F1500", "G2 X0 Y0 I1 J0", "G1 X20"});
    EXPECT_EQ(Messages(), std::vector<std::string>{"Line 2: the tick check up to this line" + MoreWork});
    ExpectNothingLoaded(estimate, "the tick check");
}

// ---- the tick check's share, known while compiling ---------------------------------------

// The ticks the tick check makes of a loaded (planned) program, counted as
// the check counts them: record by record, what CheckRecordTicks makes.
class TCheckTicksCounter : public TWalkSink
{
public:
    bool Record(uint32_t, const TGCodeLine&, const TMoveLimits&, TTickMaker& ticks, bool, TTickWalk&) override
    {
        Ticks += CheckRecordTicks(ticks, Chunk).TicksMade;
        return true;
    }
    int64_t Ticks = 0;

private:
    std::vector<TStepTick> Chunk;
};

// A program of CAM-like moves (0.05 to 1.5 mm, feed changes, now and then
// a Z step) with an arc every few dozen lines, from a fixed seed.
std::vector<std::string> CamLikeProgram(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines = {"G21 G90 G17", "G0 X0 Y0 Z1", "G1 Z-0.5 F300"};
    double x = 0.0;
    double y = 0.0;
    for (int n = 1; static_cast<int>(lines.size()) < count; ++n) {
        if (n % 37 == 0) {
            const double r = 0.5 + 2.5 * unit(random);
            lines.push_back("G3 X" + FormatFixed(x, 4) + " Y" + FormatFixed(y + 2 * r, 4) + " I0 J" +
                            FormatFixed(r, 4));
            y += 2 * r;
            continue;
        }
        x += (unit(random) - 0.5) * 3.0;
        y += (unit(random) - 0.5) * 3.0;
        std::string line = "G1 X" + FormatFixed(x, 4) + " Y" + FormatFixed(y, 4);
        if (n % 50 == 0)
            line += " F" + std::to_string(600 + static_cast<int>(unit(random) * 900));
        if (n % 200 == 0)
            line += " Z" + FormatFixed(-0.2 - 2.0 * unit(random), 4);
        lines.push_back(line);
    }
    return lines;
}

// What compiling knows of the check's ticks never refuses a program the
// check accepts: each program below, loaded as the main window loads it,
// with exactly the work its compile and its tick check need, loads; with
// one unit less, it is refused at the tick check's message. The programs
// change the offset, the tool length, the frame and the start line where
// the steps the walk makes are not those compiled.
TEST_F(LoadBoundsTest, CompilingRefusesOnlyWhatTheTickCheckWould)
{
    const std::vector<std::string> cam = CamLikeProgram(600, 7);
    std::vector<std::string> offsets = cam;
    offsets.insert(offsets.begin() + 100, "G55");
    offsets.insert(offsets.begin() + 200, "G43 Z12");
    offsets.insert(offsets.begin() + 300, "G54 G49");
    offsets.insert(offsets.begin() + 400, "G53 G1 X3 F900");
    std::vector<std::string> rotated = cam;
    rotated.insert(rotated.begin() + 50, "G68 X0 Y0 R30");
    rotated.insert(rotated.begin() + 300, "G51 X0 Y0 P2");
    rotated.insert(rotated.begin() + 560, {"G91", "G1 X1 Y-1", "G1 X-2", "G2 X2 Y0 I1 J0", "G1 Y0.5", "G90"});
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Lines;
        int32_t StartLine;
    };
    const TCase cases[] = {
        {"CAM moves with arcs", cam, 0},
        {"work offsets and tool lengths", offsets, 0},
        {"rotated, scaled and incremental", rotated, 0},
        {"from a start line", offsets, 250},
        {"long moves at speed", {"G1 X0 Y0 F1500", "G1 X100", "G1 X0 Y50", "G1 X100 Y0", "G0 X0"}, 0},
        {"drilling", {"G0 Z5", "G83 X0 Y0 Z-10 R0 Q0.5 F300", "X10", "X20 Y5", "G80", "G1 X0 Y0"}, 0},
    };
    Machine.Offsets[2] = TDevicePosition{-3333, 1234, 0, 0, 0, 0};  // G55, steps
    Machine.Offsets[1] = TDevicePosition{640, -640, 320, 0, 0, 0};  // G53
    // Boards of different ticks: 20 in 10 ms with 254 steps each, 4 in 2 ms
    // with 3 steps each (the step limit below the axis' speed).
    struct TBoard
    {
        int TicksPerPacket;
        double PeriodMs;
        int MaxStepsPerTick;
    };
    for (const TBoard board : {TBoard{20, 10.0, 254}, TBoard{4, 2.0, 3}})
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            SCOPED_TRACE(board.MaxStepsPerTick);
            SetPacket(board.TicksPerPacket, board.PeriodMs);
            Machine.MaxStepsPerTick = board.MaxStepsPerTick;
            auto loaded = [&](const char* what) {
                Program = std::make_unique<TGCodeProgram>();
                Program->Lines = c.Lines;
                Program->StartLine = c.StartLine;
                Program->Load(&Program->Lines, nullptr, true, true);
                return what;
            };
            loaded("with the whole budget");
            ASSERT_EQ(Messages(), std::vector<std::string>{});
            const int64_t compiling = MaxLoadWork - Program->WorkLeft;
            TCheckTicksCounter counter;
            WalkProgram(*Program, counter, -1, false);
            ASSERT_GT(counter.Ticks, 0);
            {
                const TWorkBudget budget(compiling + counter.Ticks);
                loaded("with what it needs");
                EXPECT_EQ(Messages(), std::vector<std::string>{});
                EXPECT_EQ(Program->LineCount(), static_cast<int32_t>(c.Lines.size()));
            }
            const TWorkBudget budget(compiling + counter.Ticks - 1);
            loaded("with one unit less");
            const std::vector<std::string> messages = Messages();
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].ends_with(": the tick check up to this line" + MoreWork)) << messages[0];
            EXPECT_EQ(Program->LineCount(), 0);
        }
}

// A program certain to pass the budget is refused while it compiles, at the
// line where its compile and the ticks its check is certain to make pass
// it, before it is shown (Load's compiled callback never comes); one whose
// steps after each change of offset are not certain is refused by the check
// itself, after it was shown.
TEST_F(LoadBoundsTest, ACertainOverrunIsRefusedBeforeTheProgramIsShown)
{
    std::vector<std::string> longMoves = {"G1 X0 Y0 F1500"};
    std::vector<std::string> arcsEvery40 = {"G1 X0 Y0 F1500"};
    std::vector<std::string> offsetEveryMove = {"G1 X0 Y0 F1500"};
    for (int i = 0; i < 2000; ++i) {
        longMoves.push_back(i % 2 == 0 ? "G1 X100" : "G1 X0");
        arcsEvery40.push_back(i % 40 == 39 ? "G2 X0 Y0 I1 J0" : i % 2 == 0 ? "G1 X20" : "G1 X0");
        offsetEveryMove.push_back(i % 2 == 0 ? "G55 G1 X100" : "G54 G1 X0");
    }
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Lines;
        int64_t Budget;
        bool Shown;  // the compiled program was there to show before the refusal
    };
    const TCase cases[] = {
        {"long moves", longMoves, 4000, false},
        // The arcs' chords alone take the whole budget.
        {"an arc every 40 lines", arcsEvery40, 50 * (WorkPerExpansion + 65 * WorkPerMove), false},
        {"an offset change at every move", offsetEveryMove, 2000 * (WorkPerExpansion + WorkPerMove) + 4000, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TWorkBudget budget(c.Budget);
        int32_t shownRecords = -1;
        Program = std::make_unique<TGCodeProgram>();
        Program->Lines = c.Lines;
        const int64_t estimate = Program->Load(&Program->Lines, nullptr, true, true,
                                               [&shownRecords, this] { shownRecords = Program->LineCount(); });
        Program->DropRefused();
        EXPECT_EQ(shownRecords > 0, c.Shown) << shownRecords;
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].ends_with(": the tick check up to this line" + MoreWork)) << messages[0];
        const int64_t line = std::stoll(messages[0].substr(5));
        EXPECT_GT(line, 1);
        EXPECT_LT(line, static_cast<int64_t>(c.Lines.size()));
        ExpectNothingLoaded(estimate, c.Name);
    }
}

// ---- coordinates no machine can reach -----------------------------------------------------

// A target, an arc's centre or radius whose motor steps leave the 32-bit
// range at the axis' pulses per mm is refused at its line; a target just
// within the range loads.
TEST_F(LoadBoundsTest, UnreachableCoordinatesAreRefusedWithTheirLine)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        std::string Refusal;  // empty: it loads
    };
    const std::string notLoaded = "; the program is not loaded";
    const TCase cases[] = {
        {{"G1 X1 F300", "G1 X1e308"},
         "Line 2: the move's target X 1e+308 mm lies beyond the reach of the X axis (2147483647 steps at 320 pulses "
         "per mm)" +
             notLoaded},
        {{"G2 X0 Y0 I1e308 J0"},
         "Line 1: the arc's centre X 1e+308 mm lies beyond the reach of the X axis (2147483647 steps at 320 pulses "
         "per mm)" +
             notLoaded},
        {{"G3 X1 Y0 R1e200"},
         "Line 1: the arc's radius R 1e+200 mm puts its centre beyond the reach of every axis" + notLoaded},
        // 6710886.4 mm are 2147483648 steps, one beyond the range.
        {{"G0 X6710886.4"},
         "Line 1: the move's target X 6710886.4 mm lies beyond the reach of the X axis (2147483647 steps at 320 "
         "pulses per mm)" +
             notLoaded},
        {{"G0 X6710886.3"}, ""},
        {{"G0 X-6710886.3"}, ""},
        // Both ends within reach, the steps between them not within 32 bits.
        {{"G0 X6710886.3", "G0 X-6710886.3"},
         "Line 2: the move of the X axis from 6710886.3 mm to -6710886.3 mm is -4294967232 steps at 320 pulses per "
         "mm, more than one move can carry (2147483647)" +
             notLoaded},
        // Y at a million pulses per mm reaches 2147.48 mm.
        {{"G0 X1", "G0 Y2147.5"},
         "Line 2: the move's target Y 2147.5 mm lies beyond the reach of the Y axis (2147483647 steps at 1000000 "
         "pulses per mm)" +
             notLoaded},
        {{"G0 Y2147.4"}, ""},
        // An offset that takes the next target out of reach; a drilling
        // cycle whose R level is.
        {{"G10 X1e300", "G1 X1 F300"},
         "Line 2: the move's target X 1e+300 mm lies beyond the reach of the X axis (2147483647 steps at 320 pulses "
         "per mm)" +
             notLoaded},
        {{"G0 Z5", "G81 X0 Y0 Z-1 R1e300 F100"},
         "Line 2: the move's target Z 1e+300 mm lies beyond the reach of the Z axis (2147483647 steps at 320 pulses "
         "per mm)" +
             notLoaded},
        {{"G1 A-1e12 F300"},
         "Line 1: the move's target A -1000000000000 lies beyond the reach of the A axis (2147483647 steps at 320 "
         "pulses per unit)" +
             notLoaded},
    };
    for (const TCase& c : cases) {
        RestoreDefaultSettings();
        AxisSettings[axY].PulsesPerMm = 1e6;
        const int64_t estimate = LoadedAsTheWindow(c.Lines);
        if (c.Refusal.empty()) {
            EXPECT_EQ(Messages(), std::vector<std::string>{}) << c.Lines.back();
            EXPECT_EQ(Program->LineCount(), static_cast<int32_t>(c.Lines.size())) << c.Lines.back();
            continue;
        }
        EXPECT_EQ(Messages(), std::vector<std::string>{c.Refusal});
        ExpectNothingLoaded(estimate, c.Refusal);
    }
    // A step count from such a position still saturates where it is asked for outside a load.
    EXPECT_EQ(StepPosition(axX, 1e300), INT32_MAX);
}

// ---- the expansions' bytes ---------------------------------------------------------------

// Lowers the expansions' byte budget for a test and puts it back after.
struct TByteBudget
{
    explicit TByteBudget(int64_t bytes) { ExpansionBytesBudget = bytes; }
    ~TByteBudget() { ExpansionBytesBudget = MaxExpansionBytes; }
    TByteBudget(const TByteBudget&) = delete;
    TByteBudget& operator=(const TByteBudget&) = delete;
};

std::string Repeated(const std::string& text, int count)
{
    std::string repeated;
    repeated.reserve(text.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// The byte budget of the expansions names the line that asked for more, as
// the work budget does: the program up to the line before it loads within
// the same budget, and a refusal found while a line is read stops there
// (the unreadable word of the line after it is never warned about). At 2 MB
// instead of 1024 the tiny arcs run out after a few thousand.
TEST_F(LoadBoundsTest, ExpansionBytesRefusalNamesTheLineThatAskedForMore)
{
    const TByteBudget budget(2 * 1024 * 1024);
    std::vector<std::string> tinyArcs(100001, "G2 X0 Y0 I0.001 J0");
    tinyArcs[0] = "G1 X0 Y0 F1500";
    std::vector<std::string> holes = {"G0 Z5", "G81 X0 Y0 Z-1 R1 F100"};
    for (int hole = 1; hole <= 100000; ++hole)
        holes.push_back("X" + std::to_string(hole % 100));
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Lines;
        int Line;  // the line the refusal names; 0: found by loading shorter programs
    };
    const TCase cases[] = {
        {"tiny arcs", tinyArcs, 0},
        {"drilled holes", holes, 0},
        {"a long line of G1X1", {"G0 X5", Repeated("G1X1", 300000), "G1 X?"}, 2},
        {"a long line of M8", {"G0 X5", "G1 X2", Repeated("M8", 500000), "G1 X?"}, 3},
        // The last line of a file without a line end is a line like any other.
        {"G1 X1 without a line end", {"G0 X5", Repeated("G1 X1 ", 300000)}, 2},
    };
    const std::string refusal =
        ": the program's arcs, drilling cycles and chained blocks up to this line need more than 2 MB; it is not "
        "loaded";
    for (const TCase& c : cases) {
        const int64_t estimate = LoadedAsTheWindow(c.Lines);
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 1u) << c.Name;
        ExpectNothingLoaded(estimate, c.Name);
        ASSERT_EQ(messages[0].substr(0, 5), "Line ") << messages[0];
        const int64_t line = std::stoll(messages[0].substr(5));
        if (c.Line > 0) {
            EXPECT_EQ(line, c.Line) << c.Name;
        }
        EXPECT_EQ(messages[0], "Line " + std::to_string(line) + refusal) << c.Name;
        ASSERT_GT(line, 1) << c.Name;
        ASSERT_LE(line, static_cast<int64_t>(c.Lines.size())) << c.Name;
        // Up to the line before it, the program loads within the same budget.
        const std::vector<std::string> before(c.Lines.begin(), c.Lines.begin() + static_cast<std::ptrdiff_t>(line - 1));
        LoadedAsTheWindow(before);
        EXPECT_EQ(Program->LineCount(), line - 1) << c.Name;
        EXPECT_EQ(Messages(), std::vector<std::string>{}) << c.Name;
    }
}

// ---- moves whose steps leave 32 bits ------------------------------------------------------

// Both ends of a move within the reach of the axis, the steps between them
// beyond the record's 32 bits: refused at the move's line (a saturated count
// ended the move thousands of millimetres short). X, Y and A at 100000
// pulses per mm reach 21,474.8 mm (units).
TEST_F(LoadBoundsTest, MovesBeyondThirtyTwoBitsAreRefusedWithTheirLine)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        std::string Refusal;  // empty: it loads
    };
    const std::string beyond = ", more than one move can carry (2147483647); the program is not loaded";
    const TCase cases[] = {
        {{"G21 G90 G0 X0", "G1 X-15000 F100000", "G1 X15000", "G1 X0"},
         "Line 3: the move of the X axis from -15000 mm to 15000 mm is 3000000000 steps at 100000 pulses per mm" +
             beyond},
        {{"G0 Y21000", "G0 Y-1000"},
         "Line 2: the move of the Y axis from 21000 mm to -1000 mm is -2200000000 steps at 100000 pulses per mm" +
             beyond},
        {{"G1 A15000 F100", "G1 A-15000"},
         "Line 2: the move of the A axis from 15000 to -15000 is -3000000000 steps at 100000 pulses per unit" + beyond},
        // In a chained line, and in a drilling cycle's move to its hole.
        {{"G1 X-15000 F100000 G1 X15000"},
         "Line 1: the move of the X axis from -15000 mm to 15000 mm is 3000000000 steps at 100000 pulses per mm" +
             beyond},
        {{"G0 X-15000 Z5", "G81 X15000 Y0 Z-1 R1 F100"},
         "Line 2: the move of the X axis from -15000 mm to 15000 mm is 3000000000 steps at 100000 pulses per mm" +
             beyond},
        // Incremental moves: the one whose steps leave 32 bits, not where it ends.
        {{"G91", "G1 X10000 F100000", "G1 X-22000", "G1 X1500"},
         "Line 3: the move of the X axis from 10000 mm to -12000 mm is -2200000000 steps at 100000 pulses per mm" +
             beyond},
        // Just within 32 bits: 2,147,400,000 steps.
        {{"G21 G90 G0 X0", "G1 X-10737 F100000", "G1 X10737", "G1 X0"}, ""},
    };
    for (const TCase& c : cases) {
        RestoreDefaultSettings();
        for (int axis : {axX, axY, axA})
            AxisSettings[static_cast<size_t>(axis)].PulsesPerMm = 100000.0;
        const int64_t estimate = LoadedAsTheWindow(c.Lines);
        if (c.Refusal.empty()) {
            EXPECT_EQ(Messages(), std::vector<std::string>{}) << c.Lines[1];
            EXPECT_EQ(Program->LineCount(), static_cast<int32_t>(c.Lines.size())) << c.Lines[1];
            continue;
        }
        EXPECT_EQ(Messages(), std::vector<std::string>{c.Refusal});
        ExpectNothingLoaded(estimate, c.Refusal);
    }
    // An arc across the same span walks as chords of half a millimetre: it compiles.
    RestoreDefaultSettings();
    AxisSettings[axX].PulsesPerMm = 100000.0;
    Program = Compiled({"G0 X-15000", "G2 X15000 Y0 I15000 J0 F100000"});
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    ASSERT_EQ(Program->LineCount(), 2);
    ASSERT_NE(Program->SubProgramAt(1), nullptr);
    EXPECT_EQ(Program->SubProgramAt(1)->LineCount(), MaxArcChords + 1);
}

// The accepted program just within 32 bits ends where it was written: the
// ticks of each move add up to its steps, and the walk ends back at X 0.
TEST_F(LoadBoundsTest, MoveJustWithinThirtyTwoBitsEndsWhereItWasWritten)
{
    AxisSettings[axX].PulsesPerMm = 100000.0;
    AxisSettings[axX].Velocity = 1e6;
    AxisSettings[axX].Acceleration = 2000.0;
    Machine.MaxStepsPerTick = 30000;  // a few hundred thousand ticks, not seventeen million
    const std::vector<std::string> lines = {"G21 G90 G0 X0", "G1 X-10737 F100000", "G1 X10737", "G1 X0"};
    Program = Compiled(lines);
    ASSERT_EQ(Program->LineCount(), 4);
    EXPECT_EQ(Program->LineRecords[2].Steps[axX], 2147400000);
    // The X position after each line, from the ticks the run would send.
    std::array<int64_t, 4> after{};
    int64_t position = 0;
    ASSERT_TRUE(Program->WalkTicks(
        [&](uint32_t lineIndex, const TGCodeLine&, const TTickList& ticks, bool, TTickWalk&) {
            for (const TStepTick& tick : ticks.Ticks)
                position += tick.Steps[axX];
            after[lineIndex] = position;
            return true;
        },
        -1, false));
    EXPECT_EQ(after[1], -1073700000);
    EXPECT_EQ(after[2], 1073700000);
    EXPECT_EQ(after[3], 0);
    std::vector<double> targets;
    Program->WalkVertices([&targets](int32_t, const TGCodeBlock& target) { targets.push_back(target.Coord[axX]); }, -1);
    EXPECT_EQ(targets, (std::vector<double>{0.0, -10737.0, 10737.0, 0.0}));
}

// ---- offsets in the form of other controls ---------------------------------------------------

// "G10 L2 P2 X10", as other controls set a work offset, is refused with its
// line and the form this program reads: read the way this dialect reads
// letters (the L joins the G word), it became the block before's code, a
// rapid to X10 after G0 X0 Y0. "G10 X10" stays this program's offset.
TEST_F(LoadBoundsTest, OffsetWithAnLWordIsRefusedWithItsLine)
{
    struct TCase
    {
        std::vector<std::string> Lines;
        std::string Quoted;  // the offset as quoted; empty: it loads
        std::vector<std::string> Before;  // what the log says before the refusal
    };
    const TCase cases[] = {
        {{"G0 X0 Y0", "G10 L2 P2 X10"}, "G10 L2", {}},
        {{"G0 X0 Y0", "G10L20P1X5Y5"}, "G10 L20", {}},
        // The L joins the P word, which is read before the line ends.
        {{"G0 X0 Y0", "G10 P2 L2 X10"}, "G10 L2", {"Line 2: \"P2 L2\" is not a number, read as none"}},
        {{"G1 X1 F300", "G10 L1 P1 Z5 (tool length)", "G1 X2"}, "G10 L1", {}},
        {{"G0 X1", "G1 X2 F300 G10 L2 P1 X3"}, "G10 L2", {}},
        {{"G0 X0 Y0", "G10 X10 (L2 as a comment)", "G0 X1"}, "", {}},
        {{"G0 X0 Y0", "G10 X10 ; L2", "G0 X1"}, "", {}},
    };
    for (const TCase& c : cases) {
        const int64_t estimate = LoadedAsTheWindow(c.Lines);
        if (c.Quoted.empty()) {
            EXPECT_EQ(Messages(), std::vector<std::string>{}) << c.Lines[1];
            ASSERT_EQ(Program->LineCount(), 3) << c.Lines[1];
            // G10 X10 adds 10 mm to every later X: X1 is 11 mm from the origin.
            EXPECT_EQ(Program->Blocks[2].Coord[axX], 11.0) << c.Lines[1];
            EXPECT_EQ(Program->LineRecords[2].Steps[axX], 11 * 320) << c.Lines[1];
            continue;
        }
        std::vector<std::string> expected = c.Before;
        expected.push_back("Line 2: \"" + c.Quoted +
                           "\" sets an offset in a form this program does not read; it reads G10 with the offsets "
                           "alone (G10 X10 Y5: every later X and Y is taken 10 and 5 mm further); the program is not "
                           "loaded");
        EXPECT_EQ(Messages(), expected) << c.Lines[1];
        ExpectNothingLoaded(estimate, c.Lines[1]);
    }
}

// A number too long to hold says so, whole up to a few dozen characters and
// then cut with its length, so that the reason stays on the message.
TEST_F(LoadBoundsTest, UnreadableNumbersSayWhy)
{
    LoadedAsTheWindow({"G1 X" + std::string(2000, '1') + " F300", "G1 X2 F1e400",
                       "G1 Y0." + std::string(400, '0') + "1", "G1 X1.2.3", "G1 Y1,5,"});
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "Line 1: \"X111111111111111111111111...\" (2001 characters) is too large a number to "
                  "hold, read as 0",
                  "Line 2: \"F1e400\" is too large a number to hold, read as no feed",
                  "Line 3: \"Y0.0000000000000000000000...\" (404 characters) is too small a number to "
                  "hold, read as 0",
                  "Line 4: \"X1.2.3\" is not a number, read as 0",
                  "Line 5: \"Y1,5,\" is not a number, read as 0",
              }));
    EXPECT_EQ(Program->LineCount(), 5);
}

}  // namespace
