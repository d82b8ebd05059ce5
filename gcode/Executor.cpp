// The executor and the tick walk.
//
// A walk starts where the program was loaded (or where the controller stands
// now), walks the records from the start line, recursing into the
// sub-programs of arcs, cycles and chained lines, and hands every record that
// moves, dwells or switches to its sink together with the maker of its ticks.
//
// A walk keeps what it needs as it goes (TTickWalk, its TExecutorState) and
// only reads the program: the records handed to the sink are the walk's own
// copies, with the steps this walk counts from its own position and offsets.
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

// The feed memories follow the executed motion blocks.
void UpdateFeedMemories(TExecutorState& exec, const TGCodeBlock& block)
{
    if (block.G == 0)
        exec.RapidSpeed = SaturateToInt32(block.F);
    else if (block.G >= 1 && block.G <= 3)
        exec.FeedSpeed = SaturateToInt32(block.F);
}

// The executor state the lines before the start line leave, without moving.
void ReplayExecState(const TGCodeProgram& program, TExecutorState& exec, int32_t end)
{
    for (int32_t i = 0; i < end; ++i) {
        if (const TGCodeProgram* sub = program.SubProgramAt(i)) {
            ReplayExecState(*sub, exec, sub->LineCount());
        } else {
            TGCodeBlock scratch;
            const TGCodeBlock& block = program.BlockAt(i, scratch);
            if (UpdateExecState(exec, block))
                UpdateFeedMemories(exec, block);
        }
    }
}

// The first line a walk executes: the start line, when the program has it.
int32_t FirstLine(const TGCodeProgram& program)
{
    return program.StartLine >= 1 && program.StartLine < program.LineCount() ? program.StartLine : 0;
}

// ---- the walk ----------------------------------------------------------------------------

// Shifts of the target against the program's coordinates closer than this
// (mm) are the same shift.
constexpr double ShiftTolerance = 1e-6;

struct TWalk
{
    TWalkSink& Sink;
    TTickWalk& Walk;
    double StepLimit = 0.0;
    bool Planning = false;  // the plan pass: limits only, no profiles
};

bool WalkLevel(TWalk& walk, const TGCodeProgram& program, int32_t first, int32_t lineIndex, bool lastLine,
               bool topLevel);

// One record without a sub-program. False when the sink ended the walk.
bool WalkRecord(TWalk& walk, const TGCodeProgram& program, int32_t index, uint32_t lineIndex, bool lastLine)
{
    TGCodeBlock scratch;
    const TGCodeBlock& block = program.BlockAt(index, scratch);
    TExecutorState& exec = walk.Walk.State();
    if (!UpdateExecState(exec, block))
        return true;
    const TInterpreterSettings& settings = program.Settings();
    // The walk's own copy: its steps run from where this walk stands, in
    // the offsets it has met.
    TGCodeLine record = program.LineRecords[static_cast<size_t>(index)];
    exec.RecordIndex = index;

    UpdateFeedMemories(exec, block);
    TGCodeBlock target = ApplyWorkOffsets(settings, exec, block);
    FillUnsetAxes(settings, exec, target);
    ComputeStepDeltas(settings, target, exec.ExecTarget, record);
    if (record.F != exec.AxisSpeedFeed)
        UpdateSpeedTable(settings, exec, record.F);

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
        return walk.Sink.Record(lineIndex, record, limits, none, lastLine, walk.Walk);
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
    const bool go = walk.Sink.Record(lineIndex, record, limits, ticks, lastLine, walk.Walk);
    // The sink may have moved the machine elsewhere (SetPositionSteps), which
    // starts afresh.
    if (!exec.ExecAtRest)
        exec.Carry = ticks.CarryOut();
    return go;
}

// The records of one level from first on; a sub-program's records report
// their parent's line (lineIndex), and the last of them the parent's
// last-line flag.
bool WalkLevel(TWalk& walk, const TGCodeProgram& program, int32_t first, int32_t lineIndex, bool lastLine,
               bool topLevel)
{
    TExecutorState& exec = walk.Walk.State();
    const bool levelLast = topLevel || lastLine;
    const int32_t lastIndex = levelLast ? LastSinkRecord(program, first) : -1;
    for (int32_t i = first; i < program.LineCount(); ++i) {
        const uint32_t index = static_cast<uint32_t>(topLevel ? i : lineIndex);
        const bool last = levelLast && i == lastIndex;
        if (const TGCodeProgram* sub = program.SubProgramAt(i)) {
            const TGCodeProgram* const outer = exec.Sub;
            exec.Sub = sub;
            exec.SubPath.push_back(i);
            const bool go = WalkLevel(walk, *sub, 0, static_cast<int32_t>(index), last, false);
            exec.SubPath.pop_back();
            exec.Sub = outer;
            if (!go)
                return false;
        } else if (!WalkRecord(walk, program, i, index, last)) {
            return false;
        }
    }
    return true;
}

