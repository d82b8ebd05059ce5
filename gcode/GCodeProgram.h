#pragma once
// The G-code interpreter and motion planner: one TGCodeProgram holds a
// program from its text to its motion.
//
// Files of this folder: GCodeProgram.cpp (the object), Load.cpp, Parser.cpp,
// ModalState.cpp, Compiler.cpp, ArcsAndCycles.cpp, SpeedProfile.* (the
// profile of one move), Executor.* (the tick and vertex walks),
// Planner.cpp (the plan: the speed at every joint), TimeEstimate.cpp (the
// run time), TickCheck.cpp (the tick check), ProbeFile.cpp, MachineQueries.* (what the interpreter asks
// the machine), InterpreterSettings.* (the settings a program is loaded with).
//
// This header is what the runner, the view, the tools and the benchmarks
// see: Load, the records, the walks, the estimate and the probe results.
// The phases of Load (parser, modal state, compiler, expansions) and the
// state of parsing and walking are the interpreter's own:
// InterpreterInternal.h.
//
//   Lines --ParseLine--> Blocks (TGCodeBlock, program coordinates in mm,
//                        modal state applied, chained for a second G or M word)
//         --Compile----> LineRecords (TGCodeLine, motor steps and corner
//                        angles; arcs, drilling cycles and chained lines get
//                        a sub-program of straight moves)
//         --PlanSpeeds-> the speed at every joint (ExitSpeed)
//         --EstimateTotalTime-> the run time
//         --WalkTicks--> per-tick step records for the runner
//         --WalkVertices-> targets for the tool-path view
//
// Lengths are millimetres, speeds mm/min, angles degrees; per-axis arrays
// have six entries in the order X, Y, Z, A, B, C (axX .. axC).
//
// A program has no lock of its own: it is loaded before its run starts, and
// after Load nothing writes into it but the run's probe results. Every walk
// keeps its state to itself (TTickWalk) and only reads the records, so the
// run, the view and a check may walk one program at once.
//
// The machine queries (controller position, coordinate offsets, the driver's
// tick figures, the spindle value) go through TInterpreterMachine
// (gcode/MachineQueries.h), so the interpreter works without a machine. The
// settings records are read once per Load, under the settings lock, into a
// copy the program and its walks keep (gcode/InterpreterSettings.h).

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "devices/StepTick.h"
#include "gcode/InterpreterSettings.h"

class TGCodeProgram;
class TCNCSend;  // the run that executes a program (machine control)

// ---- G codes -------------------------------------------------------------------
// A G word with a decimal point is carried as one integer: integer part x
// 10^(5 - p) + the digits after the point, p being the 1-based position of
// the point in the word's text. G38.2 is 3802, G31.1 is 3101, G90.1 is 9001,
// G38.31 is 3831, G1.5 is 1005.
int32_t EncodeGCode(std::string_view wordText, int32_t codeWhenNoNumber);

constexpr int32_t GNone = -1;

// An estimate longer than 64 bits of milliseconds can hold (the program runs
// for hundreds of millions of years): shown as too long to tell.
constexpr int64_t NoTellingTime = INT64_MAX;

// Probing moves (G31, G31.0..G31.9, G38.2..G38.5): each sizes one probe result.
constexpr bool IsProbingCode(int32_t g) { return g == 31 || (g >= 3100 && g <= 3109) || (g >= 3802 && g <= 3805); }

// Homing moves G38.31..G38.36 and G38.41..G38.46.
constexpr bool IsHomingCode(int32_t g) { return (g >= 3831 && g <= 3836) || (g >= 3841 && g <= 3846); }

// Codes the executor moves on (or dwells on): every other code only changes
// modal or executor state and never moves the machine. Drilling cycles are
// not among them; their moves are the cycle's sub-program.
constexpr bool IsMotionCode(int32_t g) { return (g >= -1 && g <= 4) || IsProbingCode(g) || IsHomingCode(g); }

constexpr bool IsCannedCycleCode(int32_t g) { return g >= 81 && g <= 86; }

// The M-codes that set the spindle turning or stop it: M3, M4, M5 and M13,
// M14 (on with the coolant). They take the S word, or the spindle-speed
// memory without one.
constexpr bool IsSpindleCode(int32_t m) { return (m >= 3 && m <= 5) || m == 13 || m == 14; }

