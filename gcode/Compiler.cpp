// The compiler: one TGCodeLine per block, holding the move in motor steps
// and the corner angles at its ends.
//
// Steps. Every position is turned into an absolute step count of its own,
// trunc(position x pulses per unit), and a move is the difference of two
// such counts; so the steps of any run of moves add up to the steps between
// its end points and rounding never accumulates.
//
// Corners. The angle at a joint is the change of direction between the move
// into it and the move out of it: 0 straight on, 90 a right angle, 180 a
// reversal. Above 24 degrees the planner stops the machine at the joint. A
// joint is also a stop when the feed changes there, and wherever the runner
// waits for the board to run dry before it acts (a dwell, every M-code up to
// M63): the machine must brake into such a point, not halt from full speed.
//
// Arcs, drilling cycles and lines with a second G or M word get a
// sub-program, compiled the same way; the corner state flows into it and
// back out, so the joints between a line and its neighbours' expansions are
// planned like any other.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "config/Axes.h"
#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"
#include "platform/NumText.h"

namespace {
constexpr double Pi = std::numbers::pi;

// A product within this fraction of a whole step is that step: 0.29 mm at
// 100 pulses per mm is 29 steps, not the 28.999999999999996 of its binary form.
constexpr double StepSnapTolerance = 1e-9;

// A cosine further than this beyond -1..1 comes from numbers out of range,
// not from rounding.
constexpr double CosineRoundingSlack = 1e-9;

// The M-codes before which the runner lets the board run dry (M64 and M65
// act at once).
bool RunnerWaitsFor(const TGCodeBlock& block)
{
    if (block.M == 0)
        return block.G == GNone;
    return block.M >= 1 && block.M <= 63;
}

// Codes that change the work offset or tool length the executor applies to
// the moves after them (G10 offsets, G43/G44/G49 tool length, G52..G59
// coordinate systems). Corners are measured in program coordinates, so the
// jump such a change makes at the next move is invisible to them: the
// machine stops at rest before the change and starts the next move from rest.
bool ChangesOffsetInForce(int32_t g) { return g == 10 || g == 43 || g == 44 || g == 49 || (g >= 52 && g <= 59); }

// The last record of a sub-program that moves: a chained line such as
// "G1 X2 M64" ends with a record that does not, and the joint belongs to the move.
TGCodeLine* LastMovingRecord(TGCodeProgram& sub)
{
    for (auto record = sub.LineRecords.rbegin(); record != sub.LineRecords.rend(); ++record)
        if (record->HasSubProgram ||
            std::any_of(std::begin(record->Steps), std::end(record->Steps), [](int32_t s) { return s != 0; }))
            return &*record;
    return nullptr;
}

// The joint's angle also ends every record that stands for the previous line.
void SetEndAngle(TGCodeProgram& owner, TGCodeLine& line, int32_t angle)
{
    TGCodeProgram* program = &owner;
    TGCodeLine* record = &line;
    while (record != nullptr) {
        record->EndAngle = static_cast<uint8_t>(angle);
        TGCodeProgram* sub = record->HasSubProgram ? program->SubProgramOf(*record) : nullptr;
        record = sub != nullptr ? LastMovingRecord(*sub) : nullptr;
        program = sub;
    }
}

void SetPreviousEndAngle(const TCornerState& corner, int32_t angle)
{
    if (corner.PreviousLine != nullptr && corner.PreviousOwner != nullptr)
        SetEndAngle(*corner.PreviousOwner, *corner.PreviousLine, angle);
}

int32_t JointAngle(const TCornerState& corner, const TCornerPoint& point)
{
    double dot = 0.0;
    double lengthU = 0.0;
    double lengthV = 0.0;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const double u = corner.Previous.Coord[axis] - corner.Previous2.Coord[axis];
        const double v = point.Coord[axis] - corner.Previous.Coord[axis];
        dot += u * v;
        lengthU += u * u;
        lengthV += v * v;
    }
    lengthU = std::sqrt(lengthU);
    lengthV = std::sqrt(lengthV);
    const double cosine = lengthU > 0.0 && lengthV > 0.0 ? dot / (lengthU * lengthV) : 0.0;
    if (!(std::fabs(cosine) <= 1.0 + CosineRoundingSlack))
        return CornerRest;
    return static_cast<int32_t>(std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / Pi);
}