// The vertex walk of one level.
void WalkVerticesLevel(const TGCodeProgram& program, TExecutorState& state, const TVertexSink& sink, int32_t lineIndex,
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
        if (!UpdateExecState(state, block))
            continue;
        TGCodeBlock target = ApplyWorkOffsets(program.Settings(), state, block);
        FillUnsetAxes(program.Settings(), state, target);
        state.ExecTarget = target;
        sink(index, target);
    }
}

// The public walk's sink: ticks in chunks to a TTickSink.
class TCallbackSink : public TWalkSink
{
public:
    TCallbackSink(const TTickSink& callback, int32_t chunkTicks) : Callback(callback), ChunkTicks(chunkTicks) {}

    bool Record(uint32_t lineIndex, const TGCodeLine& record, const TMoveLimits&, TTickMaker& ticks, bool lastLine,
                TTickWalk& walk) override
    {
        List.Total = ticks.Count();
        List.CarriedIn = ticks.CarryIn().Steps;
        List.CarriedOut = TTickCarry{}.Steps;
        if (ticks.Count() == 0) {
            List.CarriedOut = ticks.CarryOut().Steps;
            List.Ticks.clear();
            List.First = 0;
            const bool go = Callback(lineIndex, record, List, lastLine, walk);
            walk.TakeContinueAt();
            return go;
        }
        while (!ticks.AtEnd()) {
            const int64_t remaining = ticks.Count() - ticks.Index();
            List.Ticks.resize(static_cast<size_t>(std::min<int64_t>(remaining, ChunkTicks)));
            List.First = ticks.Index();
            ticks.Fill(List.Ticks.data(), static_cast<int32_t>(List.Ticks.size()));
            if (ticks.AtEnd())
                List.CarriedOut = ticks.CarryOut().Steps;
            const bool go = Callback(lineIndex, record, List, lastLine && ticks.AtEnd(), walk);
            const int64_t continueAt = walk.TakeContinueAt();
            if (!go)
                return false;
            if (continueAt > ticks.Index())
                ticks.Seek(std::min(continueAt, ticks.Count()));
        }
        return true;
    }

private:
    const TTickSink& Callback;
    int32_t ChunkTicks;
    TTickList List;  // reused: one chunk at most
};

}  // namespace

// ---- executor operations ---------------------------------------------------------

bool UpdateExecState(TExecutorState& state, const TGCodeBlock& block)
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

TGCodeBlock ApplyWorkOffsets(const TInterpreterSettings& settings, const TExecutorState& state,
                             const TGCodeBlock& block)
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

void FillUnsetAxes(const TInterpreterSettings& settings, const TExecutorState& state, TGCodeBlock& target)
{
    for (int axis = 0; axis < AxisCount; ++axis)
        if ((target.Flags & AxisWordFlag(axis)) == 0)
            target.Coord[axis] = state.ExecTarget.Coord[axis];
    for (int axis = 0; axis < AxisCount; ++axis)
        CopySlaveAxis(settings, axis, target);
}

// ---- walks ------------------------------------------------------------------------

bool WalkProgram(const TGCodeProgram& program, TWalkSink& sink, TTickWalk& walker, int32_t lineIndex, bool lastLine,
                 bool planning)
{
    TWalk walk{sink, walker, GetTickStepLimit(), planning};
    TExecutorState& exec = walker.State();
    exec.ExecTarget = program.WalkStart();
    if (program.StartsFromController()) {
        TDevicePosition steps{};
        if (GetInterpreterMachine().GetCoordinates(steps, 0))
            SetTargetFromSteps(program.Settings(), exec.ExecTarget, steps);
    }
    ComputeAxisFactors(program.Settings(), exec);
    const bool topLevel = lineIndex < 0;
    int32_t first = 0;
    if (topLevel) {
        first = FirstLine(program);
        ReplayExecState(program, exec, first);
    }
    return WalkLevel(walk, program, first, lineIndex, lastLine, topLevel);
}

bool WalkProgram(const TGCodeProgram& program, TWalkSink& sink, int32_t lineIndex, bool lastLine, bool planning)
{
    TTickWalk walk(program);
    return WalkProgram(program, sink, walk, lineIndex, lastLine, planning);
}

bool TGCodeProgram::WalkTicks(const TTickSink& sink, int32_t lineIndex, bool lastLine, int32_t chunkTicks) const
{
    if (!sink)
        return false;
    TCallbackSink callbackSink(sink, std::clamp(chunkTicks, 1, TickChunkSize));
    return WalkProgram(*this, callbackSink, lineIndex, lastLine);
}

