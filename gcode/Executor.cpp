// The executor and the tick walk.
//
// A walk starts where the program was loaded (or where the controller stands
// now), walks the records from the start line, recursing into the
// sub-programs of arcs, cycles and chained lines, and hands every record that
// moves, dwells or switches to its sink together with the maker of its ticks.
//
// Three things a walk guarantees beyond the plain record-by-record execution:
// - The machine stands still when a walk begins and after a probing or homing
//   move stopped inside its block (SetPositionSteps): the first record that
//   then moves starts from rest, whatever its corner angle says (the record
//   may be the first chord of an arc or a line after the start line).
// - "Start from here" skips the lines before the start line without moving,
//   but their coordinate-system, tool-length and cutter codes (and the feed
//   memories) take effect, so the run continues in the state they set.
// - The last-line flag goes to the last record that reaches the sink, even
//   when lines without motion (G90, G54 ...) follow it: the runner sends its
//   final partial packet on that flag.

#include "gcode/Executor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"

namespace {

// ---- executor state ----------------------------------------------------------------

// The tool for G41..G44: the H word's tool, or the current tool without one.
std::shared_ptr<const TToolRecord> CompensationTool(const TGCodeBlock& block)
{
    return GetTool(block.H == -1 ? GetCurrentTool() : block.H);
}

// ---- executor operations over any state ---------------------------------------------
// Written over any state with the executor's fields: the program itself (the
// tick walk) or a TExecState of its own (the vertex walk, which runs on the
// view's thread while a run may be walking the same program).

// The executor state apart from the program.
struct TExecState
{
    int32_t CoordSystem = 0;
    bool ToolLengthActive = false;
    double ToolLength = 0.0;
    bool CutterCompActive = false;
    double CutterRadius = 0.0;
    TGCodeBlock ExecTarget;
};

template <typename TState>
bool UpdateExecStateOf(TState& state, const TGCodeBlock& block)
{
    const int32_t g = block.G;
    if (IsMotionCode(g))
        return true;
    switch (g) {
    case 40: state.CutterCompActive = false; break;
    case 41:
    case 42: {
        const std::shared_ptr<const TToolRecord> tool = CompensationTool(block);
        state.CutterCompActive = true;
        if (tool) {
            const double width = tool->Width;
            state.CutterRadius = g == 42 ? -width : width;
        }
        break;
    }
    case 43:
    case 44: {
        double length = 0.0;
        if ((block.Flags & wfZ) != 0) {
            length = block.Coord[axZ];
        } else if (const std::shared_ptr<const TToolRecord> tool = CompensationTool(block)) {
            length = tool->Height;
        }
        state.ToolLength = g == 44 ? -length : length;
        state.ToolLengthActive = true;
        break;
    }
    case 49: state.ToolLengthActive = false; break;
    case 52:
    case 54: state.CoordSystem = 0; break;
    case 53: state.CoordSystem = 1; break;
    case 55:
    case 56:
    case 57:
    case 58:
    case 59: state.CoordSystem = g - 53; break;
    default: break;
    }
    return false;
}

template <typename TState>
TGCodeBlock ApplyWorkOffsetsOf(const TInterpreterSettings& settings, const TState& state, const TGCodeBlock& block)
{
    TDevicePosition offset{};
    GetInterpreterMachine().GetCoordinateOffset(offset, state.CoordSystem);
    TGCodeBlock target = block;
    for (int axis = 0; axis < AxisCount; ++axis)
        if ((block.Flags & AxisWordFlag(axis)) != 0)
            target.Coord[axis] -= offset[axis] / settings.PulsesPerUnit(axis);
    if ((block.Flags & wfZ) != 0 && state.ToolLengthActive)
        target.Coord[axZ] += state.ToolLength;
    return target;
}

template <typename TState>
void FillUnsetAxesOf(const TInterpreterSettings& settings, const TState& state, TGCodeBlock& target)
{
    for (int axis = 0; axis < AxisCount; ++axis)
        if ((target.Flags & AxisWordFlag(axis)) == 0)
            target.Coord[axis] = state.ExecTarget.Coord[axis];
    for (int axis = 0; axis < AxisCount; ++axis)
        CopySlaveAxis(settings, axis, target);
}

// Positions in mm from motor steps, after the slave-axis copy.
void SetTargetFromSteps(const TInterpreterSettings& settings, TGCodeBlock& target, TDevicePosition steps)
{
    CopySlaveAxisSteps(settings, steps);
    for (int axis = 0; axis < AxisCount; ++axis)
        target.Coord[axis] = steps[axis] / settings.PulsesPerUnit(axis);
}

// Whether a record reaches the sink: a motion block, or a sub-program with one.
bool ReachesSink(const TGCodeProgram& program, int32_t index);

bool AnyReachesSink(const TGCodeProgram& program)
{
    for (int32_t i = program.LineCount() - 1; i >= 0; --i)
        if (ReachesSink(program, i))
            return true;
    return false;
}

bool ReachesSink(const TGCodeProgram& program, int32_t index)
{
    if (const TGCodeProgram* sub = program.SubProgramAt(index))
        return AnyReachesSink(*sub);
    return program.Chords || IsMotionCode(program.Blocks[static_cast<size_t>(index)].G);
}

// Index of the last record from first on that reaches the sink; -1 if none.
int32_t LastSinkRecord(const TGCodeProgram& program, int32_t first)
{
    for (int32_t i = program.LineCount() - 1; i >= first; --i)
        if (ReachesSink(program, i))
            return i;
    return -1;
}

// The parser's feed memories follow the executed motion blocks.
void UpdateFeedMemories(TGCodeProgram& program, const TGCodeBlock& block)
{
    if (block.G == 0)
        program.Modal.RapidSpeed = SaturateToInt32(block.F);
    else if (block.G >= 1 && block.G <= 3)
        program.Modal.FeedSpeed = SaturateToInt32(block.F);
}

// The executor's modes (coordinate system, compensations) and the feed
// memories, from one level of the walk to another.
void CopyExecModes(const TGCodeProgram& from, TGCodeProgram& to)
{
    const TExecutorState& source = from.Exec();
    TExecutorState& target = to.Exec();
    target.CoordSystem = source.CoordSystem;
    target.ToolLengthActive = source.ToolLengthActive;
    target.ToolLength = source.ToolLength;
    target.CutterCompActive = source.CutterCompActive;
    target.CutterRadius = source.CutterRadius;
    to.Modal.RapidSpeed = from.Modal.RapidSpeed;
    to.Modal.FeedSpeed = from.Modal.FeedSpeed;
}

// The executor state the lines before the start line leave, without moving.
void ReplayExecState(TGCodeProgram& program, int32_t end)
{
    for (int32_t i = 0; i < end; ++i) {
        if (TGCodeProgram* expansion = program.SubProgramAt(i)) {
            TGCodeProgram& sub = *expansion;
            CopyExecModes(program, sub);
            ReplayExecState(sub, sub.LineCount());
            CopyExecModes(sub, program);
            sub.ReleaseExec();
        } else {
            TGCodeBlock scratch;
            const TGCodeBlock& block = program.BlockAt(i, scratch);
            if (UpdateExecState(program, block))
                UpdateFeedMemories(program, block);
        }
    }
}

// Hands the executor state to a sub-program before its walk ...
void HandDown(const TGCodeProgram& parent, TGCodeProgram& sub)
{
    TExecutorState& subExec = sub.Exec();
    const TExecutorState& parentExec = parent.Exec();
    subExec.ExecStart = parentExec.ExecTarget;
    subExec.StartFromController = false;
    CopyExecModes(parent, sub);
    subExec.ExecAtRest = parentExec.ExecAtRest;
    subExec.EntrySpeed = parentExec.EntrySpeed;
    subExec.Phase = parentExec.Phase;
    std::copy(std::begin(parentExec.Shift), std::end(parentExec.Shift), std::begin(subExec.Shift));
    subExec.ShiftKnown = parentExec.ShiftKnown;
    subExec.Carry = parentExec.Carry;
    // The sub-program plans with the parent's tables (the same settings and
    // driver figures): no need to compute them again.
    std::copy(std::begin(parentExec.AxisFactor), std::end(parentExec.AxisFactor), std::begin(subExec.AxisFactor));
    std::copy(std::begin(parentExec.AxisAccel), std::end(parentExec.AxisAccel), std::begin(subExec.AxisAccel));
    std::copy(std::begin(parentExec.AxisSpeed), std::end(parentExec.AxisSpeed), std::begin(subExec.AxisSpeed));
    subExec.AxisSpeedFeed = parentExec.AxisSpeedFeed;
}

// ... and takes it back after it, with the speed the sub-program's last
// move hands on.
void TakeBack(TGCodeProgram& parent, TGCodeProgram& sub)
{
    const TExecutorState& subExec = sub.Exec();
    TExecutorState& parentExec = parent.Exec();
    parentExec.ExecTarget = subExec.ExecTarget;
    CopyExecModes(sub, parent);
    parentExec.ExecAtRest = subExec.ExecAtRest;
    parentExec.EntrySpeed = subExec.EntrySpeed;
    parentExec.Phase = subExec.Phase;
    std::copy(std::begin(subExec.Shift), std::end(subExec.Shift), std::begin(parentExec.Shift));
    parentExec.ShiftKnown = subExec.ShiftKnown;
    parentExec.Carry = subExec.Carry;
    sub.ReleaseExec();  // until the next walk comes by
}

// ---- the walk ----------------------------------------------------------------------------

// Shifts of the target against the program's coordinates closer than this
// (mm) are the same shift.
constexpr double ShiftTolerance = 1e-6;

struct TWalk
{
    TWalkSink& Sink;
    double StepLimit = 0.0;
    bool Planning = false;  // the plan pass: limits only, no profiles
};

bool WalkLevel(TWalk& walk, TGCodeProgram& program, int32_t lineIndex, bool lastLine, bool topLevel);

// One record without a sub-program. False when the sink ended the walk.
bool WalkRecord(TWalk& walk, TGCodeProgram& program, int32_t index, uint32_t lineIndex, bool lastLine)
{
    TGCodeBlock scratch;
    const TGCodeBlock& block = program.BlockAt(index, scratch);
    if (!UpdateExecState(program, block))
        return true;
    TGCodeLine& record = program.LineRecords[static_cast<size_t>(index)];
    TExecutorState& exec = program.Exec();

    UpdateFeedMemories(program, block);
    TGCodeBlock target = ApplyWorkOffsets(program, block);
    FillUnsetAxes(program, target);
    ComputeStepDeltas(program.Settings(), target, exec.ExecTarget, record);
    if (record.F != exec.AxisSpeedFeed)
        UpdateSpeedTable(program, record.F);

    // The machine stands still where a walk begins and where a move stopped
    // inside its block: the next move starts from rest.
    const TMoveLimits limits = MoveLimits(record.Steps, exec.AxisAccel, exec.AxisSpeed, walk.StepLimit);
    if (limits.Length > 0.0 && exec.ExecAtRest) {
        exec.EntrySpeed = 0.0;
        exec.ExecAtRest = false;
    }
    exec.ExecTarget = target;
    if (limits.Length > 0.0) {
        // Where a new work offset or tool length first takes effect, the
        // target lies shifted against the program's coordinates: the move
        // there turns by angles the compiled corners do not know.
        exec.FrameChanged = false;
        for (int axis = 0; axis < AxisCount; ++axis) {
            const double shift = target.Coord[axis] - block.Coord[axis];
            exec.FrameChanged =
                exec.FrameChanged || (exec.ShiftKnown && std::fabs(shift - exec.Shift[axis]) > ShiftTolerance);
            exec.Shift[axis] = shift;
        }
        exec.ShiftKnown = true;
    }
    if (walk.Planning || limits.Length <= 0.0) {
        TTickMaker none;
        return walk.Sink.Record(lineIndex, record, limits, none, lastLine, program);
    }
    // A record that hands over at speed passes the rest of its last tick on
    // to the next record; one that ends at rest (and the last one) closes it.
    const double exit = static_cast<double>(record.ExitSpeed);
    const bool carries = exit > 0.0 && !lastLine;
    const TSpeedProfile profile =
        BuildSpeedProfile(limits.Length, exec.EntrySpeed, exit, limits.Speed, limits.Accel, exec.Phase, carries);
    record.BrakeTick = SaturateToInt32(profile.BrakeTick);
    exec.EntrySpeed = std::min({exit, limits.Speed, profile.Exit});
    exec.Phase = profile.NextPhase();
    std::array<int32_t, 6> steps{};
    std::copy(std::begin(record.Steps), std::end(record.Steps), steps.begin());
    TTickMaker ticks(steps, profile, exec.Carry, static_cast<int32_t>(walk.StepLimit));
    const bool go = walk.Sink.Record(lineIndex, record, limits, ticks, lastLine, program);
    // The sink may have moved the machine elsewhere (SetPositionSteps), which
    // starts afresh.
    if (!exec.ExecAtRest)
        exec.Carry = ticks.CarryOut();
    return go;
}

bool WalkLevel(TWalk& walk, TGCodeProgram& program, int32_t lineIndex, bool lastLine, bool topLevel)
{
    TExecutorState& exec = program.Exec();
    exec.ExecTarget = exec.ExecStart;
    if (exec.StartFromController) {
        TDevicePosition steps{};
        if (GetInterpreterMachine().GetCoordinates(steps, 0))
            SetTargetFromSteps(program.Settings(), exec.ExecTarget, steps);
    }

    int32_t first = 0;
    if (topLevel) {
        ComputeAxisFactors(program);
        exec.CoordSystem = 0;
        exec.ToolLengthActive = false;
        exec.ToolLength = 0.0;
        exec.CutterCompActive = false;
        exec.CutterRadius = 0.0;
        exec.ExecAtRest = true;
        exec.EntrySpeed = 0.0;
        exec.Phase = 0.0;
        exec.Carry = TTickCarry{};
        exec.ShiftKnown = false;
        if (program.StartLine >= 1 && program.StartLine < program.LineCount()) {
            first = program.StartLine;
            ReplayExecState(program, first);
        } else {
            program.StartLine = 0;
        }
    }
    if (first >= program.LineCount())
        return true;

    const bool levelLast = topLevel || lastLine;
    const int32_t lastIndex = levelLast ? LastSinkRecord(program, first) : -1;
    for (int32_t i = first; i < program.LineCount(); ++i) {
        const uint32_t index = static_cast<uint32_t>(topLevel ? i : lineIndex);
        const bool last = levelLast && i == lastIndex;
        if (TGCodeProgram* expansion = program.SubProgramAt(i)) {
            TGCodeProgram& sub = *expansion;
            HandDown(program, sub);
            exec.WalkingSub = &sub;
            const bool go = WalkLevel(walk, sub, static_cast<int32_t>(index), last, false);
            exec.WalkingSub = nullptr;
            TakeBack(program, sub);
            if (!go)
                return false;
        } else if (!WalkRecord(walk, program, i, index, last)) {
            return false;
        }
    }
    return true;
}

// The vertex walk of one level, with its own executor state.
void WalkVerticesLevel(const TGCodeProgram& program, TExecState& state, const TVertexSink& sink, int32_t lineIndex,
                       bool topLevel)
{
    TGCodeBlock scratch;
    for (int32_t i = 0; i < program.LineCount(); ++i) {
        const int32_t index = topLevel ? i : lineIndex;
        if (const TGCodeProgram* sub = program.SubProgramAt(i)) {
            WalkVerticesLevel(*sub, state, sink, index, false);
            continue;
        }
        const TGCodeBlock& block = program.BlockAt(i, scratch);
        if (!UpdateExecStateOf(state, block))
            continue;
        TGCodeBlock target = ApplyWorkOffsetsOf(program.Settings(), state, block);
        FillUnsetAxesOf(program.Settings(), state, target);
        state.ExecTarget = target;
        sink(index, target);
    }
}

// The public walk's sink: ticks in chunks to a TTickSink.
class TCallbackSink : public TWalkSink
{
public:
    TCallbackSink(const TTickSink& callback, int32_t chunkTicks) : Callback(callback), ChunkTicks(chunkTicks) {}

