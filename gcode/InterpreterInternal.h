#pragma once
// What the interpreter's own files share and its callers do not see: the
// state of parsing and compiling (TWorkingState) and of a walk
// (TExecutorState), the phases of Load (parser, modal state, compiler, arcs
// and drilling cycles) and number helpers. Tests of a single phase include
// it too.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/GCodeProgram.h"

// ---- parse and compile state -------------------------------------------------------

// A point of the corner state: where a move ends and its feed.
struct TCornerPoint
{
    double Coord[AxisCount] = {};
    double F = -1.0;
};

// The compiler's memory of the last two motion blocks, used to compute the
// angle at each joint, and of the record whose end angle the next joint sets.
struct TCornerState
{
    bool HasPrevious2 = false;
    bool HasPrevious = false;
    TCornerPoint Previous2;  // the previous-but-one motion block
    TCornerPoint Previous;  // the previous motion block
    TGCodeLine* PreviousLine = nullptr;  // record of the previous motion block (not owned)
    TGCodeProgram* PreviousOwner = nullptr;  // the program whose record that is
    bool ForceStop = false;  // the next joint is a stop (dwell, M-code the runner waits for)
};

// What only parsing and compiling need: the parser's position memory and
// coordinate transforms (G10 offsets, G51 scaling, G68 rotation) and the
// compiler's start point and corner state. A sub-program drops it once it
// is compiled, which keeps half a kilobyte off every arc of a program.
struct TWorkingState
{
    TGCodeBlock CurrentBlock;  // current position and last codes as written (before rotation)
    TGCodeBlock LastBlock;  // the last motion block as stored (after rotation)
    int32_t PreviousG = GNone;  // G of the block parsed last, whatever it did (an unreadable G word takes it)
    // Load's messages about what it could not read: the 1-based source line
    // being parsed (0: no messages), the last line warned about and how many
    // lines were.
    int32_t SourceLineNumber = 0;
    int32_t LastWarnedLine = 0;
    int32_t WarnedLines = 0;
    // The dialect points told once per program: a G1 during a drilling
    // cycle, A/B/C words under G20.
    bool WarnedCycleMove = false;
    bool WarnedRotaryInches = false;
    bool OffsetsActive = false;  // G10
    bool ScalingActive = false;  // G51
    bool RotationActive = false;  // G68
    double Offsets[AxisCount] = {};
    double ScaleCentre[AxisCount] = {};
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    double ScaleZ = 1.0;
    double ScaleUniform = 1.0;  // scales A, B and C
    double RotationCentre[3] = {};  // X, Y, Z
    double RotationAngle = 0.0;  // degrees
    TGCodeBlock PreviousCompiled;  // the block the next compiled move starts from
    int32_t PreviousSteps[AxisCount] = {};  // its motor-step positions (see SetPreviousCompiled)
    TCornerState Corner;

    // Sets PreviousCompiled and its step positions.
    void SetPreviousCompiled(const TGCodeBlock& block, const TInterpreterSettings& settings);
};

inline TWorkingState& TGCodeProgram::Work()
{
    if (!FWork)
        FWork = std::make_unique<TWorkingState>();
    return *FWork;
}

inline void TGCodeProgram::ReleaseWork() { FWork.reset(); }

// ---- walk state ----------------------------------------------------------------------

// What one record hands to the next with its tail: the steps not yet sent
// (signed, per axis) and the counts of the last tick sent, so the next
// record's ticks follow on without a jump.
struct TTickCarry
{
    std::array<int32_t, AxisCount> Steps{};
    std::array<int32_t, AxisCount> Last{};
    bool LastKnown = false;
    // The most the path speed changed per tick in the record that handed
    // the tail over (steps per tick per tick).
    double Accel = 0.0;

    bool Empty() const
    {
        for (int32_t steps : Steps)
            if (steps != 0)
                return false;
        return true;
    }
};