// Two corner points closer than this (mm) on every axis are one point.
constexpr double SamePointTolerance = 1e-9;

bool SamePoint(const TCornerPoint& a, const TCornerPoint& b)
{
    for (int axis = 0; axis < AxisCount; ++axis)
        if (!(std::fabs(a.Coord[axis] - b.Coord[axis]) <= SamePointTolerance))
            return false;
    return true;
}

void ShiftCorner(TCornerState& corner, const TCornerPoint& point, TGCodeProgram& owner, TGCodeLine& record)
{
    corner.Previous2 = corner.Previous;
    corner.HasPrevious2 = corner.HasPrevious;
    corner.Previous = point;
    corner.HasPrevious = true;
    corner.PreviousLine = &record;
    corner.PreviousOwner = &owner;
}

void CopyPlaneAndCycle(const TModalState& from, TModalState& to)
{
    to.Plane = from.Plane;
    to.CycleActive = from.CycleActive;
    to.CycleRetractInitial = from.CycleRetractInitial;
    to.CycleZ = from.CycleZ;
    to.CycleR = from.CycleR;
    to.CycleF = from.CycleF;
    to.CycleQ = from.CycleQ;
    to.CycleP = from.CycleP;
    to.CycleInitialZ = from.CycleInitialZ;
}

void ExtendExtent(TGCodeProgram& program, const TGCodeBlock& block)
{
    program.MinX = std::min(program.MinX, block.Coord[axX]);
    program.MaxX = std::max(program.MaxX, block.Coord[axX]);
    program.MinY = std::min(program.MinY, block.Coord[axY]);
    program.MaxY = std::max(program.MaxY, block.Coord[axY]);
    program.MinZ = std::min(program.MinZ, block.Coord[axZ]);
    program.MaxZ = std::max(program.MaxZ, block.Coord[axZ]);
}

void MergeExtent(TGCodeProgram& program, const TGCodeProgram& sub)
{
    program.MinX = std::min(program.MinX, sub.MinX);
    program.MaxX = std::max(program.MaxX, sub.MaxX);
    program.MinY = std::min(program.MinY, sub.MinY);
    program.MaxY = std::max(program.MaxY, sub.MaxY);
    program.MinZ = std::min(program.MinZ, sub.MinZ);
    program.MaxZ = std::max(program.MaxZ, sub.MaxZ);
}
}  // namespace

int32_t StepPositionAt(double position, double pulsesPerUnit)
{
    const double steps = position * pulsesPerUnit;
    if (!(std::fabs(steps) < StepPositionLimit))
        return SaturateToInt32(steps);  // beyond int32, infinite or not a number
    int64_t whole = static_cast<int64_t>(steps);
    const double fraction = steps - static_cast<double>(whole);
    const double tolerance = std::min(0.5, StepSnapTolerance * std::max(1.0, std::fabs(steps)));
    if (fraction > 1.0 - tolerance)
        ++whole;
    else if (fraction < tolerance - 1.0)
        --whole;
    return SaturateToInt32(whole);
}

std::string UnreachableRefusal(int32_t line, const std::string& what, int axis, double position, double pulses,
                               std::string_view outcome)
{
    const std::string letter(1, AxisLetters[static_cast<std::size_t>(axis)]);
    // A, B and C count in their own unit (degrees on a rotary axis).
    const bool linear = axis <= axZ;
    return "Line " + std::to_string(static_cast<int64_t>(line) + 1) + ": " + what + " " + letter + " " +
        FormatFloat(position) + (linear ? " mm" : "") + " lies beyond the reach of the " + letter + " axis (" +
        FormatFloat(StepPositionLimit) + " steps at " + FormatFloat(pulses) + " pulses per " +
        (linear ? "mm" : "unit") + "); " + std::string(outcome);
}

bool WithinStepRange(double position, double pulses) { return std::fabs(position * pulses) < StepPositionLimit; }

bool WithinStepDelta(int64_t steps)
{
    return steps >= std::numeric_limits<int32_t>::min() && steps <= std::numeric_limits<int32_t>::max();
}

