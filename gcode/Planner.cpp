// The plan: the speed at every joint of the program.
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
// The plan writes each record's ExitSpeed and nothing else; the run time
// is the estimate's (TimeEstimate.cpp), which reads the planned speeds.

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
    explicit TPlanSink(TGCodeProgram& program) : Program(program) {}

    bool Record(uint32_t, const TGCodeLine& record, const TMoveLimits& limits, TTickMaker&, bool,
                TTickWalk& walk) override
    {
        CheckLoadCancel();
        if (limits.Length <= 0.0) {
            // The runner lets the machine run dry before a dwell or an M-code.
            if (record.G == 4 || record.M != -1 || IsStoppingMove(record))
                StopPending = true;
            return true;
        }
        // The plan is Load's: the program's own record gets its exit speed.
        const TExecutorState& exec = walk.State();
        Push(OwnRecord(exec), limits, exec.FrameChanged);
        return true;
    }

    // After the walk: the last move ends at rest.
    void Finish()
    {
        while (!Window.empty())
            PlanFront(true);
    }

private:
    // The program's own record the walk stands on: the walk reads the
    // program, the plan writes it, so the record is found again through the
    // writable program by the walk's path. Consecutive records of one
    // expansion share the path: it is followed once for them.
    TGCodeLine& OwnRecord(const TExecutorState& exec)
    {
        if (exec.Sub != WalkedOwner) {
            WalkedOwner = exec.Sub;
            Owner = &Program;
            for (const int32_t index : exec.SubPath)
                Owner = Owner->SubProgramAt(index);
        }
        return Owner->LineRecords[static_cast<size_t>(exec.RecordIndex)];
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

    // The front record's exit speed and the next record's entry.
    void PlanFront(bool last)
    {
        TPlanMove& move = Window.front();
        double exit = 0.0;
        if (!last || Window.size() >= 2) {
            const double reach = std::sqrt(Entry * Entry + 2.0 * move.Limits.Accel * move.Limits.Length);
            exit = StoredSpeed(std::min(Window[1].EntryMax, reach));
        }
        move.Record->ExitSpeed = static_cast<float>(exit);
        Entry = std::min(exit, move.Limits.Speed);
        Window.pop_front();
    }

    TGCodeProgram& Program;  // the program planned (top level)
    const TGCodeProgram* WalkedOwner = nullptr;  // the walk's program of the record planned last (null: the top level)
    TGCodeProgram* Owner = &Program;  // the same, writable
    std::deque<TPlanMove> Window;
    double Entry = 0.0;  // entry speed of the window's front record
    bool HasPrevious = false;
    bool StopPending = false;
    bool PreviousStopping = false;
    bool PreviousShifted = false;  // the record pushed last moved to a shifted frame
    uint8_t PreviousEndAngle = CornerRest;
    double PreviousSpeed = 0.0;  // the top speed of the record pushed last
};

}  // namespace

bool TGCodeProgram::PlanSpeeds()
{
    // A start line the program does not have is the beginning.
    if (StartLine < 1 || StartLine >= LineCount())
        StartLine = 0;
    TPlanSink sink(*this);
    TTickWalk walk(*this);
    try {
        WalkProgram(*this, sink, walk, -1, false, true);
        sink.Finish();
    } catch (const TLoadCancelled&) {
        // Half-planned records must not run.
        Unload(nullptr);
        return false;
    }
    // Later walks start with the feed memories the whole program leaves.
    Modal.RapidSpeed = walk.RapidSpeed();
    Modal.FeedSpeed = walk.FeedSpeed();
    return true;
}