    bool Record(uint32_t lineIndex, TGCodeLine& record, const TMoveLimits&, TTickMaker& ticks, bool lastLine,
                TGCodeProgram& program) override
    {
        const TGCodeLine copy = record;
        List.Total = ticks.Count();
        List.CarriedIn = ticks.CarryIn().Steps;
        List.CarriedOut = TTickCarry{}.Steps;
        if (ticks.Count() == 0) {
            List.CarriedOut = ticks.CarryOut().Steps;
            List.Ticks.clear();
            List.First = 0;
            List.ContinueAt = -1;
            return Callback(lineIndex, copy, List, lastLine, program);
        }
        while (!ticks.AtEnd()) {
            const int64_t remaining = ticks.Count() - ticks.Index();
            List.Ticks.resize(static_cast<size_t>(std::min<int64_t>(remaining, ChunkTicks)));
            List.First = ticks.Index();
            List.ContinueAt = -1;
            ticks.Fill(List.Ticks.data(), static_cast<int32_t>(List.Ticks.size()));
            if (ticks.AtEnd())
                List.CarriedOut = ticks.CarryOut().Steps;
            if (!Callback(lineIndex, copy, List, lastLine && ticks.AtEnd(), program))
                return false;
            if (List.ContinueAt > ticks.Index())
                ticks.Seek(std::min(List.ContinueAt, ticks.Count()));
        }
        return true;
    }

private:
    const TTickSink& Callback;
    int32_t ChunkTicks;
    TTickList List;  // reused: one chunk at most
};

}  // namespace