// ---- word flags ----------------------------------------------------------------
// TGCodeBlock::Flags: one bit per word present.
constexpr uint8_t wfX = 1;
constexpr uint8_t wfY = 2;
constexpr uint8_t wfZ = 4;
constexpr uint8_t wfA = 8;
constexpr uint8_t wfB = 16;
constexpr uint8_t wfC = 32;
constexpr uint8_t wfI = 64;
constexpr uint8_t wfJ = 128;
constexpr uint8_t wfAllAxes = wfX | wfY | wfZ | wfA | wfB | wfC;

// TGCodeBlock::MoreFlags.
constexpr uint8_t mfK = 1;
constexpr uint8_t mfR = 2;
constexpr uint8_t mfF = 4;  // the line itself gave this block an F word
constexpr uint8_t mfS = 8;  // the line itself gave this block an S word

constexpr uint8_t AxisWordFlag(int axis) { return static_cast<uint8_t>(1u << axis); }

// Planes of G17, G18, G19.
enum TGCodePlane : int32_t
{
    gpXY = 0,
    gpZX = 1,
    gpYZ = 2,
};

// ---- the parse result of one line ----------------------------------------------

struct TGCodeBlock;

// Words a block rarely carries (arc centre and radius, peck depth, tool
// number) and the chain of a line with a second G or M word. They live apart
// from the block, so that the millions of plain moves and arc chords of a
// program stay small; a block without them holds none. The chain is one
// array, so a line of millions of chained blocks costs no allocation per
// block.
struct TGCodeBlockWords
{
    double I = 0.0;  // arc centre offsets from the start point, mm
    double J = 0.0;
    double K = 0.0;
    double R = 0.0;  // arc radius, or the rotation angle with G68
    double Q = 0.0;  // peck depth (G83), mm; 0 none
    int16_t T = 0;  // tool number; 0 none
    std::vector<TGCodeBlock> Chain;  // the blocks that continue this line, in order (first block only)
};

// The parse result of one line (or one part of a chained line). Copying a
// block copies its values and words; the chain stays with its owner (a copy
// has none). Equality compares values and words, not chains.
struct TGCodeBlock
{
    int32_t G = GNone;  // encoded G code; -1 none
    int32_t P = -1;  // dwell ms (G4, G82), uniform scale word (G51); -1 none
    int16_t M = -1;  // M code; -1 none
    int16_t S = -1;  // spindle rpm, or dwell seconds with G4; -1 none
    int16_t H = -1;  // tool (offset) number for G41..G44; -1 none
    uint8_t Flags = 0;  // wfX .. wfJ
    uint8_t MoreFlags = 0;  // mfK, mfR, mfF
    double F = -1.0;  // feed or speed, mm/min; -1 none until ApplyModal fills it
    double Coord[AxisCount] = {};  // target X..C in program coordinates; unset axes hold the current position

    double I() const { return FWords ? FWords->I : 0.0; }
    double J() const { return FWords ? FWords->J : 0.0; }
    double K() const { return FWords ? FWords->K : 0.0; }
    double R() const { return FWords ? FWords->R : 0.0; }
    double Q() const { return FWords ? FWords->Q : 0.0; }
    int16_t T() const { return FWords ? FWords->T : int16_t{0}; }
    // The blocks that continue this line after this one (a line's first block holds them).
    std::span<const TGCodeBlock> Chained() const
    {
        return FWords ? std::span<const TGCodeBlock>(FWords->Chain) : std::span<const TGCodeBlock>();
    }
    bool HasChain() const { return FWords && !FWords->Chain.empty(); }

    // The rare words for writing (created on first use).
    TGCodeBlockWords& Words();
    // Drops the rare words and the chain: I..Q 0, T 0, no Next.
    void ClearWords();
    // Back to a block with no codes and no words, at the given position.
    void Reset(const double position[AxisCount]);

    bool operator==(const TGCodeBlock& other) const;

    TGCodeBlock() = default;
    TGCodeBlock(const TGCodeBlock& other);
    TGCodeBlock(TGCodeBlock&&) noexcept = default;
    TGCodeBlock& operator=(const TGCodeBlock& other)
    {
        if (!FWords && !other.FWords) {
            CopyValues(other);  // the common case: two plain blocks
            return *this;
        }
        return AssignWithWords(other);
    }
    TGCodeBlock& operator=(TGCodeBlock&& other) noexcept;
    ~TGCodeBlock();

private:
    void CopyValues(const TGCodeBlock& other)
    {
        G = other.G;
        P = other.P;
        M = other.M;
        S = other.S;
        H = other.H;
        Flags = other.Flags;
        MoreFlags = other.MoreFlags;
        F = other.F;
        for (int axis = 0; axis < AxisCount; ++axis)
            Coord[axis] = other.Coord[axis];
    }
    TGCodeBlock& AssignWithWords(const TGCodeBlock& other);