// What a walk keeps while it walks a program: the executor's modes and
// position, the feed memories, the speed tables and the speed it moves at.
// Each walk has its own (TTickWalk, the vertex walk): the program holds none,
// so walks of one program on several threads do not meet.
struct TExecutorState
{
    int32_t CoordSystem = 0;  // 0 (G52, G54), 1 (G53), 2..6 (G55..G59)
    bool ToolLengthActive = false;
    double ToolLength = 0.0;  // mm
    bool CutterCompActive = false;
    double CutterRadius = 0.0;  // mm; recorded only
    TGCodeBlock ExecTarget;  // the previous target, mm in the controller's frame
    // The feed memories of the motion blocks executed so far (mm/min): a
    // run's nested programs (a return after a pause, a tool change) move at them.
    int32_t RapidSpeed = -1;
    int32_t FeedSpeed = -1;

    // Speed tables, X..C.
    double AxisFactor[AxisCount] = {};  // steps per tick for 1 mm/min
    double AxisAccel[AxisCount] = {};  // steps per tick gained per tick
    double AxisSpeed[AxisCount] = {};  // speed limit, steps per tick
    double AxisSpeedFeed = 0.0;  // feed the limits were computed for, mm/min

    // The path speed the machine has where the next record begins: the
    // planned exit speed of the record walked last (0 at rest).
    double EntrySpeed = 0.0;
    // The part of the current tick the records walked so far have used, and
    // the steps they hand to the next record's first tick (SpeedProfile.h).
    double Phase = 0.0;
    TTickCarry Carry;
    // The target minus the program's coordinates (work offset, tool length)
    // of the record that moved last, and whether that record's differed from
    // the one's before: the plan stops at both ends of such a record.
    double Shift[AxisCount] = {};
    bool ShiftKnown = false;  // a record has moved since the walk began
    bool FrameChanged = false;

    // The machine stands still (the walk began, or a move stopped inside its
    // block): the next record that moves starts from rest.
    bool ExecAtRest = false;

    // Where the walk is: the sub-program being walked (null on the top
    // level; sub-programs of sub-programs: the innermost), the indices of the
    // records whose expansions lead to it (top level first; empty on the top
    // level) and the index of the record being walked in it. Walks only
    // read the program: the plan, which writes its records, finds its own
    // writable record by the path.
    const TGCodeProgram* Sub = nullptr;
    std::vector<int32_t> SubPath;
    int32_t RecordIndex = -1;
};

// Per-axis steps-per-tick factor and acceleration from the axis rows and the
// current driver's tick figures; clears the speed limits (AxisSpeedFeed 0).
// Called at the start of every walk (SpeedProfile.cpp).
void ComputeAxisFactors(const TInterpreterSettings& settings, TExecutorState& exec);

// Speed limits for feed F (mm/min): min(axis velocity, F) in steps per tick.
void UpdateSpeedTable(const TInterpreterSettings& settings, TExecutorState& exec, double feed);

// ---- numbers ------------------------------------------------------------------------

// Truncates towards zero into the range of the integer type; a NaN gives 0.
// Every double that ends up in an integer field of a block or record goes
// through here, so a silly number in a program cannot overflow a conversion.
template <typename TInt>
TInt SaturateTo(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = static_cast<double>(std::numeric_limits<TInt>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<TInt>::max());
    if (value <= low)
        return std::numeric_limits<TInt>::min();
    if (value >= high)
        return std::numeric_limits<TInt>::max();
    return static_cast<TInt>(value);
}

inline int32_t SaturateToInt32(double value) { return SaturateTo<int32_t>(value); }

inline int16_t SaturateToInt16(double value) { return SaturateTo<int16_t>(value); }