// ---- executor operations on a program --------------------------------------------

bool UpdateExecState(TGCodeProgram& program, const TGCodeBlock& block)
{
    return UpdateExecStateOf(program.Exec(), block);
}

TGCodeBlock ApplyWorkOffsets(TGCodeProgram& program, const TGCodeBlock& block)
{
    return ApplyWorkOffsetsOf(program.Settings(), program.Exec(), block);
}

void FillUnsetAxes(TGCodeProgram& program, TGCodeBlock& target)
{
    FillUnsetAxesOf(program.Settings(), program.Exec(), target);
}

bool WalkProgram(TGCodeProgram& program, TWalkSink& sink, int32_t lineIndex, bool lastLine, bool planning)
{
    TWalk walk{sink, GetTickStepLimit(), planning};
    const bool topLevel = lineIndex < 0;
    if (!topLevel)
        ComputeAxisFactors(program);  // a top-level walk computes them after its reset
    return WalkLevel(walk, program, lineIndex, lastLine, topLevel);
}

// ---- TGCodeProgram ------------------------------------------------------------------

bool TGCodeProgram::WalkTicks(const TTickSink& sink, int32_t lineIndex, bool lastLine, int32_t chunkTicks)
{
    if (!sink)
        return false;
    TCallbackSink callbackSink(sink, std::clamp(chunkTicks, 1, TickChunkSize));
    return WalkProgram(*this, callbackSink, lineIndex, lastLine);
}

void TGCodeProgram::WalkVertices(const TVertexSink& sink, int32_t lineIndex)
{
    if (!sink)
        return;
    // The walk keeps its executor state to itself: a run may be walking this
    // program's records on its own thread at the same time. It starts where
    // Load put the program (the controller is not asked) in system 0 without
    // compensation; StartLine plays no part.
    TExecState state;
    state.ExecTarget = std::as_const(*this).Exec().ExecStart;
    WalkVerticesLevel(*this, state, sink, lineIndex, lineIndex < 0);
}

void TGCodeProgram::SetPositionSteps(const TDevicePosition& steps)
{
    // During a walk the position belongs to the innermost program walked.
    TGCodeProgram* program = this;
    while (program->Exec().WalkingSub != nullptr)
        program = program->Exec().WalkingSub;
    TExecutorState& exec = program->Exec();
    SetTargetFromSteps(program->Settings(), exec.ExecTarget, steps);
    // The machine stopped inside a block: whatever moves next starts from rest.
    exec.ExecAtRest = true;
    exec.EntrySpeed = 0.0;
    exec.Phase = 0.0;
    exec.Carry = TTickCarry{};
}
