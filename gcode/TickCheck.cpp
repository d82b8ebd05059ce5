// The tick check of Load, after the plan and the estimate.
//
// With the check (the main window's reload) every record's ticks are summed
// on X, Y and Z, with the steps it hands to or takes from its neighbours'
// ticks at joints where the motion flows on; a line whose sums differ from
// its steps is logged as "Error line=...".
//
// A record's ticks are made, and summed, where its speed changes: through
// its rise and its descent, and a few ticks beyond each into the cruise:
//
//   speed      rise       cruise         descent
//     ^         ____________________________
//     |       /                              \_
//     |     /                                  \_
//     +--[=======]--------------------------[=======]--> ticks
//         made        passed over             made
//
// Over the cruise each axis follows its share of the path at a steady
// speed, one rounded step position after the other, so the ticks passed
// over add up to the distance the maker jumps (TTickMaker::Seek) and need
// not be made. Everything the walk treats specially lies in the ticks made:
// the tail of the records before (made until it has gone out), the turn at
// a joint (the first two ticks), the steps a count caught up on in a ramp,
// and the last ticks that land on the steps. So the check makes the
// very ticks the walk makes there, and a record costs it its ramps and a
// few ticks however long it is: a chord of a circle of 1 km radius, entered
// and left at speed, costs as much as one of 1 mm.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gcode/Executor.h"
#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"
#include "platform/MessageLog.h"

namespace {

// The axes the tick check sums.
constexpr int CheckedAxes = 3;

// Ticks made into the cruise beyond each ramp, and at a record's ends: the
// turn at a joint takes the first two ticks; the landing on the steps its
// last ticks, settled against the tick before them, which must be made too
// (after a jump the maker has no measure of it).
constexpr int64_t CheckWindowTicks = TTickMaker::LandingTicks + 1;

// A stretch of a record's ticks, indexes First .. Last - 1.
struct TTickSpan
{
    int64_t First = 0;
    int64_t Last = 0;
};

// The stretches the check makes, in order and apart: from the start through
// the rise and a window beyond, and from a window before the descent to
// the end.
int TickSpans(const TSpeedProfile& profile, TTickSpan spans[2])
{
    const int64_t count = profile.Count;
    // Tick k ends k - Phase ticks after the record began.
    const double up = profile.Accel > 0.0 ? std::max(0.0, (profile.Peak - profile.Entry) / profile.Accel) : 0.0;
    const int64_t riseEnd = SaturateTo<int64_t>(std::ceil(up + profile.Phase));
    spans[0] = {0, std::min(count, riseEnd + CheckWindowTicks)};
    const int64_t descent = std::max<int64_t>(0, profile.BrakeTick - CheckWindowTicks);
    if (descent <= spans[0].Last) {
        spans[0].Last = count;
        return 1;
    }
    spans[1] = {descent, count};
    return 2;
}

// The steps of the records before that have not gone out with this
// record's ticks yet: the ticks made so far add up to those taken from the
// tail and the steps the maker has made.
bool TailPending(const TTickMaker& ticks, const int64_t sums[AxisCount])
{
    for (int axis = 0; axis < AxisCount; ++axis)
        if (ticks.CarryIn().Steps[static_cast<size_t>(axis)] + ticks.Position(axis) != sums[axis])
            return true;
    return false;
}

// Makes ticks up to index upTo and sums them (all six axes).
int64_t FillAndSum(TTickMaker& ticks, int64_t upTo, int64_t sums[AxisCount], std::vector<TStepTick>& chunk,
                   const TTicksMade& made)
{
    int64_t filled = 0;
    while (ticks.Index() < upTo) {
        const int64_t first = ticks.Index();
        const int64_t wanted = std::min<int64_t>(upTo - first, static_cast<int64_t>(chunk.size()));
        const int32_t count = ticks.Fill(chunk.data(), static_cast<int32_t>(wanted));
        if (count == 0)
            break;
        for (int32_t k = 0; k < count; ++k)
            for (int axis = 0; axis < AxisCount; ++axis)
                sums[axis] += chunk[static_cast<size_t>(k)].Steps[axis];
        if (made)
            made(first, std::span<const TStepTick>(chunk.data(), static_cast<size_t>(count)));
        filled += count;
    }
    return filled;
}

// The check walk's sink: checks every record that moves, spending the
// load's work budget on the ticks it makes.
class TCheckSink : public TWalkSink
{
public:
    explicit TCheckSink(int64_t& workLeft) : WorkLeft(workLeft) {}

