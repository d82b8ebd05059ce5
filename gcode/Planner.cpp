// The plan pass: the speed at every joint of the program, and its run time.
//
// Load parses, compiles and then plans: one walk over the records in the
// order the machine runs them (sub-programs of arcs, cycles and chained lines
// included) gives every record its steps and what they allow along the path
// (length, top speed, acceleration). Each joint gets the highest speed that
//   - the corner rule allows: a corner above 24 degrees, a dwell, an M-code
//     the runner waits for, a probing or homing move, both ends of the first
//     move after a change of the work offset or the tool length (it turns by
//     angles the compiled corners do not know), the start and the end of the
//     program are stops; elsewhere the joint may run as fast as both of
//     its records may;
//   - the records around it can reach within their accelerations: going
//     backwards, v_j² <= v_(j+1)² + 2·a·L (the machine can still stop in
//     time), going forwards, v_(j+1)² <= v_j² + 2·a·L (it can get up to speed).
// The backward pass runs over a window of the records not planned yet,
// assuming a stop after the last of them; the front record's exit speed is
// final once the joint after it is no longer held down by that assumed stop
// (its speed is the most its corner allows), or when the window is full (the
// stop-at-the-end speed is always safe). So a program of any length plans in
// bounded memory, and the run plans nothing: it reads each record's exit
// speed (ExitSpeed) and makes the ticks from it (SpeedProfile.h).
//
// The same walk counts the run time: the ticks of every planned record (the
// walk makes exactly these), the dwells and the spindle's speed changes as
// the runner makes them (machine/run/CNCSendSpindle.cpp). Without smooth start
// (the default) the spindle changes speed at once: no ramp. With it, the
// speed moves by the acceleration every 10 ms from the speed it has to the
// one asked for (at most the maximum); a spindle reversed while it turns
// ramps to rest first where the output of its direction is assigned; M5, M2
// and M30 ramp it to rest. With the check flag a second walk makes every
// record's ticks and logs those that do not add up to the record's steps.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>

#include "gcode/Executor.h"
#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"

namespace {

// Records the plan keeps open at most; beyond, the front record is planned
// with the stop assumed after the last one.
constexpr size_t MaxPlanWindow = 4096;

// The runner's lead: it waits this long after the machine ran dry before a
// dwell or an M-code takes effect (ms).
constexpr uint64_t CommandWaitMs = 200;
// The spindle value that stands for the spindle's maximum rpm.
constexpr double SpindleValueRange = 50000.0;
// The spindle ramps in steps of this many ms.
constexpr int32_t SpindleRampStepMs = 10;

bool IsSpindleCode(int16_t m) { return m == 3 || m == 4 || m == 5 || m == 13 || m == 14; }
// M2 and M30 stop the spindle, with a ramp, before the run ends.
bool IsProgramEndCode(int16_t m) { return m == 2 || m == 30; }

// Moves the machine must stop before and after.
bool IsStoppingMove(const TGCodeLine& record) { return IsProbingCode(record.G) || IsHomingCode(record.G); }

// A speed as the record stores it, never above the speed it was planned at.
double StoredSpeed(double speed)
{
    float stored = static_cast<float>(speed);
    if (static_cast<double>(stored) > speed)
        stored = std::nextafter(stored, 0.0F);
    return static_cast<double>(std::max(stored, 0.0F));
}

// One record that moves and is not planned yet.
struct TPlanMove
{
    TGCodeLine* Record = nullptr;
    TMoveLimits Limits;
    double Cap = 0.0;  // the most its joint with the record before allows
    double EntryMax = 0.0;  // its entry speed from which it can stop by the window's end
};

class TPlanSink : public TWalkSink
{
public:
    TPlanSink(int32_t ticksPerPacket, const TInterpreterSettings& settings)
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

