// The run-time estimate: Load's last phase, after the plan.
//
// One walk over the planned program from StartLine counts what the runner
// (machine/run/RunnerLines.cpp, PacketSchedule.cpp, RunnerSpindle.cpp) does
// with it, as the board sees it: the board executes every packet it is sent
// in one packet period, and stands still only while the runner acts at rest.
//
//   - Packets. The run opens with one empty packet and closes with one. The
//     ticks of the moves between two actions at rest go out in full packets
//     (the ticks of every record that moves, at the speeds the plan chose:
//     time runs on across joints at speed as the walk's ticks do); before
//     each action the runner sends what is left as one partial packet and
//     then one empty packet, and waits until the board has executed them.
//     So a stretch of t ticks between actions costs ceil(t / ticks per
//     packet) + 1 packets, and so does the last stretch with the closing
//     packet. Actions at rest are a dwell and every M-code from M0 to M63
//     (M64 and M65 switch at once, without it).
//   - A dwell: P ms plus the run's lead, slept in steps of at most 100 ms
//     until that much has passed (a total above 100 ms thus runs to the next
//     whole 100 ms). The lead is the one a run started now keeps
//     (GetRunLeadUs).
//   - The spindle's speed changes, as the runner makes them. Without smooth
//     start (the default) the spindle changes speed at once: no time. With
//     it, the speed moves by the acceleration every 10 ms from the speed it
//     has to the one asked for (its magnitude, at most the maximum); a
//     spindle code for one direction while the output of the other is on
//     ramps to rest first; M5, M2 and M30 ramp it to rest. The speed and the
//     direction outputs at Load are where the first code starts from.
//
// M2 and M30 end the run: nothing after them is counted. A tool change,
// an M0/M1 pause and the operator's pauses take what the operator takes and
// are not counted. The time is ms = packets × the packet period (in whole
// µs, as the runner paces) + the time at rest; a program that does nothing
// is 0 ms.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gcode/Executor.h"
#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"

namespace {

// The spindle value that stands for the spindle's maximum rpm.
constexpr double SpindleValueRange = SpindleValueFullScale;
// The spindle ramps in steps of this many ms.
constexpr int64_t SpindleRampStepMs = 10;
// A dwell sleeps at most this long at a time.
constexpr int64_t DwellStepMs = 100;
constexpr int32_t DwellCode = 4;
constexpr int32_t HomeCode = 28;
// M0..M63 make the runner let the board run dry first; M64/M65 act at once.
constexpr int16_t LastWaitingMCode = 63;

// M2 and M30 stop the spindle, with a ramp, and end the run.
bool IsProgramEndCode(int16_t m) { return m == 2 || m == 30; }

// The figures the run is estimated for: the board's, and the lead a run keeps.
struct TRunFigures
{
    int64_t TicksPerPacket = 1;
    double PacketPeriodUs = 0.0;  // trunc(ms × 1000), as the runner paces
    int64_t LeadMs = 0;  // the lead, whole ms, as a dwell adds it
};

class TEstimateSink : public TWalkSink
{
public:
    TEstimateSink(const TRunFigures& figures, const TInterpreterSettings& settings, TInterpreterMachine& machine)
        : Figures(figures), Spindle(settings.Spindle)
    {
        if (Spindle.MaxSpeed > 0) {
            const double unit = SpindleValueRange / Spindle.MaxSpeed;
            SpindleRpm = static_cast<int64_t>(machine.GetSpindleValue() / unit);
        }
        SpindleRamps = Spindle.UseAcceleration != 0 && Spindle.Acceleration > 0 && Spindle.MaxSpeed > 0;
        ClockwiseOutput = settings.ClockwiseOutput;
        CounterClockwiseOutput = settings.CounterClockwiseOutput;
        const int direction = machine.GetSpindleDirection();
        ClockwiseOn = direction > 0 && ClockwiseOutput;
        CounterClockwiseOn = direction < 0 && CounterClockwiseOutput;
    }

    bool Record(uint32_t, const TGCodeLine& record, const TMoveLimits& limits, TTickMaker&, bool, TTickWalk&) override
    {
        CheckLoadCancel();
        if (Ended)
            return true;
        if (Packets == 0)
            Packets = 1;  // the run's opening packet
        if (limits.Length > 0.0) {
            const double exit = static_cast<double>(record.ExitSpeed);
            const double duration = ProfileDuration(limits.Length, Entry, exit, limits.Speed, limits.Accel);
            StretchTicks += static_cast<uint64_t>(AdvanceTicks(duration, Phase, exit > 0.0));
            Entry = std::min(exit, limits.Speed);
            return true;
        }
        if (record.G == DwellCode) {
            EndStretch();
            Dwell(record.P);
        } else if (record.G == HomeCode) {
            // moves nothing in a run
        } else if (record.M >= 0 && record.M <= LastWaitingMCode) {
            EndStretch();
            MCode(record);
        }
        return true;
    }

