// The run-time estimate: Load's last phase, after the plan.
//
// One walk over the planned program from StartLine counts what the runner
// will do:
//   - the ticks of every record that moves, at the speeds the plan chose
//     (ExitSpeed): the walk makes exactly these, and time runs on across
//     joints at speed as the walk's ticks do;
//   - the dwells, and the runner's wait before each dwell and each spindle
//     code (it lets the machine run dry first), with the packet that
//     carries a spindle command;
//   - the spindle's speed changes as the runner makes them
//     (machine/run/RunnerSpindle.cpp). Without smooth start (the default)
//     the spindle changes speed at once: no ramp. With it, the speed moves
//     by the acceleration every 10 ms from the speed it has to the one
//     asked for (at most the maximum); a spindle reversed while it turns
//     ramps to rest first where the output of its direction is assigned;
//     M5, M2 and M30 ramp it to rest.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gcode/Executor.h"
#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"

namespace {

// The runner's lead: it waits this long after the machine ran dry before a
// dwell or an M-code takes effect (ms).
constexpr uint64_t CommandWaitMs = MaxMotionLeadUs / 1000;
// The spindle value that stands for the spindle's maximum rpm.
constexpr double SpindleValueRange = SpindleValueFullScale;
// The spindle ramps in steps of this many ms.
constexpr int32_t SpindleRampStepMs = 10;

// M2 and M30 stop the spindle, with a ramp, before the run ends.
bool IsProgramEndCode(int16_t m) { return m == 2 || m == 30; }

class TEstimateSink : public TWalkSink
{
public:
    TEstimateSink(int32_t ticksPerPacket, const TInterpreterSettings& settings)
        : TicksPerPacket(ticksPerPacket), Spindle(settings.Spindle)
    {
        if (Spindle.MaxSpeed > 0) {
            const double factor = SpindleValueRange / Spindle.MaxSpeed;
            LastSpindleSpeed = static_cast<int64_t>(GetInterpreterMachine().GetSpindleValue() / factor);
        }
        // No speed scale, no ramp.
        SpindleRamps = Spindle.UseAcceleration != 0 && Spindle.MaxSpeed > 0;
        ClockwiseOutput = settings.ClockwiseOutput;
        CounterClockwiseOutput = settings.CounterClockwiseOutput;
    }

    bool Record(uint32_t, const TGCodeLine& record, const TMoveLimits& limits, TTickMaker&, bool, TTickWalk&) override
    {
        CheckLoadCancel();
        if (record.G == 4 && record.P >= 1)
            ExtraMs += static_cast<uint64_t>(record.P) + CommandWaitMs;
        if (limits.Length <= 0.0) {
            if (record.G == GNone && IsSpindleCode(record.M)) {
                Ticks += static_cast<uint64_t>(TicksPerPacket);  // the packet that carries the command
                ExtraMs += CommandWaitMs;
            }
            if (record.G == GNone && (IsSpindleCode(record.M) || IsProgramEndCode(record.M)))
                SwitchSpindle(record);
            return true;
        }
        const double exit = static_cast<double>(record.ExitSpeed);
        const double duration = ProfileDuration(limits.Length, Entry, exit, limits.Speed, limits.Accel);
        Ticks += static_cast<uint64_t>(AdvanceTicks(duration, Phase, exit > 0.0));
        Entry = std::min(exit, limits.Speed);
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
    // The spindle's speed changes of a spindle code, M2 or M30, as the
    // runner makes them.
    void SwitchSpindle(const TGCodeLine& record)
    {
        const int16_t m = record.M;
        const int direction = m == 3 || m == 13 ? 1 : m == 4 || m == 14 ? -1 : 0;
        int64_t speed = direction == 0 ? 0 : std::llabs(static_cast<int64_t>(record.S));
        if (Spindle.MaxSpeed > 0)
            speed = std::min<int64_t>(speed, Spindle.MaxSpeed);
        // An acceleration of 0 (or less) is no ramp: the speed changes at once.
        const int32_t acceleration = Spindle.Acceleration;
        if (SpindleRamps && acceleration > 0) {
            // The runner sees a reversal in the output of the other direction.
            const bool reversing = direction != 0 && SpindleDirection == -direction &&
                (SpindleDirection > 0 ? ClockwiseOutput : CounterClockwiseOutput);
            if (reversing) {
                SpindleRamp += static_cast<uint64_t>(LastSpindleSpeed / acceleration);
                LastSpindleSpeed = 0;
            }
            SpindleRamp += static_cast<uint64_t>(std::llabs(speed - LastSpindleSpeed) / acceleration);
        }
        LastSpindleSpeed = speed;
        SpindleDirection = direction;
    }

    int32_t TicksPerPacket;
    const TSpindleSettings& Spindle;  // the program's settings
    uint64_t Ticks = 0;
    uint64_t ExtraMs = 0;
    uint64_t SpindleRamp = 0;  // units of 10 ms
    int64_t LastSpindleSpeed = 0;  // rpm
    bool SpindleRamps = false;  // smooth start on
    bool ClockwiseOutput = false;  // the direction outputs are assigned
    bool CounterClockwiseOutput = false;
    int SpindleDirection = 0;  // 1 clockwise, -1 counter-clockwise, 0 stopped (or not known)

    double Entry = 0.0;  // the path speed where the next record that moves begins
    double Phase = 0.0;  // the part of the current tick the records counted so far have used
};

}  // namespace

int32_t TGCodeProgram::EstimateTotalTime()
{
    TInterpreterMachine& machine = GetInterpreterMachine();
    TEstimateSink sink(std::max(1, machine.GetDeviceTicksPerPacket()), Settings());
    try {
        WalkProgram(*this, sink, -1, false, true);
    } catch (const TLoadCancelled&) {
        Unload(nullptr);
        return 0;
    }
    return sink.TotalMs(machine.GetDevicePacketPeriod());
}

int32_t TGCodeProgram::GetTotalTime() const { return TotalTimeMs; }