inline int32_t SaturateToInt32(int64_t value)
{
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Asks the kernel to back the whole 2 MiB pages inside data..data+bytes with
// transparent huge pages (see GCodeProgram.cpp). A hint: nothing changes
// when the kernel ignores it.
void AdviseHugePages(const void* data, std::size_t bytes);

// Reserves room for count elements in an array that is about to be filled
// from end to end (a block per line, a record per block), in huge pages
// where it is large enough for them.
template <typename TElement>
void ReserveFilledArray(std::vector<TElement>& array, std::size_t count)
{
    array.reserve(count);
    AdviseHugePages(array.data(), array.capacity() * sizeof(TElement));
}

// G80: no drilling cycle, all cycle values 0 (the retract mode stays).
inline void ClearCannedCycle(TModalState& modal)
{
    modal.CycleActive = false;
    modal.CycleZ = modal.CycleR = modal.CycleF = modal.CycleQ = modal.CycleInitialZ = 0.0;
    modal.CycleP = 0;
}

// Thrown when the program's expansions need more than its budget
// (ExpansionBytesBudget); Load catches it and names the line.
struct TExpansionBudgetSpent
{
    int32_t Line = -1;  // 0-based top-level line that asked for the bytes
};

// Thrown by CheckLoadCancel; Load, the plan and the estimate catch it.
struct TLoadCancelled
{};

// Throws TLoadCancelled when the load on this thread has been asked to stop
// (TLoadCancel); the loops of parse, compile, the plan, the estimate and
// the tick check call it before each line or record.
void CheckLoadCancel();

// Thrown when Load refuses the program (its work budget is spent, a
// coordinate no machine can reach); Load catches it, says why and loads
// nothing of the program.
struct TLoadRefused
{
    std::string Reason;  // "Line 2: ..."
};

// Step positions are int32 counts: a position whose count at the axis'
// pulses per unit is not below this in size lies beyond every machine's reach.
constexpr double StepPositionLimit = 2147483647.0;
bool WithinStepRange(double position, double pulses);
// Whether a move's step count fits the record's 32 bits.
bool WithinStepDelta(int64_t steps);
// "Line <line + 1>: the move of the X axis from <from> mm to <to> mm is <steps> steps at ..., more than one
// move can carry (...); <outcome>".
std::string StepDeltaRefusal(int32_t line, int axis, double from, double to, double pulses, int64_t steps,
                             std::string_view outcome = "the program is not loaded");
// "Line <line + 1>: <what> X <position> mm lies beyond the reach of the X axis (...); the program is not loaded".
std::string UnreachableRefusal(int32_t line, const std::string& what, int axis, double position, double pulses,
                               std::string_view outcome = "the program is not loaded");

// ---- the work budget of a load ----------------------------------------------------
//
// Load's time is bounded by what it does, not only by the memory it takes:
// a 426-byte program of full circles of 1 km radius, or one drilling cycle
// of thousands of pecks at every hole, asks for millions of moves from a few
// lines. Every move an expansion makes (an arc's chord, a drilling cycle's
// move, a chained block), every expansion's own program and every tick the
// tick check makes spends from one budget per load; a program that needs
// more is refused at the line that asked for it, and nothing of it loads.
// The lines themselves are bounded by the size of the text the reader takes.
//
// The unit is the work of one tick made by the tick check: 20 to 30 ns on a
// machine of the class Millrune runs on (bench_load: BM_LoadWild,
// BM_CheckTicks). Compiling, planning and checking a move of an expansion
// costs about 0.6 us apart from its ticks, setting up an expansion's own
// program about 1 us; both are charged 60 units, a move above its time, so
// that the budget runs out before the memory budget (MaxExpansionBytes, 56
// bytes a chord) for arcs of more than a dozen chords, and a program of many
// arcs is refused with its line: 1,000 circles of 1 km radius stop at the
// 134th, circles of 1 mm radius at the 205,129th (with the tick check, whose
// least ticks count while compiling, at the 118th and the 186,047th). The
// budget, 800 million
// units (15 to 25 s of work), is about what a 10-million-line program costs
// to load: a plain one needs 100 to 200 million for its tick check, and
// bench_load's CAM program at that size, with its arcs and drilling cycles,
// 670 million (about 15 s with its lines). Any program within it loads in
// about that time.
constexpr int64_t WorkPerMove = 60;
constexpr int64_t WorkPerExpansion = 60;
constexpr int64_t MaxLoadWork = int64_t{800} * 1000 * 1000;
// The budget each Load starts with (MaxLoadWork; tests and fuzzing lower it).
extern int64_t LoadWorkBudget;

// The work left to the parse and compile of the program being loaded on
// this thread (Load keeps what is left for the tick check: TGCodeProgram::WorkLeft).
int64_t& LoadWorkLeft();

// "Line <line + 1>: <what asked for it>: more work than one load may do ...; the program is not loaded".
std::string WorkBudgetRefusal(int32_t line, const std::string& what);

// Takes units from left; when that spends the budget, refuses the program
// at line (0-based) with what describe() says it asked for.
template <typename TDescribe>
void SpendLoadWork(int64_t& left, int64_t units, int32_t line, TDescribe describe)
{
    left -= units;
    if (left < 0)
        throw TLoadRefused{WorkBudgetRefusal(line, describe())};
}

// ---- the tick check's least work, known while compiling ----------------------------
//
// The tick check makes at least min(Count, 8) ticks of a record that moves
// (its rise and the ticks beyond it, its descent and the ticks before it:
// TickCheck.cpp), and a record lasts at least as many ticks as its steps on
// an axis over the most steps a tick can carry on that axis at any feed (the
// axis' speed limit; the plan never enters a record faster than it may
// move). So a load that will check its ticks knows, record by record while
// it compiles, ticks the check is certain to spend; a program whose compile
// and those ticks pass the work budget is refused there, at the line where
// they do, with the check's own message, instead of after the check has
// walked up to it. The budget is the same: the check still spends what it
// makes from what compiling left (WorkLeft).
//
// Only steps the walk is certain to repeat count: those of an axis with a
// word in the block, once the axis has had a word since the work offset or
// tool length last changed (and since the walk's start, which is the
// controller's position then), less two steps of rounding against the
// offset. Records before the start line are not walked.
struct TTickCheckFloor
{
    bool Active = false;  // this load checks its ticks
    int32_t FirstLine = 0;  // the top-level line the check walks from
    double MostStepsPerTick[AxisCount] = {};  // each axis' speed limit at any feed
    bool Settled[AxisCount] = {};  // the walk's steps on the axis are the compiled ones
    int64_t Ticks = 0;  // the ticks the check will make at least, so far
};

// The floor of the load on this thread (inactive outside a Load that checks).
TTickCheckFloor& LoadTickCheckFloor();

// Counts the record's least ticks in the check (a record the walk moves);
// refuses the program when the load's work and those ticks pass the budget.
void CountCheckTicks(const TGCodeBlock& block, const TGCodeLine& record, int32_t line);
// A block that changes the work offset or tool length: the steps after it
// count again once each axis has had a word.
void UnsettleCheckTicks();

// The bytes left in the budget of the program being loaded on this thread.
int64_t& ExpansionBudgetLeft();

// Takes bytes from the budget for line (0-based, top level); throws
// TExpansionBudgetSpent with that line when the budget is spent.
void SpendExpansionBudget(int64_t bytes, int32_t line);

// "Line <line + 1>: the program's arcs, ... up to this line need more than <budget> MB; it is not loaded".
std::string ExpansionBudgetRefusal(int32_t line);

// Hangs a sub-program of the given blocks on record: it starts where the
// parent's previously compiled block stands, with the parent's corner state
// and speed memories, is compiled, and hands the corner state back. chained:
// a line with a second G or M word, whose sub-program also takes the plane
// and drilling-cycle state and returns it with its previously compiled block.
// An arc passes its chords instead of blocks.
TGCodeProgram& BuildSubProgram(TGCodeProgram& parent, TGCodeLine& record, std::vector<TGCodeBlock> blocks, bool chained,
                               std::unique_ptr<TArcChords> chords = nullptr);

// The top-level line a record belongs to (0-based), for messages.
int32_t TopLevelLine(const TGCodeProgram& program, const TGCodeLine& record);

// ---- the phases of Load: parse, compile, expand -----------------------------------

// ---- parser (Parser.cpp) -------------------------------------------------

// Parses one line into block (the caller's record); a second G or M word
// chains further blocks to it. Returns the line's first block.
TGCodeBlock& ParseLine(TGCodeProgram& program, TGCodeBlock& block, std::string_view text);
void ParseWord(TGCodeProgram& program, char letter, std::string_view wordText, TGCodeBlock& block);
void ParseComment(TGCodeProgram& program, std::string_view text);

// The slave-axis copy (the slave rows of the settings): when axis is enabled
// and its slave row is on, the slave axis takes this axis' value.
void CopySlaveAxis(const TInterpreterSettings& settings, int axis, TGCodeBlock& block);
void CopySlaveAxisSteps(const TInterpreterSettings& settings, TDevicePosition& steps);

// Load tells the operator what it could not read: the first few lines with
// a word whose text is no number or coordinates that no move uses, each with
// its line number, then how many more there were.
constexpr int32_t MaxLoadWarnings = 5;
// Posts the count of the lines beyond MaxLoadWarnings (after the last line).
void PostLoadWarningCount(TGCodeProgram& program);

// A word's text as a number: blanks and control characters around it are
// dropped, ',' counts as the decimal point; sign, point and exponent are
// accepted. False for anything else, and for values beyond a double.
bool ParseGCodeNumber(std::string_view text, double& value);

// ---- modal state (ModalState.cpp) ----------------------------------------------

void ApplyModal(TGCodeProgram& program, TGCodeBlock& block);

// ---- compiler (Compiler.cpp) -----------------------------------------------

// Compiles every block of program into LineRecords. topLevel: start with
// plane XY and no drilling cycle (a chained line's sub-program keeps the
// state handed to it).
void Compile(TGCodeProgram& program, bool topLevel = true);
void CompileBlock(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record);
void CompileChained(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record);
// Steps of each axis: trunc(target x pulses) - trunc(previous x pulses).
void ComputeStepDeltas(const TInterpreterSettings& settings, const TGCodeBlock& target, const TGCodeBlock& previous,
                       TGCodeLine& record);
int32_t CornerAngle(TGCodeProgram& program, const TGCodeBlock& block, TGCodeLine& record);

// ---- arcs and drilling cycles (ArcsAndCycles.cpp) ----------------------------------

// Longest expansions held in memory. An arc needs about one chord per 0.1 mm
// of its length; 100000 chords are 10 m of arc. Longer arcs get longer
// chords; deeper peck drilling than MaxCyclePecks is refused.
constexpr int32_t MaxArcChords = 100000;
constexpr int32_t MaxCyclePecks = 10000;

// One budget for the whole program, in bytes: what the chords of all its
// arcs, the moves of all its drilling cycles and the blocks of all its
// chained lines hold in memory together (a record per chord, a block and a
// record per cycle move or chained block). Any program that fits in memory
// loads; one that needs more (1,000 full circles of radius 1000 mm fit in a
// 6 KB file, a 100 MB line of chained moves) is not loaded, with a message,
// and refused as soon as the budget is spent, parsing included.
constexpr int64_t MaxExpansionBytes = int64_t{1} << 30;
// The budget each Load starts with (MaxExpansionBytes; tests and fuzzing lower it).
extern int64_t ExpansionBytesBudget;

void ExpandArc(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record);
void ExpandCannedCycle(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record);

// The R form of an arc in one plane: the centre's offsets from the start
// (abscissa, ordinate) for an arc from (sa, so) to (ea, eo) with radius r,
// clockwise for G2. R >= 0 takes the shorter arc, R < 0 the longer one.
// False when start and end coincide or the chord is longer than 2|R|.
bool ArcCentreFromRadius(int32_t g, double sa, double so, double ea, double eo, double r, double& offsetA,
                         double& offsetO);