std::string StepDeltaRefusal(int32_t line, int axis, double from, double to, double pulses, int64_t steps,
                             std::string_view outcome)
{
    const std::string letter(1, AxisLetters[static_cast<std::size_t>(axis)]);
    const bool linear = axis <= axZ;
    const std::string unit = linear ? " mm" : "";
    return "Line " + std::to_string(static_cast<int64_t>(line) + 1) + ": the move of the " + letter + " axis from " +
        FormatFloat(from) + unit + " to " + FormatFloat(to) + unit + " is " + std::to_string(steps) + " steps at " +
        FormatFloat(pulses) + " pulses per " + (linear ? "mm" : "unit") + ", more than one move can carry (" +
        FormatFloat(StepPositionLimit) + "); " + std::string(outcome);
}

void TWorkingState::SetPreviousCompiled(const TGCodeBlock& block, const TInterpreterSettings& settings)
{
    PreviousCompiled = block;
    for (int axis = 0; axis < AxisCount; ++axis)
        PreviousSteps[axis] = StepPositionAt(block.Coord[axis], settings.PulsesPerUnit(axis));
}

void ComputeStepDeltas(const TInterpreterSettings& settings, const TGCodeBlock& target, const TGCodeBlock& previous,
                       TGCodeLine& record)
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        // An axis that stays where it is makes no steps (most moves leave
        // Z, A, B and C alone): no need to convert the position twice.
        if (target.Coord[axis] == previous.Coord[axis]) {
            record.Steps[axis] = 0;
            continue;
        }
        const double pulses = settings.PulsesPerUnit(axis);
        const int64_t to = StepPositionAt(target.Coord[axis], pulses);
        const int64_t from = StepPositionAt(previous.Coord[axis], pulses);
        record.Steps[axis] = SaturateToInt32(to - from);
    }
}

int32_t CornerAngle(TGCodeProgram& program, const TGCodeBlock& block, TGCodeLine& record)
{
    TCornerState& corner = program.Work().Corner;
    TCornerPoint point;
    std::copy(std::begin(block.Coord), std::end(block.Coord), point.Coord);
    point.F = block.F;
    // A move that makes no motor step is no corner point: its direction is
    // rounding noise (the closing chord of a tiny circle ends a few 1e-17 mm
    // from where the chord before it ended).
    const bool moves =
        std::any_of(std::begin(record.Steps), std::end(record.Steps), [](int32_t s) { return s != 0; }) &&
        !SamePoint(point, corner.Previous);

    if (block.G == 4 || RunnerWaitsFor(block)) {
        // The machine stops here. A stop that also moves ("X10 M8") is a
        // corner point like any other move: the move before it brakes, it
        // starts and ends at rest, and the next joint is measured from it.
        if (moves && corner.HasPrevious) {
            SetPreviousEndAngle(corner, CornerRest);
            ShiftCorner(corner, point, program, record);
        }
        corner.ForceStop = true;
        return CornerRest;
    }

    if (!corner.HasPrevious2 || !corner.HasPrevious) {
        ShiftCorner(corner, point, program, record);
        return CornerRest;
    }
    // A zero-length move is no corner point.
    if (!moves)
        return CornerRest;

    int32_t angle = CornerRest;
    if (corner.ForceStop)
        corner.ForceStop = false;
    else if (corner.Previous.F == block.F)
        angle = JointAngle(corner, point);

    SetPreviousEndAngle(corner, angle);
    ShiftCorner(corner, point, program, record);
    return angle;
}

int64_t ExpansionBytesBudget = MaxExpansionBytes;

int64_t& ExpansionBudgetLeft()
{
    // Per thread: a macro may be loaded on the runner's thread while the
    // main window loads its program.
    thread_local int64_t left = MaxExpansionBytes;
    return left;
}

int64_t LoadWorkBudget = MaxLoadWork;

int64_t& LoadWorkLeft()
{
    thread_local int64_t left = MaxLoadWork;  // per thread, as the expansion budget
    return left;
}

TTickCheckFloor& LoadTickCheckFloor()
{
    thread_local TTickCheckFloor floor;  // per thread, as the budgets
    return floor;
}

void UnsettleCheckTicks()
{
    TTickCheckFloor& floor = LoadTickCheckFloor();
    std::fill(std::begin(floor.Settled), std::end(floor.Settled), false);
}

