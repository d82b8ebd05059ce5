// The run-time estimate of Load and the tick check.
//
// Load ends with a walk of the whole program from StartLine whose sink only
// counts: the ticks the controller will run (one packet period per full
// packet; a last unfinished packet is not counted), the dwells (P + 200 ms:
// the runner waits for the queued motion, 200 ms, before it dwells) and the
// spindle's speed changes (one packet and 200 ms for the command, plus the
// ramp in steps of 10 ms at the spindle's acceleration).
//
// Without the check the ticks are only counted, never made: a profile knows
// its tick count. With the check (the main window's reload) every record's
// ticks are made and the X, Y and Z counts summed; a line whose sums differ
// from its steps is logged as "Error line=...".

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"
#include "gcode/Executor.h"
#include "platform/MessageLog.h"

namespace {

// The runner's lead: it waits this long after the machine ran dry before a
// dwell or an M-code takes effect (ms).
constexpr uint32_t CommandWaitMs = 200;
// The spindle value that stands for the spindle's maximum rpm.
constexpr double SpindleValueRange = 50000.0;
// The spindle ramps in steps of this many ms.
constexpr int32_t SpindleRampStepMs = 10;

// The axes the tick check sums.
constexpr int CheckedAxes = 3;

bool IsSpindleCode(int16_t m) { return m == 3 || m == 4 || m == 5 || m == 13 || m == 14; }

// The estimate record; counts are 64-bit so that a long program (or one very
// long, slow move) cannot wrap them.
class TEstimateSink : public TWalkSink
{
public:
    TEstimateSink(bool check, int32_t ticksPerPacket) : Check(check), TicksPerPacket(ticksPerPacket)
    {
        if (SpindleSettings.MaxSpeed > 0) {
            const double factor = SpindleValueRange / SpindleSettings.MaxSpeed;
            LastSpindleSpeed = static_cast<int64_t>(GetInterpreterMachine().GetSpindleValue() / factor);
        }
    }

    // EstimateLineTime: one record of the walk.
    bool Record(uint32_t lineIndex, TGCodeLine& record, TTickMaker& ticks, bool lastLine,
                TGCodeProgram& program) override
    {
        Ticks += static_cast<uint64_t>(ticks.Count());
        if (record.G == 4 && record.P >= 1)
            ExtraMs += static_cast<uint64_t>(record.P) + CommandWaitMs;
        if (record.G == GNone && ticks.Count() == 0 && IsSpindleCode(record.M)) {
            Ticks += static_cast<uint64_t>(TicksPerPacket);  // the packet that carries the command
            ExtraMs += CommandWaitMs;
            const int64_t speed = record.M == 5 ? 0 : std::llabs(static_cast<int64_t>(record.S));
            // An acceleration of 0 (or less) is no ramp: the speed changes at once.
            const int32_t acceleration = SpindleSettings.Acceleration;
            if (acceleration > 0)
                SpindleRamp += static_cast<uint64_t>(std::llabs(speed - LastSpindleSpeed) / acceleration);
            LastSpindleSpeed = speed;
        }
        if (Check)
            CheckTicks(lineIndex, record, ticks);
        return true;
    }

    int32_t TotalMs(double packetPeriodMs) const
    {
        const double ms = static_cast<double>(ExtraMs) +
            packetPeriodMs * static_cast<double>(Ticks / static_cast<uint64_t>(TicksPerPacket)) +
            static_cast<double>(SpindleRampStepMs) * static_cast<double>(SpindleRamp);
        return SaturateToInt32(ms);
    }

private:
    // The ramps are made tick by tick, the cruise only at its first and last
    // tick: its positions are a straight line, and the ticks in between add
    // up to the distance the cursor jumps. So a check costs time in
    // proportion to the records, not to their ticks (G1 X1000000 F0 crawls
    // for a billion ticks).
    void CheckTicks(uint32_t lineIndex, const TGCodeLine& record, TTickMaker& ticks)
    {
        int64_t sums[CheckedAxes] = {};
        const TSpeedProfile& profile = ticks.GetProfile();
        const int64_t cruiseEnd = profile.UpTicks() + profile.CruiseTicks;
        FillAndSum(ticks, std::min(ticks.Count(), profile.UpTicks() + 1), sums);
        if (ticks.Index() < cruiseEnd - 1) {
            int64_t before[CheckedAxes];
            for (int axis = 0; axis < CheckedAxes; ++axis)
                before[axis] = ticks.Position(axis);
            ticks.Seek(cruiseEnd - 1);
            for (int axis = 0; axis < CheckedAxes; ++axis)
                sums[axis] += ticks.Position(axis) - before[axis];
        }
        FillAndSum(ticks, ticks.Count(), sums);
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

    bool Check;
    int32_t TicksPerPacket;
    uint64_t Ticks = 0;
    uint64_t ExtraMs = 0;
    uint64_t SpindleRamp = 0;  // units of 10 ms
    int64_t LastSpindleSpeed = 0;  // rpm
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

int32_t TGCodeProgram::EstimateTotalTime(bool check)
{
    TInterpreterMachine& machine = GetInterpreterMachine();
    TEstimateSink sink(check, std::max(1, machine.GetDeviceTicksPerPacket()));
    WalkProgram(*this, sink, -1, false);
    return sink.TotalMs(machine.GetDevicePacketPeriod());
}

int32_t TGCodeProgram::GetTotalTime() const { return TotalTimeMs; }