    std::unique_ptr<TGCodeBlockWords> FWords;
};

// ---- the compiled record of one block --------------------------------------------

constexpr int32_t CornerRest = 180;  // corner angle of a start from or stop at rest
constexpr int32_t CornerFlowLimit = 24;  // angles above this make the machine stop at the corner

// One record per block, so a program of a million lines holds a million of
// them, and an arc one per chord: the fields are as narrow as their values
// allow (56 bytes).
struct TGCodeLineData
{
    // The move in motor steps as Load compiled it; a walk recounts them from
    // its own target in its own copy of the record.
    int32_t Steps[AxisCount] = {};
    double F = -1.0;  // mm/min
    int32_t P = -1;
    // Index of the first tick of the final descent: set in a walk's copy of
    // the record when its ticks are planned (0 in the program's own).
    int32_t BrakeTick = 0;
    // The path speed (steps per tick) at which the record hands over to the
    // next move, chosen by the plan pass of Load; the walks only read it.
    float ExitSpeed = 0.0F;
    // The block's G; 1 when an arc falls back to a straight move. Codes
    // beyond 16 bits are saturated: none of them moves or dwells.
    int16_t G = GNone;
    int16_t M = -1;
    int16_t S = -1;
    int16_t T = 0;
    uint8_t StartAngle = CornerRest;  // degrees (0..180); above 24 the move starts from rest
    uint8_t EndAngle = CornerRest;  // degrees (0..180); above 24 the move ends at rest
    // Only Load writes this, never a walk, so the view's vertex walk may read
    // it while a run walks the program.
    uint8_t HasSubProgram : 1 = 0;  // 1: the program keeps an expansion for this record (SubProgramAt)

    bool operator==(const TGCodeLineData&) const = default;
};

// The compiled record of one block. The expansion of an arc, a drilling
// cycle or a chained line is kept by the program (SubProgramAt); the tick
// walk hands copies of records to its callback.
struct TGCodeLine : TGCodeLineData
{};

// ---- ticks, callbacks, probe results --------------------------------------------

// TStepTick (six signed int16 step counts of one controller tick, X..C) is
// shared with the drivers and the runner: devices/StepTick.h.

// Ticks handed to a TTickSink at a time at most. A record with more ticks
// is handed out in several calls (TTickList::First, Total): a very long, slow
// move never sits in memory at once.
constexpr int32_t TickChunkSize = 4096;

// The ticks of one line record, or one chunk of them. A record's ticks are
// made while the walk goes and handed out at most TickChunkSize (4096) at a
// time, so that a very long, slow move (G1 X1000 F0: hundreds of millions of
// ticks) runs in bounded memory. A record with fewer ticks comes in one call
// (First 0, Count() == Total); a longer one in several consecutive calls for
// the same line and record, the last-line flag only on its last chunk.
struct TTickList
{
    std::vector<TStepTick> Ticks;
    int64_t First = 0;  // index of Ticks[0] among the record's ticks
    int64_t Total = 0;  // ticks of the whole record
    // Motion flows across records: a record that hands over at speed ends
    // inside a tick, and the rest of that tick belongs to the records after
    // it. CarriedIn: steps of the records before that go out with this
    // record's first tick (its start lies that far beyond where the ticks
    // sent so far end). CarriedOut, on the record's last chunk: steps of this
    // record that go out with the next record's first tick. A record's ticks
    // add up to its steps plus CarriedIn minus CarriedOut.
    std::array<int32_t, AxisCount> CarriedIn{};
    std::array<int32_t, AxisCount> CarriedOut{};

    int32_t Count() const { return static_cast<int32_t>(Ticks.size()); }
    // The record's last chunk: the record ends with it (pause, last packet).
    bool IsLastChunk() const { return First + Count() >= Total; }
};

class TTickWalk;