    bool Record(uint32_t lineIndex, const TGCodeLine& record, const TMoveLimits&, TTickMaker& ticks, bool,
                TTickWalk&) override
    {
        CheckLoadCancel();
        const TRecordTickCheck check = CheckRecordTicks(ticks, Chunk);
        try {
            SpendLoadWork(WorkLeft, check.TicksMade, static_cast<int32_t>(lineIndex),
                          [] { return std::string("the tick check up to this line"); });
        } catch (const TLoadRefused& refusal) {
            Refusal = refusal.Reason;
            return false;
        }
        CheckTickSums(lineIndex, record, ticks.Count(), check.Sums);
        return true;
    }

    std::string Refusal;  // why the walk stopped; empty when it did not

private:
    int64_t& WorkLeft;
    std::vector<TStepTick> Chunk = std::vector<TStepTick>(TickChunkSize);
};

}  // namespace

TRecordTickCheck CheckRecordTicks(TTickMaker& ticks, std::vector<TStepTick>& chunk, const TTicksMade& made)
{
    if (chunk.empty())
        chunk.resize(TickChunkSize);
    int64_t sums[AxisCount] = {};
    TRecordTickCheck check;
    TTickSpan spans[2];
    const int count = TickSpans(ticks.GetProfile(), spans);
    for (int i = 0; i < count; ++i) {
        const TTickSpan& span = spans[i];
        // The tail of the records before goes out in full before anything is passed over.
        while (ticks.Index() < span.First && TailPending(ticks, sums))
            check.TicksMade +=
                FillAndSum(ticks, std::min(span.First, ticks.Index() + CheckWindowTicks), sums, chunk, made);
        if (ticks.Index() < span.First) {
            int64_t before[AxisCount];
            for (int axis = 0; axis < AxisCount; ++axis)
                before[axis] = ticks.Position(axis);
            ticks.Seek(span.First);
            for (int axis = 0; axis < AxisCount; ++axis)
                sums[axis] += ticks.Position(axis) - before[axis];
        }
        check.TicksMade += FillAndSum(ticks, span.Last, sums, chunk, made);
    }
    // Steps that flow across a joint go out with the neighbour's tick.
    const TTickCarry out = ticks.CarryOut();
    for (int axis = 0; axis < CheckedAxes; ++axis)
        check.Sums[axis] =
            sums[axis] + out.Steps[static_cast<size_t>(axis)] - ticks.CarryIn().Steps[static_cast<size_t>(axis)];
    return check;
}

bool CheckTickSums(uint32_t lineIndex, const TGCodeLine& record, int64_t tickCount, const int64_t sums[CheckedAxes])
{
    bool good = true;
    for (int axis = 0; axis < CheckedAxes; ++axis)
        good = good && sums[axis] == record.Steps[axis];
    if (good)
        return true;
    std::string text =
        "Error line=" + std::to_string(static_cast<uint64_t>(lineIndex) + 1) + " count=" + std::to_string(tickCount);
    for (int axis = 0; axis < CheckedAxes; ++axis)
        text += " " + std::to_string(record.Steps[axis]) + " " + std::to_string(sums[axis]) + "; ";
    AddLogMessage(text, lkError, false);
    return false;
}

bool TGCodeProgram::CheckTicks()
{
    // What parse and compile left of the load's budget (again for a check repeated on the same load).
    int64_t left = WorkLeft;
    TCheckSink sink(left);
    WalkProgram(*this, sink, -1, false);
    if (sink.Refusal.empty())
        return true;
    Unload(sink.Refusal.c_str());
    return false;
}