    bool Record(uint32_t, TGCodeLine& record, const TMoveLimits& limits, TTickMaker&, bool,
                TGCodeProgram& program) override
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
            // The runner lets the machine run dry before a dwell or an M-code.
            if (record.G == 4 || record.M != -1 || IsStoppingMove(record))
                StopPending = true;
            return true;
        }
        Push(record, limits, program.Exec().FrameChanged);
        return true;
    }

    // After the walk: the last move ends at rest.
    void Finish()
    {
        while (!Window.empty())
            PlanFront(true);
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

    void Push(TGCodeLine& record, const TMoveLimits& limits, bool frameChanged)
    {
        TPlanMove move;
        move.Record = &record;
        move.Limits = limits;
        const bool stop = !HasPrevious || StopPending || frameChanged || PreviousShifted ||
            PreviousEndAngle > CornerFlowLimit || record.StartAngle > CornerFlowLimit || PreviousStopping ||
            IsStoppingMove(record);
        move.Cap = stop ? 0.0 : std::min(PreviousSpeed, limits.Speed);
        move.EntryMax = std::min(move.Cap, std::sqrt(2.0 * limits.Accel * limits.Length));
        HasPrevious = true;
        StopPending = false;
        PreviousEndAngle = record.EndAngle;
        PreviousSpeed = limits.Speed;
        PreviousStopping = IsStoppingMove(record);
        PreviousShifted = frameChanged;
        Window.push_back(move);

        // Backward pass: the records before may now enter faster. It stops
        // where an entry speed does not change (nothing before it can change).
        for (size_t j = Window.size() - 1; j-- > 0;) {
            TPlanMove& m = Window[j];
            const double exit = Window[j + 1].EntryMax;
            const double entry = std::min(m.Cap, std::sqrt(exit * exit + 2.0 * m.Limits.Accel * m.Limits.Length));
            if (entry == m.EntryMax)
                break;
            m.EntryMax = entry;
        }
        // Forward pass over the records whose exit is final.
        while (Window.size() >= 2 && (Window[1].EntryMax >= Window[1].Cap || Window.size() > MaxPlanWindow))
            PlanFront(false);
    }

    // The front record's exit speed, its ticks, and the next record's entry.
    void PlanFront(bool last)
    {
        TPlanMove& move = Window.front();
        double exit = 0.0;
        if (!last || Window.size() >= 2) {
            const double reach = std::sqrt(Entry * Entry + 2.0 * move.Limits.Accel * move.Limits.Length);
            exit = StoredSpeed(std::min(Window[1].EntryMax, reach));
        }
        move.Record->ExitSpeed = static_cast<float>(exit);
        // Time runs on across joints at speed, as the walk makes the ticks.
        const double duration = ProfileDuration(move.Limits.Length, Entry, exit, move.Limits.Speed, move.Limits.Accel);
        Ticks += static_cast<uint64_t>(AdvanceTicks(duration, Phase, exit > 0.0));
        Entry = std::min(exit, move.Limits.Speed);
        Window.pop_front();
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

    std::deque<TPlanMove> Window;
    double Entry = 0.0;  // entry speed of the window's front record
    double Phase = 0.0;  // the part of the current tick the planned records have used
    bool HasPrevious = false;
    bool StopPending = false;
    bool PreviousStopping = false;
    bool PreviousShifted = false;  // the record pushed last moved to a shifted frame
    uint8_t PreviousEndAngle = CornerRest;
    double PreviousSpeed = 0.0;  // the top speed of the record pushed last
};

}  // namespace

int32_t TGCodeProgram::EstimateTotalTime(bool check)
{
    TInterpreterMachine& machine = GetInterpreterMachine();
    TPlanSink sink(std::max(1, machine.GetDeviceTicksPerPacket()), Settings());
    try {
        WalkProgram(*this, sink, -1, false, true);
        sink.Finish();
        if (check && !CheckTicks())
            return 0;
    } catch (const TLoadCancelled&) {
        // Half-planned records must not run.
        Unload(nullptr);
        return 0;
    }
    return sink.TotalMs(machine.GetDevicePacketPeriod());
}