// Called by WalkTicks for every line record that moves: the top-level line
// index (a sub-program's records report their parent's), the record with
// this walk's step counts and braking tick (the walk's own copy: the
// program's records stay as Load left them), its ticks (owned by the
// walker), whether it is the program's last record and the walk. Returning
// false stops the walk. A long record comes in chunks (TTickList): what
// belongs to the end of a record (pause, the final partial packet) waits for
// IsLastChunk(); the last-line flag marks the last record that reaches the
// callback, also when lines without motion follow it. A probing move that
// stopped inside its record tells the walk where the machine stands
// (TTickWalk::SetPositionSteps).
using TTickSink = std::function<bool(uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool lastLine,
                                     TTickWalk& walk)>;

// Called by WalkVertices for every motion block: the top-level line index,
// the target in mm in the controller's frame.
using TVertexSink = std::function<void(int32_t lineIndex, const TGCodeBlock& target)>;

// One recorded probe hit.
struct TProbeResult
{
    int32_t G = 0;  // the probing move's encoded G code (3802 for G38.2)
    int32_t InputFunction = 0;  // TInputFunction that stopped the move
    uint8_t InputState = 0;  // that input's state when it stopped the move
    double Coord[AxisCount] = {};  // controller position at the trigger, mm
};

// ---- modal and compile state ------------------------------------------------------

// The parser's modal memories. Plane and the cycle fields double as the
// compiler's own state while compiling (a top-level compile resets them).
// The parser's position memory and coordinate transforms are part of
// TWorkingState.
struct TModalState
{
    int32_t ModalMotion = GNone;  // motion code for blocks without G and M
    int32_t RapidSpeed = -1;  // G0 speed memory, mm/min
    int32_t FeedSpeed = -1;  // G1..G3 feed memory, mm/min
    int32_t SpindleSpeed = -1;  // S memory for M3..M5, rpm
    int32_t Plane = gpXY;  // TGCodePlane
    bool InchUnits = false;  // G20
    bool Incremental = false;  // G91
    bool ArcCentreIncremental = true;  // G91.1 (on) / G90.1 (off)
    bool CycleActive = false;  // G81..G86
    bool CycleRetractInitial = false;  // G98 (on) / G99 (off)
    int32_t CycleP = 0;
    double CycleZ = 0.0;
    double CycleR = 0.0;
    double CycleF = 0.0;
    double CycleQ = 0.0;
    double CycleInitialZ = 0.0;
};

// Position memory, transforms and corner state of parsing and compiling
// (InterpreterInternal.h).
struct TWorkingState;

// ---- the chords of an arc ----------------------------------------------------------

// An arc's sub-program does not store its chords: they follow from the
// circle. Chord n (1..Count) ends at the angle StartAngle + n x Step from the
// centre, the linear axis advanced by n x LinearStep; block Count (the last)
// ends exactly at the arc's end point. Slave axes copy their master as the
// settings stood when the arc was expanded, so that every walk sees the
// chords the compiler planned.
struct TArcChords
{
    double F = -1.0;  // the arc's feed, mm/min: every chord is a G1 at it
    double Rotary[3] = {};  // A, B and C at the start (the chords keep them)
    double CentreA = 0.0;  // centre in the plane, mm (abscissa, ordinate)
    double CentreO = 0.0;
    double Radius = 0.0;
    double StartAngle = 0.0;  // radians
    double Step = 0.0;  // radians per chord; negative for G2
    double StartLinear = 0.0;  // the linear axis at the start, mm
    double LinearStep = 0.0;  // per chord, mm
    double End[3] = {};  // the arc's end point on X, Y, Z
    int32_t Count = 0;  // chords before the last block
    uint8_t Abscissa = 0;  // axes of the plane and the linear axis
    uint8_t Ordinate = 1;
    uint8_t Linear = 2;
    int8_t SlaveOf[3] = {-1, -1, -1};  // the slave axis of X, Y, Z; -1 none

    int32_t BlockCount() const { return Count + 1; }
    // Block index (0 .. Count) written into block (which holds no words).
    void Fill(int32_t index, TGCodeBlock& block) const;
};

// The executor's modes, position and speed tables while a walk goes
// (InterpreterInternal.h).
struct TExecutorState;

// ---- stopping a load -------------------------------------------------------------