void CountCheckTicks(const TGCodeBlock& block, const TGCodeLine& record, int32_t line)
{
    // The least ticks the check makes of a record that moves (TickCheck.cpp).
    constexpr int64_t LeastCheckedTicks = 8;
    // The walk counts a position against the offset in force: a step either
    // way at each end.
    constexpr double OffsetRoundingSteps = 2.0;
    TTickCheckFloor& floor = LoadTickCheckFloor();
    if (!floor.Active)
        return;
    if (line < floor.FirstLine) {
        UnsettleCheckTicks();
        return;
    }
    int64_t ticks = 0;
    for (int axis = 0; axis < AxisCount; ++axis) {
        if ((block.Flags & AxisWordFlag(axis)) == 0)
            continue;
        const double most = floor.MostStepsPerTick[axis];
        if (floor.Settled[axis] && most > 0.0) {
            const double steps = std::fabs(static_cast<double>(record.Steps[axis])) - OffsetRoundingSteps;
            if (steps > 0.0)
                ticks = std::max(ticks, static_cast<int64_t>(std::min(std::floor(steps / most), 1e9)));
        }
        floor.Settled[axis] = true;
    }
    floor.Ticks += std::min(ticks, LeastCheckedTicks);
    if (LoadWorkLeft() - floor.Ticks < 0)
        throw TLoadRefused{WorkBudgetRefusal(line, "the tick check up to this line")};
}

std::string WorkBudgetRefusal(int32_t line, const std::string& what)
{
    return "Line " + std::to_string(static_cast<int64_t>(line) + 1) + ": " + what +
        ": more work than one load may do (about that of a 10-million-line program); the program is not loaded";
}

void SpendExpansionBudget(int64_t bytes, int32_t line)
{
    int64_t& budget = ExpansionBudgetLeft();
    budget -= bytes;
    if (budget < 0)
        throw TExpansionBudgetSpent{line};
}

std::string ExpansionBudgetRefusal(int32_t line)
{
    return "Line " + std::to_string(static_cast<int64_t>(line) + 1) +
        ": the program's arcs, drilling cycles and chained blocks up to this line need more than " +
        std::to_string(ExpansionBytesBudget / (1024 * 1024)) + " MB; it is not loaded";
}

TGCodeProgram& BuildSubProgram(TGCodeProgram& parent, TGCodeLine& record, std::vector<TGCodeBlock> blocks, bool chained,
                               std::unique_ptr<TArcChords> chords)
{
    // A chord holds a record; a cycle move a block and a record (a chained
    // block was paid for, with its copy here, when the parser made it).
    const int64_t recordBytes = static_cast<int64_t>(sizeof(TGCodeLine));
    const int64_t blockBytes = static_cast<int64_t>(sizeof(TGCodeBlock));
    SpendExpansionBudget(static_cast<int64_t>(sizeof(TGCodeProgram)) +
                             (chords        ? static_cast<int64_t>(chords->BlockCount()) * recordBytes
                                  : chained ? 0
                                            : static_cast<int64_t>(blocks.size()) * (recordBytes + blockBytes)),
                         TopLevelLine(parent, record));
    auto sub = std::make_unique<TGCodeProgram>();
    sub->Blocks = std::move(blocks);
    sub->Chords = std::move(chords);
    sub->SourceLine = TopLevelLine(parent, record);
    sub->ShareSettings(parent);
    TWorkingState& parentWork = parent.Work();
    sub->ResetToPosition(parentWork.PreviousCompiled.Coord);
    sub->Modal.RapidSpeed = parent.Modal.RapidSpeed;
    sub->Modal.FeedSpeed = parent.Modal.FeedSpeed;
    // The force-stop flag goes along: a dwell or an M-code just before an
    // arc or a cycle still makes the move before it brake.
    TWorkingState& subWork = sub->Work();
    subWork.Corner = parentWork.Corner;
    if (chained)
        CopyPlaneAndCycle(parent.Modal, sub->Modal);

    Compile(*sub, !chained);

    // The sub-program's own corners have already set the end angle of the
    // move before it; the record only reports where its moves begin.
    record.StartAngle = sub->LineRecords.empty() ? CornerRest : sub->LineRecords.front().StartAngle;
    parentWork.Corner = subWork.Corner;
    parentWork.Corner.PreviousLine = &record;
    parentWork.Corner.PreviousOwner = &parent;
    if (chained) {
        parent.Modal.RapidSpeed = sub->Modal.RapidSpeed;
        parent.Modal.FeedSpeed = sub->Modal.FeedSpeed;
        parentWork.SetPreviousCompiled(subWork.PreviousCompiled, parent.Settings());
        CopyPlaneAndCycle(sub->Modal, parent.Modal);
    }
    sub->ReleaseWork();
    sub->ReleaseWalkStart();
    return parent.AttachSubProgram(static_cast<int32_t>(&record - parent.LineRecords.data()), std::move(sub));
}

