// Stops where two records cannot hand over their speed.
//
// Each record plans its own profile from its corner angles: where both sides
// of a joint flow (angles of 24 degrees or less), the record before ends at
// its cruise speed and the record after starts at its own. Those speeds need
// not meet: a short line that must brake to rest at a sharp corner but
// cannot shed the incoming speed within its length starts its braking at a
// lower speed; a short line that starts from rest ends its ramp below the
// speed its neighbour starts with; the dominant axis changes at a gentle
// corner and with it the speed limit. The machine would change speed in one
// tick by many times its acceleration.
//
// The per-line profiles and the corner rule stay as they are. Where the path
// speed (the length of a tick's step vector) of the last tick before a joint
// and of the first tick after it differ by more than one tick's
// acceleration plus a step of rounding (SpeedChangeAllowance), the joint
// becomes a stop: the record before brakes to rest, the record after ramps
// up from rest. Braking changes the record before; its own start may then no
// longer meet the record before it, so the check goes back along the
// records that flow into each other until a joint holds (or a record starts
// from rest). The last move of a program ends at rest.
//
// Only the first and the last tick of each record are made (the cursor
// jumps over the cruise), so the check costs time in proportion to the
// records, not to their ticks. Smooth motion lowers the speeds of runs
// planned by an earlier walk and new stops can cut a run, so the walk is
// repeated until one changes nothing.

#include <algorithm>
#include <cmath>
#include <vector>

#include "gcode/Executor.h"
#include "gcode/InterpreterInternal.h"

namespace {

// Walks after which a program still changing gets a stop at every joint of
// the walk that changed (smooth runs re-planned by the stops of the walk
// before converge in two or three).
constexpr int MaxJunctionWalks = 12;

double TickLength(const TStepTick& tick)
{
    double sum = 0.0;
    for (int axis = 0; axis < AxisCount; ++axis)
        sum += static_cast<double>(tick.Steps[axis]) * tick.Steps[axis];
    return std::sqrt(sum);
}

// One record that moves, with what its profile needs.
struct TMoveEnds
{
    TGCodeLine* Record = nullptr;
    std::array<int32_t, 6> Steps{};
    TDominantMotion Motion;
    double First = 0.0;  // path speed of the first tick
    double Last = 0.0;  // path speed of the last tick
    int Axes = 0;  // axes the record moves
};

class TJunctionSink : public TWalkSink
{
public:
    TJunctionSink(double allowance, double stepLimit, bool stopEverywhere)
        : Allowance(allowance), StepLimit(stepLimit), StopEverywhere(stopEverywhere)
    {}

    bool Record(uint32_t, TGCodeLine& record, TTickMaker& ticks, bool, TGCodeProgram&) override
    {
        if (ticks.Count() == 0)
            return true;  // a dwell, an M-code, a move of no steps: the compiler made the stops it needs
        TMoveEnds move;
        move.Record = &record;
        move.Steps = ticks.GetSteps();
        move.Motion = ticks.GetMotion();
        for (int32_t steps : move.Steps)
            move.Axes += steps != 0 ? 1 : 0;
        Measure(move);

        if (record.StartAngle > CornerFlowLimit) {
            Chain.clear();
        } else if (Chain.empty()) {
            // Nothing flows into it: the machine stands still here.
            if (move.First > Allowed(move, move))
                StartAtRest(move);
        } else if (StopEverywhere || std::fabs(Chain.back().Last - move.First) > Allowed(Chain.back(), move)) {
            MakeStop(move);
        }
        Chain.push_back(move);
        if (record.EndAngle > CornerFlowLimit)
            Chain.clear();
        return true;
    }

    // After the walk: the last move ends at rest.
    void Finish()
    {
        if (Chain.empty())
            return;
        TMoveEnds& last = Chain.back();
        if (last.Last <= Allowed(last, last))
            return;
        last.Record->EndAngle = CornerRest;
        ++Changes;
        GoBack(Chain.size() - 1);
        Chain.clear();
    }

    int Changes = 0;

private:
    // The change of speed allowed between the last tick of one record and
    // the first of the next: the acceleration and a step of rounding on
    // every axis either moves.
    double Allowed(const TMoveEnds& before, const TMoveEnds& after) const
    {
        return Allowance + std::sqrt(static_cast<double>(std::max({1, before.Axes, after.Axes})));
    }

    void Measure(TMoveEnds& move) const
    {
        const TGCodeLine& record = *move.Record;
        const TSpeedProfile profile =
            BuildSpeedProfile(record.StartAngle > CornerFlowLimit, record.EndAngle > CornerFlowLimit, move.Motion.Steps,
                              move.Motion.Accel, move.Motion.Speed, StepLimit);
        TTickMaker maker(move.Steps, move.Motion, profile);
        TStepTick tick;
        maker.Fill(&tick, 1);
        move.First = TickLength(tick);
        if (profile.Count > 1) {
            maker.Seek(profile.Count - 1);
            maker.Fill(&tick, 1);
        }
        move.Last = TickLength(tick);
    }

    void StartAtRest(TMoveEnds& move)
    {
        move.Record->StartAngle = CornerRest;
        move.Record->JointRest = 1;
        ++Changes;
        Measure(move);
    }

    // The joint between the chain's last record and move becomes a stop.
    void MakeStop(TMoveEnds& move)
    {
        Chain.back().Record->EndAngle = CornerRest;
        ++Changes;
        GoBack(Chain.size() - 1);
        Chain.clear();
        StartAtRest(move);
        --Changes;  // one joint, counted once
    }

    // Chain[index] now brakes to rest: re-plan it, and while its start no
    // longer meets the record flowing into it, make that joint a stop too.
    void GoBack(size_t index)
    {
        for (;;) {
            TMoveEnds& move = Chain[index];
            Measure(move);
            if (index == 0 || move.Record->StartAngle > CornerFlowLimit)
                return;
            TMoveEnds& before = Chain[index - 1];
            if (std::fabs(before.Last - move.First) <= Allowed(before, move))
                return;
            move.Record->StartAngle = CornerRest;
            move.Record->JointRest = 1;
            before.Record->EndAngle = CornerRest;
            ++Changes;
            Measure(move);
            --index;
        }
    }

    double Allowance;
    double StepLimit;
    bool StopEverywhere;
    std::vector<TMoveEnds> Chain;  // records since the last stop, each flowing into the next
};

}  // namespace

double SpeedChangeAllowance(const TGCodeProgram& program)
{
    // The dominant axis gains floor(k x e) - floor((k - 1) x e) steps from
    // one tick to the next: ceil(e) at most.
    double accel = 0.0;
    for (int axis = 0; axis < AxisCount; ++axis)
        accel = std::max(accel, std::ceil(program.Exec().AxisAccel[axis]));
    return accel;
}

void PlanJunctionStops(TGCodeProgram& program)
{
    for (int walk = 0; walk <= MaxJunctionWalks; ++walk) {
        // The allowance needs the walk's acceleration table: the first walk
        // computes it.
        ComputeAxisFactors(program);
        TJunctionSink sink(SpeedChangeAllowance(program), GetTickStepLimit(), walk == MaxJunctionWalks);
        WalkProgram(program, sink, -1, false);
        sink.Finish();
        if (sink.Changes == 0)
            return;
        // Without smooth motion a record's profile depends on its own angles
        // alone, and the walk has already gone back over every joint it changed.
        if (GeneralSettings.SmoothMotion == 0)
            return;
    }
}