// The flag by which another thread stops a load (the main window's Cancel,
// the window closing). While a TScope for it stands on the loading thread,
// the parse and compile of Load, the plan, the estimate and the tick check look at it
// before every line and record; once it is raised, the one under way ends at
// its next look and leaves the program with its Lines but no blocks, no
// records and an estimate of 0, logging nothing. Walks on other threads (a
// run) never look at it.
class TLoadCancel
{
public:
    // Any thread. Raising the flag releases what the raising thread did
    // before (the window stops reading the program), and a look that sees it
    // acquires that: the loader frees the program only after it.
    void Request() { FRequested.store(true, std::memory_order_release); }
    bool Requested() const { return FRequested.load(std::memory_order_acquire); }

    // Makes the flag the one that the loads of the calling thread look at,
    // for the scope's life.
    class TScope
    {
    public:
        explicit TScope(const TLoadCancel& cancel);
        ~TScope();
        TScope(const TScope&) = delete;
        TScope& operator=(const TScope&) = delete;

    private:
        const TLoadCancel* FOuter;
    };

private:
    std::atomic<bool> FRequested{false};
};

// ---- the program object ---------------------------------------------------------

class TGCodeProgram
{
public:
    TGCodeProgram();
    ~TGCodeProgram();
    TGCodeProgram(const TGCodeProgram&) = delete;
    TGCodeProgram& operator=(const TGCodeProgram&) = delete;

    // Resets to the start position (reset), parses every line (lines given;
    // null keeps the existing blocks), compiles, estimates the run time from
    // StartLine and returns it (also in TotalTimeMs). startPosition: six motor
    // step counts in axis order, or null to start from the controller's
    // position (SavedDevicePosition while no status report has arrived).
    // check: log every line whose ticks do not add up to its steps.
    // compiled: called once parse and compile are done, before the plan
    // (the main window shows the path then; the plan writes only the
    // records' ExitSpeed, which the vertex walk does not read, and the
    // estimate and the check only read).
    // A program that needs more than one load may do (its work budget, its
    // memory budget) or moves where no machine reaches is refused with a
    // message naming its line: nothing of it loads, and the estimate is 0.
    // One that the tick check refuses after compiled was called keeps its
    // records until the caller lets them go (RefusalPending, DropRefused):
    // the caller may be reading them.
    int64_t Load(const std::vector<std::string>* lines, const TDevicePosition* startPosition, bool reset, bool check,
                 const std::function<void()>& compiled = {});

    // Load without the time estimate: reset, parse and compile (and refuse, as Load).
    void ParseAndCompile(const std::vector<std::string>* lines, const TDevicePosition* startPosition, bool reset);

    // The parser's modal state as a program starts; the current position keeps its coordinates.
    void ResetModalState();

    // Sets the current position (mm, program coordinates), resets the modal
    // state from it and makes it the start of compile and execution.
    void ResetToPosition(const double position[AxisCount]);

    // The settings this program was loaded with (the built-in ones before
    // its first Load); parse, compile, plan and every walk read these.
    const TInterpreterSettings& Settings() const { return FSettings ? *FSettings : DefaultInterpreterSettings(); }
    // A sub-program is interpreted with its parent's settings.
    void ShareSettings(const TGCodeProgram& parent) { FSettings = parent.FSettings; }

    int32_t BlockCount() const { return Chords ? Chords->BlockCount() : static_cast<int32_t>(Blocks.size()); }
    // A block of the program: Blocks[index], or an arc's chord made in scratch.
    const TGCodeBlock& BlockAt(int32_t index, TGCodeBlock& scratch) const
    {
        if (!Chords)
            return Blocks[static_cast<std::size_t>(index)];
        Chords->Fill(index, scratch);
        return scratch;
    }
    TGCodeBlock BlockAt(int32_t index) const
    {
        TGCodeBlock scratch;
        return BlockAt(index, scratch);
    }
    int32_t LineCount() const { return static_cast<int32_t>(LineRecords.size()); }

    // The expansion of record index (an arc, a drilling cycle or a chained
    // line); null when the record has none. Walks read it; the compiler and
    // the plan, which write records, take the writable one.
    const TGCodeProgram* SubProgramAt(int32_t index) const;
    TGCodeProgram* SubProgramAt(int32_t index);
    // The same for one of this program's records.
    const TGCodeProgram* SubProgramOf(const TGCodeLine& record) const;
    TGCodeProgram* SubProgramOf(const TGCodeLine& record);
    // Hangs sub on record index; records get theirs in order while compiling.
    TGCodeProgram& AttachSubProgram(int32_t index, std::unique_ptr<TGCodeProgram> sub);
    // Frees every expansion (Compile makes them anew).
    void ClearSubPrograms();