void TGCodeProgram::WalkVertices(const TVertexSink& sink, int32_t lineIndex) const
{
    if (!sink)
        return;
    // It starts where Load put the program (the controller is not asked) in
    // system 0 without compensation; StartLine plays no part.
    TExecutorState state;
    state.ExecTarget = WalkStart();
    WalkVerticesLevel(*this, state, sink, lineIndex, lineIndex < 0);
}

// ---- the step range of a run ------------------------------------------------------------

namespace {

constexpr std::string_view DoesNotStart = "the program does not start.";

// What the run's walk would meet first beyond the step range.
struct TStepRangeWalk
{
    const TInterpreterSettings& Settings;
    TExecutorState Exec;
    bool Known = true;  // the position before the next move is known (no probing or homing move yet)
    std::string Refusal;
};

// One level of the walk, in the walk's order; false once a move is refused.
bool CheckStepRangeLevel(TStepRangeWalk& walk, const TGCodeProgram& program, int32_t first, int32_t lineIndex,
                         bool topLevel)
{
    TGCodeBlock scratch;
    for (int32_t i = first; i < program.LineCount(); ++i) {
        const int32_t index = topLevel ? i : lineIndex;
        if (const TGCodeProgram* sub = program.SubProgramAt(i)) {
            if (!CheckStepRangeLevel(walk, *sub, 0, index, false))
                return false;
            continue;
        }
        const TGCodeBlock& block = program.BlockAt(i, scratch);
        TExecutorState& exec = walk.Exec;
        if (!UpdateExecState(exec, block))
            continue;
        TGCodeBlock target = ApplyWorkOffsets(walk.Settings, exec, block);
        FillUnsetAxes(walk.Settings, exec, target);
        for (int axis = 0; axis < AxisCount; ++axis) {
            const double from = exec.ExecTarget.Coord[axis];
            const double to = target.Coord[axis];
            if (to == from)
                continue;
            const double pulses = walk.Settings.PulsesPerUnit(axis);
            if (!WithinStepRange(to, pulses)) {
                walk.Refusal = UnreachableRefusal(index, "the move's target in the machine's coordinates", axis, to,
                                                  pulses, DoesNotStart);
                return false;
            }
            const int64_t steps =
                static_cast<int64_t>(StepPositionAt(to, pulses)) - static_cast<int64_t>(StepPositionAt(from, pulses));
            if (walk.Known && !WithinStepDelta(steps)) {
                walk.Refusal = StepDeltaRefusal(index, axis, from, to, pulses, steps, DoesNotStart);
                return false;
            }
        }
        // A probing or homing move stops where the machine meets its input.
        if (IsProbingCode(block.G) || IsHomingCode(block.G))
            walk.Known = false;
        exec.ExecTarget = target;
    }
    return true;
}

}  // namespace

std::string TGCodeProgram::StepRangeRefusal() const
{
    TStepRangeWalk walk{Settings(), {}, true, {}};
    TExecutorState& exec = walk.Exec;
    exec.ExecTarget = WalkStart();
    if (StartsFromController()) {
        TDevicePosition steps{};
        if (GetInterpreterMachine().GetCoordinates(steps, 0))
            SetTargetFromSteps(Settings(), exec.ExecTarget, steps);
    }
    const int32_t first = FirstLine(*this);
    ReplayExecState(*this, exec, first);
    CheckStepRangeLevel(walk, *this, first, -1, true);
    return walk.Refusal;
}

// ---- a walk's state -------------------------------------------------------------------

TTickWalk::TTickWalk(const TGCodeProgram& program) : FProgram(program), FState(std::make_unique<TExecutorState>())
{
    // The machine stands still where a walk begins; the feed memories are
    // those the program was planned with.
    FState->ExecAtRest = true;
    FState->ExecTarget = program.WalkStart();
    FState->RapidSpeed = program.Modal.RapidSpeed;
    FState->FeedSpeed = program.Modal.FeedSpeed;
}

TTickWalk::~TTickWalk() = default;

bool TTickWalk::InExpansion() const { return FState->Sub != nullptr; }

void TTickWalk::SetPositionSteps(const TDevicePosition& steps)
{
    TExecutorState& exec = *FState;
    SetTargetFromSteps(FProgram.Settings(), exec.ExecTarget, steps);
    // The machine stopped inside a block: whatever moves next starts from rest.
    exec.ExecAtRest = true;
    exec.EntrySpeed = 0.0;
    exec.Phase = 0.0;
    exec.Carry = TTickCarry{};
}

int32_t TTickWalk::RapidSpeed() const { return FState->RapidSpeed; }

int32_t TTickWalk::FeedSpeed() const { return FState->FeedSpeed; }
