// The tick check of Load (the run-time estimate is counted by the plan pass,
// Planner.cpp).
//
// With the check (the main window's reload) every record's ticks are made
// and the X, Y and Z counts summed, with the steps it hands to or takes from
// its neighbours' ticks at joints where the motion flows on; a line whose
// sums differ from its steps is logged as "Error line=...".

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"
#include "gcode/Executor.h"
#include "platform/MessageLog.h"

namespace {

// The axes the tick check sums.
constexpr int CheckedAxes = 3;

// The check walk's sink: makes every record's ticks and sums X, Y and Z.
class TCheckSink : public TWalkSink
{
public:
    bool Record(uint32_t lineIndex, TGCodeLine& record, const TMoveLimits&, TTickMaker& ticks, bool,
                TGCodeProgram&) override
    {
        CheckLoadCancel();
        CheckTicks(lineIndex, record, ticks);
        return true;
    }

private:
    // The first and the last chunk of ticks are made and summed; the ticks
    // between them add up to the distance the maker jumps over them. So a
    // check costs time in proportion to the records, not to their ticks
    // (G1 X1000000 F0 crawls for a billion ticks).
    void CheckTicks(uint32_t lineIndex, const TGCodeLine& record, TTickMaker& ticks)
    {
        int64_t sums[CheckedAxes] = {};
        const int64_t chunk = static_cast<int64_t>(Chunk.size());
        FillAndSum(ticks, std::min(ticks.Count(), chunk), sums);
        if (ticks.Index() < ticks.Count() - chunk) {
            int64_t before[CheckedAxes];
            for (int axis = 0; axis < CheckedAxes; ++axis)
                before[axis] = ticks.Position(axis);
            ticks.Seek(ticks.Count() - chunk);
            for (int axis = 0; axis < CheckedAxes; ++axis)
                sums[axis] += ticks.Position(axis) - before[axis];
        }
        FillAndSum(ticks, ticks.Count(), sums);
        // Steps that flow across a joint go out with the neighbour's tick.
        const TTickCarry out = ticks.CarryOut();
        for (int axis = 0; axis < CheckedAxes; ++axis)
            sums[axis] += out.Steps[axis] - ticks.CarryIn().Steps[axis];
        CheckTickSums(lineIndex, record, ticks.Count(), sums);
    }

    void FillAndSum(TTickMaker& ticks, int64_t upTo, int64_t sums[CheckedAxes])
    {
        while (ticks.Index() < upTo) {
            const int64_t wanted = std::min<int64_t>(upTo - ticks.Index(), static_cast<int64_t>(Chunk.size()));
            const int32_t filled = ticks.Fill(Chunk.data(), static_cast<int32_t>(wanted));
            if (filled == 0)
                return;
            for (int32_t k = 0; k < filled; ++k)
                for (int axis = 0; axis < CheckedAxes; ++axis)
                    sums[axis] += Chunk[static_cast<size_t>(k)].Steps[axis];
        }
    }

    std::vector<TStepTick> Chunk = std::vector<TStepTick>(TickChunkSize);
};

}  // namespace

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

void CheckProgramTicks(TGCodeProgram& program)
{
    TCheckSink sink;
    WalkProgram(program, sink, -1, false);
}

int32_t TGCodeProgram::GetTotalTime() const { return TotalTimeMs; }