    // ---- contents other parts read or write ----
    std::vector<std::string> Lines;  // source lines (UTF-8), filled by the owner before Load
    std::vector<TGCodeBlock> Blocks;  // one parse result per line, in line order
    std::unique_ptr<TArcChords> Chords;  // an arc's sub-program: its blocks (Blocks stays empty)
    std::vector<TGCodeLine> LineRecords;  // one compiled record per block
    int32_t StartLine = 0;  // first line to execute ("Start from here"); 0 = the beginning
    TCNCSend* Run = nullptr;  // the run executing this program; set and cleared by the runner
    // Run-time estimate of the last Load, ms: 64 bits, since programs run
    // for longer than 2^31 ms (24.8 days); NoTellingTime when it is longer
    // than even that can hold.
    int64_t TotalTimeMs = 0;
    double MinX = 0.0;  // extent of the compiled path, program coordinates;
    double MaxX = 0.0;  // always includes the origin
    double MinY = 0.0;
    double MaxY = 0.0;
    double MinZ = 0.0;
    double MaxZ = 0.0;
    std::vector<TProbeResult> ProbeResults;  // ProbeCapacity zeroed entries after Load
    int32_t ProbeCapacity = 0;  // probing moves counted while parsing
    int32_t ProbeCount = 0;  // results recorded so far
    std::string ProbeFileName;  // "probefile" directive, as written
    std::string ProbeFileFormat;  // "probefileformat" directive, as written

    // ---- parser and compiler state ----
    TModalState Modal;
    // Position memory, transforms and corner state (created when first used;
    // a compiled sub-program has released it).
    inline TWorkingState& Work();
    inline void ReleaseWork();
    void ReleaseWalkStart() { FWalkStart.reset(); }
    int32_t SourceLine = -1;  // a sub-program's top-level line index (for messages); -1 at the top
    // What is left of the load's work budget after parsing and compiling, for
    // the tick check (InterpreterInternal.h); 0 for a program that was refused.
    int64_t WorkLeft = 0;

    // ---- tick walk, vertex walk, estimate, probe results ----
    // (executor, speed profile, smooth motion, estimate and probe file; the
    // walk files of this unit implement and extend this section)
    // chunkTicks: the most ticks handed out per call (1..TickChunkSize; the
    // run takes them all, a check that reads only the first ticks of a walk
    // asks for fewer so that no more are made than it reads).
    // Walks only read the program: a walk's state is its own (TTickWalk).
    bool WalkTicks(const TTickSink& sink, int32_t lineIndex, bool lastLine, int32_t chunkTicks = TickChunkSize) const;
    void WalkVertices(const TVertexSink& sink, int32_t lineIndex) const;
    // Where a walk starts: Load's start position, or the controller's
    // position when Load had none (StartsFromController). A sub-program
    // has none: its walks go on from where its parent's stand.
    const TGCodeBlock& WalkStart() const;
    bool StartsFromController() const { return FStartFromController; }
    // Before a run: the moves from the start line on as the run will walk
    // them (from where the controller stands, with the work offsets and tool
    // length of the machine now), and the first whose target lies beyond
    // the reach of an axis or whose steps leave the record's 32 bits: "Line
    // <n>: ... the X axis ...; the program does not start."; empty when
    // there is none. Compiling checked the program's own coordinates; an
    // offset changes them. Positions after a probing or homing move are
    // known only as the run goes: there only the targets are checked.
    std::string StepRangeRefusal() const;
    int64_t GetTotalTime() const;
    void AddProbeResult(int32_t g, int32_t inputFunction, uint8_t inputState, const TDevicePosition& steps);
    bool SaveProbeResults();
    // Load's phases after parse and compile (Planner.cpp, TimeEstimate.cpp,
    // TickCheck.cpp).
    // The plan: walks from StartLine once and gives every record the speed
    // it hands to the next (ExitSpeed), the only field of the records it
    // writes. False for a cancelled load, which leaves the program unloaded.
    bool PlanSpeeds();
    // The estimate: the run time in ms of what the run will send for the
    // planned program, from StartLine (a walk that makes no ticks).
    int64_t EstimateTotalTime();
    // The tick check (Load's with check): walks from StartLine,
    // makes each record's ticks where its speed changes and logs every line
    // whose X, Y or Z ticks do not add up to its steps. Its ticks spend what
    // the load's work budget has left (WorkLeft); false when that runs out:
    // the program is then refused at the line and unloaded.
    bool CheckTicks();