int32_t TopLevelLine(const TGCodeProgram& program, const TGCodeLine& record)
{
    if (program.SourceLine >= 0)
        return program.SourceLine;
    const TGCodeLine* first = program.LineRecords.data();
    if (&record >= first && &record < first + program.LineRecords.size())
        return static_cast<int32_t>(&record - first);
    return -1;
}

void CompileChained(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record)
{
    const std::span<const TGCodeBlock> chain = block.Chained();
    // Its blocks were paid for as the line was read.
    SpendLoadWork(LoadWorkLeft(), WorkPerExpansion, TopLevelLine(program, record),
                  [&] { return "this line chains " + std::to_string(chain.size() + 1) + " blocks"; });
    std::vector<TGCodeBlock> blocks;
    blocks.reserve(chain.size() + 1);
    blocks.push_back(block);
    blocks.insert(blocks.end(), chain.begin(), chain.end());
    BuildSubProgram(program, record, std::move(blocks), true);
}

void CompileBlock(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record)
{
    TModalState& modal = program.Modal;
    TWorkingState& work = program.Work();
    const TInterpreterSettings& settings = program.Settings();
    static_cast<TGCodeLineData&>(record) = TGCodeLineData{};
    record.G = static_cast<int16_t>(std::clamp<int32_t>(block.G, INT16_MIN, INT16_MAX));
    record.F = block.F;
    record.P = block.P;
    record.M = block.M;
    record.S = block.S;
    record.T = block.T();
    // The step deltas against the cached positions of the previous block:
    // the same as ComputeStepDeltas, with half the conversions.
    int32_t targetSteps[AxisCount];
    int beyondReach = -1;  // an axis whose position has no step count
    int beyondDelta = -1;  // an axis whose steps from the previous position leave 32 bits
    for (int axis = 0; axis < AxisCount; ++axis) {
        if (block.Coord[axis] == work.PreviousCompiled.Coord[axis]) {
            targetSteps[axis] = work.PreviousSteps[axis];
        } else {
            const double pulses = settings.PulsesPerUnit(axis);
            targetSteps[axis] = StepPositionAt(block.Coord[axis], pulses);
            if (beyondReach < 0 && !WithinStepRange(block.Coord[axis], pulses))
                beyondReach = axis;
        }
        const int64_t delta = static_cast<int64_t>(targetSteps[axis]) - work.PreviousSteps[axis];
        if (beyondDelta < 0 && !WithinStepDelta(delta))
            beyondDelta = axis;
        record.Steps[axis] = SaturateToInt32(delta);
    }
    // A move to where no motor step count reaches (G1 X1e308) is refused:
    // the machine cannot go there, and the steps of every move after it
    // would be counted from a position it never had.
    const bool moves = IsMotionCode(block.G) || IsCannedCycleCode(block.G);
    if (beyondReach >= 0 && moves)
        throw TLoadRefused{UnreachableRefusal(TopLevelLine(program, record), "the move's target", beyondReach,
                                              block.Coord[beyondReach], settings.PulsesPerUnit(beyondReach))};
    double targetCoord[AxisCount];
    std::copy(std::begin(block.Coord), std::end(block.Coord), targetCoord);

    if (block.HasChain()) {
        // The sub-program leaves the previously compiled block where its last move ended.
        CompileChained(program, block, record);
        MergeExtent(program, *program.SubProgramOf(record));
        return;
    }

    const int32_t g = block.G;
    if ((g == 1 || g == GNone) && modal.CycleActive && block.M == -1) {
        if ((block.MoreFlags & mfF) != 0)
            modal.CycleF = block.F;  // a new F is the cycle's new feed
        if (block.Coord[axX] != work.PreviousCompiled.Coord[axX] ||
            block.Coord[axY] != work.PreviousCompiled.Coord[axY])
            ExpandCannedCycle(program, block, record);
    } else if (g == 2 || g == 3)
        ExpandArc(program, block, record);
    else if (g >= 17 && g <= 19)
        modal.Plane = g - 17;
    else if (g == 80)
        ClearCannedCycle(modal);
    else if (IsCannedCycleCode(g)) {
        modal.CycleActive = true;
        modal.CycleZ = block.Coord[axZ];
        modal.CycleR = block.R();
        modal.CycleF = block.F;
        modal.CycleQ = g == 83 ? block.Q() : 0.0;
        modal.CycleP = g == 82 ? block.P : 0;
        modal.CycleInitialZ = work.PreviousCompiled.Coord[axZ];
        ExpandCannedCycle(program, block, record);
    } else if (g == 98 || g == 99)
        modal.CycleRetractInitial = g == 98;
    else if (ChangesOffsetInForce(g)) {
        work.Corner.ForceStop = true;
        UnsettleCheckTicks();
    } else if (IsMotionCode(g))
        record.StartAngle = static_cast<uint8_t>(CornerAngle(program, block, record));  // 0..180

    // A move between two reachable positions whose steps do not fit the
    // record's 32 bits (X-15000 to X15000 at 100000 pulses per mm) is
    // refused too: a saturated count would end it thousands of millimetres
    // short, and the rest of the program with it. An arc or a drilling
    // cycle walks as its sub-program's moves, each checked here in turn.
    if (beyondDelta >= 0 && moves && !record.HasSubProgram)
        throw TLoadRefused{
            StepDeltaRefusal(TopLevelLine(program, record), beyondDelta, work.PreviousCompiled.Coord[beyondDelta],
                             block.Coord[beyondDelta], settings.PulsesPerUnit(beyondDelta),
                             static_cast<int64_t>(targetSteps[beyondDelta]) - work.PreviousSteps[beyondDelta])};
    if (IsMotionCode(block.G) && !record.HasSubProgram)
        CountCheckTicks(block, record, TopLevelLine(program, record));

    // Only a block the machine moves to is where the next move starts and
    // part of the path: the words of G10, G43, G51 or G68 are offsets,
    // lengths and centres, not positions.
    if (IsMotionCode(block.G) || IsCannedCycleCode(block.G)) {
        work.PreviousCompiled = block;
        if (std::equal(std::begin(targetCoord), std::end(targetCoord), std::begin(block.Coord)))
            std::copy(std::begin(targetSteps), std::end(targetSteps), work.PreviousSteps);
        else
            work.SetPreviousCompiled(block, settings);  // a cycle left it at its retract level
    }
    if (record.HasSubProgram)
        MergeExtent(program, *program.SubProgramOf(record));
    else if (IsMotionCode(block.G))
        ExtendExtent(program, block);
}

void Compile(TGCodeProgram& program, bool topLevel)
{
    // Records are made one by one in reserved storage: each is written while
    // it is in the cache, and no record moves once made (the corner state
    // and the walks keep pointers to them).
    program.ClearSubPrograms();
    std::vector<TGCodeLine>().swap(program.LineRecords);
    ReserveFilledArray(program.LineRecords, static_cast<std::size_t>(program.BlockCount()));
    program.MinX = program.MaxX = program.MinY = program.MaxY = program.MinZ = program.MaxZ = 0.0;
    if (topLevel) {
        program.Modal.Plane = gpXY;
        ClearCannedCycle(program.Modal);
        program.Modal.CycleRetractInitial = false;
    }
    if (program.Chords) {
        TGCodeBlock chord;
        for (int32_t i = 0; i < program.Chords->BlockCount(); ++i) {
            CheckLoadCancel();
            program.Chords->Fill(i, chord);
            CompileBlock(program, chord, program.LineRecords.emplace_back());
        }
        return;
    }
    for (TGCodeBlock& block : program.Blocks) {
        CheckLoadCancel();
        CompileBlock(program, block, program.LineRecords.emplace_back());
    }
}