    int64_t TotalMs()
    {
        if (Packets == 0)
            return 0;  // nothing to run
        EndStretch();  // the last partial packet and the closing one
        const double ms = static_cast<double>(Packets) * Figures.PacketPeriodUs / 1000.0 + AtRestMs;
        return SaturateTo<int64_t>(ms);
    }

private:
    // The runner sends the stretch's partial packet and one empty packet
    // and waits until the board has executed them.
    void EndStretch()
    {
        const uint64_t perPacket = static_cast<uint64_t>(Figures.TicksPerPacket);
        Packets += (StretchTicks + perPacket - 1) / perPacket + 1;
        StretchTicks = 0;
    }

    void Dwell(int32_t p)
    {
        const int64_t total = std::max<int64_t>(p, 0) + Figures.LeadMs;
        if (total <= 0)
            return;
        const int64_t step = std::min(total, DwellStepMs);
        AtRestMs += static_cast<double>((total + step - 1) / step * step);
    }

    void MCode(const TGCodeLine& record)
    {
        const int16_t m = record.M;
        if (IsProgramEndCode(m)) {
            SpindleOff();
            Ended = true;
        } else if (m == 5) {
            SpindleOff();
        } else if (m == 3 || m == 13) {
            SpindleOn(true, record.S);
        } else if (m == 4 || m == 14) {
            SpindleOn(false, record.S);
        }
    }

    void SpindleOn(bool clockwise, int32_t rpm)
    {
        // Reversing: the spindle comes to rest before the direction outputs change.
        if (clockwise ? CounterClockwiseOn : ClockwiseOn)
            Ramp(0);
        ClockwiseOn = clockwise && ClockwiseOutput;
        CounterClockwiseOn = !clockwise && CounterClockwiseOutput;
        Ramp(rpm);
    }

    void SpindleOff()
    {
        Ramp(0);
        ClockwiseOn = false;
        CounterClockwiseOn = false;
    }

    void Ramp(int32_t rpm)
    {
        if (Spindle.MaxSpeed <= 0)
            return;  // no speed scale: the runner leaves the spindle alone
        const int64_t target = std::min<int64_t>(std::llabs(static_cast<int64_t>(rpm)), Spindle.MaxSpeed);
        if (SpindleRamps) {
            const int64_t steps = std::llabs(target - SpindleRpm) / Spindle.Acceleration;
            AtRestMs += static_cast<double>(steps * SpindleRampStepMs);
        }
        SpindleRpm = target;
    }

    TRunFigures Figures;
    const TSpindleSettings& Spindle;  // the program's settings
    uint64_t Packets = 0;  // packets the board executes, closed stretches only
    uint64_t StretchTicks = 0;  // ticks since the last action at rest
    double AtRestMs = 0.0;  // dwells and spindle ramps, the board standing still
    bool Ended = false;  // M2 or M30 has ended the run

    int64_t SpindleRpm = 0;
    bool SpindleRamps = false;  // smooth start on, with an acceleration and a speed scale
    bool ClockwiseOutput = false;  // the direction outputs are assigned
    bool CounterClockwiseOutput = false;
    bool ClockwiseOn = false;  // and on
    bool CounterClockwiseOn = false;

    double Entry = 0.0;  // the path speed where the next record that moves begins
    double Phase = 0.0;  // the part of the current tick the records counted so far have used
};

}  // namespace

int64_t TGCodeProgram::EstimateTotalTime()
{
    TInterpreterMachine& machine = GetInterpreterMachine();
    TRunFigures figures;
    figures.TicksPerPacket = std::max(1, machine.GetDeviceTicksPerPacket());
    const double periodMs = machine.GetDevicePacketPeriod();
    figures.PacketPeriodUs = std::isfinite(periodMs) && periodMs > 0.0 ? std::trunc(periodMs * 1000.0) : 0.0;
    figures.LeadMs = std::max<int32_t>(machine.GetRunLeadUs(), 0) / 1000;
    TEstimateSink sink(figures, Settings(), machine);
    try {
        WalkProgram(*this, sink, -1, false, true);
    } catch (const TLoadCancelled&) {
        Unload(nullptr);
        return 0;
    }
    return sink.TotalMs();
}

int64_t TGCodeProgram::GetTotalTime() const { return TotalTimeMs; }