    // A refusal Load met after its compiled callback, whose records are kept
    // because the caller may be reading them (see Load): the reason has been
    // logged, and DropRefused (on the reader's thread, once nobody else
    // reads the program) unloads it as any refused program.
    bool RefusalPending() const { return FRefusalPending; }
    void DropRefused();

    // ---- end of the walk section ----

private:
    void ParseAndCompileUnguarded(const std::vector<std::string>* lines, const TDevicePosition* startPosition,
                                  bool reset);
    // After a load that could not be completed: no blocks, no records, so
    // nothing of the program runs or is drawn. reason: logged as an error;
    // null for a cancelled load, which logs nothing.
    void Unload(const char* reason);

    std::shared_ptr<const TInterpreterSettings> FSettings;
    // While Load's caller may read the compiled program (after its compiled
    // callback), a refusal keeps the records and leaves them to DropRefused.
    bool FKeepOnRefusal = false;
    bool FRefusalPending = false;
    std::unique_ptr<TWorkingState> FWork;
    // Where walks start (Load's reset; a compiled sub-program drops it,
    // which keeps it off the thousands of arcs of a program) and whether
    // they ask the controller.
    std::unique_ptr<TGCodeBlock> FWalkStart;
    bool FStartFromController = false;
    // The expansions with their record indexes, ascending.
    std::vector<std::pair<int32_t, std::unique_ptr<TGCodeProgram>>> FSubPrograms;
    // Where record index's expansion stands in FSubPrograms; -1 for none.
    int64_t SubProgramSlot(int32_t index) const;
};

// ---- a walk -----------------------------------------------------------------------

// What executes a program's records one after the other (the run, the
// estimate's check, the view): where the machine is, the coordinate system,
// tool length and cutter codes in force, the feed memories, the speed tables
// and the speed at which the next record begins. A walk keeps all of it and
// only reads the program, so several walks of one program may go at once
// on different threads (a run and the view's tick walk, a run and a check).
class TTickWalk
{
public:
    // A walk of program as it starts: at rest, in coordinate system 0,
    // without tool length or cutter compensation.
    explicit TTickWalk(const TGCodeProgram& program);
    ~TTickWalk();
    TTickWalk(const TTickWalk&) = delete;
    TTickWalk& operator=(const TTickWalk&) = delete;

    // The record being walked belongs to the expansion of an arc, a drilling
    // cycle or a chained line.
    bool InExpansion() const;
    // The machine stopped inside the record being walked (a probing or
    // homing move) and stands at steps: the walk goes on from there, and
    // whatever moves next starts from rest.
    void SetPositionSteps(const TDevicePosition& steps);
    // The G0 and G1 feed memories (mm/min) of the motion blocks walked so far.
    int32_t RapidSpeed() const;
    int32_t FeedSpeed() const;

    // Said by the tick sink for the chunk it was handed: continue the
    // record with its tick index tick (forward only; its Total or beyond
    // drops the rest). A probing move that stops inside its record jumps to
    // its braking ramp (BrakeTick) without the ticks in between being made.
    void SetContinueAt(int64_t tick) { FContinueAt = tick; }
    // What the sink said for the chunk last handed out; -1 when nothing.
    int64_t ContinueAt() const { return FContinueAt; }
    // The same, forgotten: the walk takes it after each chunk.
    int64_t TakeContinueAt() { return std::exchange(FContinueAt, int64_t{-1}); }

    // The executor state (InterpreterInternal.h).
    TExecutorState& State() { return *FState; }
    const TExecutorState& State() const { return *FState; }

private:
    const TGCodeProgram& FProgram;
    std::unique_ptr<TExecutorState> FState;
    int64_t FContinueAt = -1;
};

// ---- millimetres and motor steps ----------------------------------------------

// A position in mm as a motor-step count at the given pulses per unit
// (truncated towards 0, saturated to int32; a product within 1e-9 of a whole
// step counts as that step). Compiler.cpp.
int32_t StepPositionAt(double position, double pulsesPerUnit);
// For callers outside the interpreter, with the settings records as they
// stand (InterpreterSettings.cpp): pulses per unit of an axis (AxisSettings;
// 0 and non-numbers count as 1), and StepPositionAt at them.
double PulsesPerUnit(int axis);
int32_t StepPosition(int axis, double position);
