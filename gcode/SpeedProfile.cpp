// Speed profile and ticks of one line record; see SpeedProfile.h for the
// shape of the profile and its units.

#include "gcode/SpeedProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"

namespace {

// floor() of a value known not to be negative: the conversion's truncation
// is the floor there, without a library call per tick.
int64_t FloorPositive(double value) { return static_cast<int64_t>(value); }

// ceil() of a value known not to be negative.
int64_t CeilPositive(float value)
{
    const int64_t whole = static_cast<int64_t>(value);
    return static_cast<float>(whole) < value ? whole + 1 : whole;
}

// floor(k × e) as a whole step count: the speed of the k-th ramp tick.
int64_t RampSpeed(int64_t k, double accel) { return FloorPositive(static_cast<double>(k) * accel); }

// Σ floor(k × e), k = 1..ticks: the steps of a ramp.
int64_t RampSteps(int64_t ticks, double accel)
{
    int64_t sum = 0;
    for (int64_t k = 1; k <= ticks; ++k)
        sum += RampSpeed(k, accel);
    return sum;
}

// The largest k >= 1 whose ramp Σ floor(j × e), j = 1..k, stays below the
// budget, with that sum; (0, 0) when floor(e) alone reaches the budget.
struct TRampFit
{
    int64_t Ticks = 0;
    int64_t Steps = 0;
};
TRampFit FitRamp(int64_t budget, double accel)
{
    TRampFit fit;
    if (RampSpeed(1, accel) >= budget)
        return fit;
    // The sum grows by at least one step every 1/e ticks, so this ends.
    for (int64_t k = 1;; ++k) {
        const int64_t sum = fit.Steps + RampSpeed(k, accel);
        if (sum >= budget)
            return fit;
        fit.Ticks = k;
        fit.Steps = sum;
    }
}

// The profile of a line too short to reach its speed: a triangle.
void PlanTriangle(TSpeedProfile& profile, bool accelerate, bool brake)
{
    const int64_t c = profile.Steps;
    const double e = profile.Accel;
    int64_t upBudget = 0;
    int64_t downBudget = 0;
    if (accelerate && brake) {
        upBudget = c / 2;
        downBudget = c / 2;
    } else if (accelerate) {
        upBudget = c;
    } else {
        downBudget = c;
    }
    const TRampFit up = FitRamp(upBudget, e);
    const TRampFit down = FitRamp(downBudget, e);
    const int64_t rem = c - up.Steps - down.Steps;

    int64_t upExtra = 0;
    int64_t downExtra = 0;
    if (accelerate && brake) {
        if (up.Ticks == 0) {
            upExtra = rem;
        } else if (static_cast<double>(rem) > static_cast<double>(up.Ticks) * e) {
            upExtra = rem / 2;
            downExtra = rem - upExtra;
        } else if (static_cast<double>(rem) > e) {
            upExtra = static_cast<int64_t>(e);
            downExtra = rem - upExtra;
        } else {
            upExtra = rem;
        }
    } else if (accelerate) {
        upExtra = rem;
    } else {
        downExtra = rem;
    }

    if (up.Steps == 0 && down.Steps == 0 && rem >= 2) {
        // Ramps too slow to move a step (a line of two or three steps at a
        // small acceleration): the ramp ticks move nothing and all steps are
        // left over. One extra tick of two or three steps would jump from
        // rest and back; one step per tick between the empty ramps does not.
        profile.UpRampTicks = up.Ticks;
        profile.UpRule = TRampExtraRule::UpReach;
        profile.CruiseTicks = rem;
        profile.CruiseSpeed = 1.0;
        profile.CruiseEnd = rem;
        profile.DownRampTicks = down.Ticks;
        profile.DownRule = TRampExtraRule::DownAfter;
        profile.Count = up.Ticks + rem + down.Ticks;
        profile.BrakeTick = up.Ticks + rem;
        return;
    }

    profile.UpRampTicks = up.Ticks;
    profile.UpExtra = upExtra;
    profile.UpRule = TRampExtraRule::UpReach;
    profile.UpEnd = up.Steps + upExtra;
    profile.DownRampTicks = down.Ticks;
    profile.DownExtra = downExtra;
    profile.DownRule = TRampExtraRule::DownAfter;
    profile.Count = profile.UpTicks() + profile.DownTicks();
    profile.BrakeTick = profile.UpTicks();
}

// The profile of a line that reaches its speed f: M steps are left for the
// cruise after the ramps.
void PlanCruise(TSpeedProfile& profile, bool accelerate, bool brake, int64_t rampTicks, int64_t rampSteps,
                int64_t cruiseSteps, double stepLimit)
{
    const double f = profile.Speed;
    const double m = static_cast<double>(cruiseSteps);
    const int64_t q = FloorPositive(m / f);
    // An integer below f; rounding of q × f may leave it just below 0.
    const int64_t r = std::max<int64_t>(0, static_cast<int64_t>(std::floor(m - static_cast<double>(q) * f)));

    if (!accelerate && !brake) {
        // Constant speed: the left-over steps are spread over the ticks, or
        // get one more tick when they are more than half a tick's worth (or
        // when spreading them would put a tick beyond the board's limit:
        // f + r/q can reach 1.5 f).
        const bool spread = q > 0 && r > 0 &&
            (f / (static_cast<double>(r) / static_cast<double>(q)) < 2.0 ||
             std::ceil(m / static_cast<double>(q)) > stepLimit);
        const int64_t n = q + ((spread || (q == 0 && r > 0)) ? 1 : 0);
        // f + r/n, or f - (f - r)/n when spread: the steps over the ticks,
        // taken exactly, so that the fraction of a step q x f leaves over is
        // spread as well instead of landing in the last tick.
        profile.CruiseTicks = n;
        profile.CruiseSpeed = n > 0 ? m / static_cast<double>(n) : f;
        profile.CruiseEnd = profile.Steps;
        profile.Count = n;
        profile.BrakeTick = n;  // no braking part
        return;
    }

    if (accelerate) {
        profile.UpRampTicks = rampTicks;
        profile.UpExtra = r;
        profile.UpEnd = rampSteps + r;
    }
    profile.UpRule = TRampExtraRule::UpExceed;
    profile.CruiseTicks = q;
    if (brake) {
        profile.DownRampTicks = rampTicks;
        profile.DownExtra = accelerate ? 0 : r;
    }
    // The cruise covers exactly the steps the ramps leave: its speed is that
    // distance over its ticks (f up to the fraction of a step that q x f
    // leaves over), so the last tick does not collect the fractions of every
    // cruise tick as a jump of one or two steps at the end of a braking ramp.
    const int64_t cruiseDistance = profile.Steps - profile.UpEnd - (brake ? rampSteps + profile.DownExtra : 0);
    profile.CruiseSpeed = q > 0 ? static_cast<double>(cruiseDistance) / static_cast<double>(q) : f;
    profile.CruiseEnd = profile.UpEnd + cruiseDistance;
    profile.DownRule = TRampExtraRule::DownBefore;
    profile.Count = profile.UpTicks() + q + profile.DownTicks();
    profile.BrakeTick = profile.UpTicks() + q;
}

// The most steps any tick of the profile's parts carries (the last tick,
// which lands on the step count, is looked at separately).
double LargestPartTick(const TSpeedProfile& profile)
{
    double most = 0.0;
    most = std::max(most, static_cast<double>(RampSpeed(profile.UpRampTicks, profile.Accel)));
    most = std::max(most, static_cast<double>(RampSpeed(profile.DownRampTicks, profile.Accel)));
    most = std::max(most, static_cast<double>(profile.UpExtra));
    most = std::max(most, static_cast<double>(profile.DownExtra));
    if (profile.CruiseTicks > 0)
        most = std::max(most, std::ceil(profile.CruiseSpeed));
    return most;
}

// One step per tick from the first tick to the last: from rest and to rest
// within a step of rounding, and within every board's limit.
TSpeedProfile CrawlProfile(const TSpeedProfile& planned)
{
    TSpeedProfile profile;
    profile.Steps = planned.Steps;
    profile.Accel = planned.Accel;
    profile.Speed = planned.Speed;
    profile.CruiseTicks = planned.Steps;
    profile.CruiseSpeed = 1.0;
    profile.CruiseEnd = planned.Steps;
    profile.Count = planned.Steps;
    profile.BrakeTick = planned.Steps;
    return profile;
}

}  // namespace

double FloorPlannerValue(double value) { return std::floor(value * PlannerResolution) / PlannerResolution; }

double ClampPlannerValue(double value, double maxStepsPerTick)
{
    if (value > maxStepsPerTick)
        value = maxStepsPerTick;
    if (value <= MinStepsPerTick)
        value = MinStepsPerTick;
    return value;
}

TSpeedProfile BuildSpeedProfile(bool accelerate, bool brake, int64_t steps, double accel, double speed,
                                double stepLimit)
{
    TSpeedProfile profile;
    profile.Steps = steps;
    profile.Accel = accel;
    profile.Speed = speed;
    if (steps <= 0)
        return profile;

    // L: the ticks of a full ramp from rest to the speed; u: its steps.
    const int64_t rampTicks = (accel < speed && accel > 0.0 && speed >= 1.0) ? static_cast<int64_t>(speed / accel) : 0;
    const bool anyRamp = accelerate || brake;
    const int64_t rampSteps = (anyRamp && rampTicks > 0) ? RampSteps(rampTicks, accel) : 0;
    const int64_t cruiseSteps = steps - rampSteps * ((accelerate && brake) ? 2 : 1);

    if (cruiseSteps < 0)
        PlanTriangle(profile, accelerate, brake);
    else
        PlanCruise(profile, accelerate, brake, rampTicks, rampSteps, cruiseSteps, stepLimit);

    // The last tick carries at most one step more than the fastest tick (a
    // cruise's fraction of a step lands there); only a speed within a step
    // of the board's limit can take it beyond.
    if (profile.Count >= 2 && std::ceil(std::max(speed, profile.CruiseSpeed)) + 1.0 > stepLimit) {
        TProfileCursor cursor(profile);
        const int64_t beforeLast = cursor.Seek(profile.Count - 1);
        const int64_t last = steps - beforeLast;
        if (static_cast<double>(last) > stepLimit) {
            profile.SplitPosition = beforeLast + (last + 1) / 2;
            if (profile.BrakeTick == profile.Count)
                ++profile.BrakeTick;
            ++profile.Count;
            if (static_cast<double>(last - (last + 1) / 2) > stepLimit ||
                static_cast<double>((last + 1) / 2) > stepLimit)
                return CrawlProfile(profile);
        }
    }
    // No tick may carry more than the board takes (nor more than a tick's
    // int16 count holds). The parts above keep within it; should a profile
    // ever not, the move crawls at one step per tick rather than overrun.
    if (LargestPartTick(profile) > stepLimit)
        return CrawlProfile(profile);
    return profile;
}

// ---- TProfileCursor ------------------------------------------------------------

TProfileCursor::TProfileCursor(const TSpeedProfile& profile) : Profile(profile) { EnterPart(TPart::Up); }

void TProfileCursor::EnterPart(TPart part)
{
    // Skip parts without ticks.
    if (part == TPart::Up && Profile.UpTicks() == 0)
        part = TPart::Cruise;
    if (part == TPart::Cruise && Profile.CruiseTicks == 0)
        part = TPart::Down;
    Part = part;
    PartTicks = 0;
    if (part == TPart::Up) {
        RampIndex = 1;
        ExtraPending = Profile.UpExtra != 0;
        ExtraNext = false;
    } else if (part == TPart::Down) {
        RampIndex = Profile.DownRampTicks;
        ExtraPending = Profile.DownExtra != 0;
        ExtraNext = ExtraPending && Profile.DownRule == TRampExtraRule::DownAfter &&
            static_cast<double>(Profile.DownExtra) >= static_cast<double>(Profile.DownRampTicks + 1) * Profile.Accel;
    }
}

int64_t TProfileCursor::UpSpeed()
{
    const double e = Profile.Accel;
    if (ExtraPending) {
        const int64_t extra = Profile.UpExtra;
        bool now = false;
        if (RampIndex > Profile.UpRampTicks) {
            now = true;  // passed by every ramp tick: the last slot
        } else if (PartTicks == 0 &&
                   (Profile.UpRule == TRampExtraRule::UpReach ? static_cast<double>(extra) <= e
                                                              : static_cast<double>(extra) < e)) {
            now = true;  // small enough to start the ramp; the ramp then starts again at e
        } else {
            const int64_t before = RampIndex == 1 ? 0 : RampSpeed(RampIndex - 1, e);
            const int64_t next = RampSpeed(RampIndex, e);
            now = before <= extra && (Profile.UpRule == TRampExtraRule::UpReach ? next >= extra : next > extra);
        }
        if (now) {
            ExtraPending = false;
            return extra;
        }
    }
    return RampSpeed(RampIndex++, e);
}

int64_t TProfileCursor::DownSpeed()
{
    const double e = Profile.Accel;
    if (ExtraPending) {
        const int64_t extra = Profile.DownExtra;
        bool now = false;
        if (RampIndex < 1)
            now = true;
        else if (Profile.DownRule == TRampExtraRule::DownBefore)
            now = static_cast<double>(RampIndex) * e <= static_cast<double>(extra);
        else
            now = ExtraNext;
        if (now) {
            ExtraPending = false;
            return extra;
        }
    }
    const int64_t speed = RampSpeed(RampIndex, e);
    if (ExtraPending && Profile.DownRule == TRampExtraRule::DownAfter &&
        static_cast<double>(RampIndex) * e <= static_cast<double>(Profile.DownExtra))
        ExtraNext = true;
    --RampIndex;
    return speed;
}

int64_t TProfileCursor::RawNext()
{
    switch (Part) {
    case TPart::Up:
        Position += UpSpeed();
        if (++PartTicks == Profile.UpTicks())
            EnterPart(TPart::Cruise);
        break;
    case TPart::Cruise:
        ++CruiseIndex;
        Position =
            FloorPositive(static_cast<double>(CruiseIndex) * Profile.CruiseSpeed + static_cast<double>(Profile.UpEnd));
        if (CruiseIndex == Profile.CruiseTicks) {
            if (Profile.CruiseEnd >= 0)
                Position = Profile.CruiseEnd;
            EnterPart(TPart::Down);
        }
        break;
    case TPart::Down:
        Position += DownSpeed();
        ++PartTicks;
        break;
    }
    return Position;
}

int64_t TProfileCursor::Next()
{
    // The last tick lands exactly on the step count.
    if (Tick >= Profile.Count - 1) {
        Tick = Profile.Count;
        Current = Profile.Steps;
    } else if (Profile.SplitPosition >= 0 && Tick == Profile.Count - 2) {
        ++Tick;
        Current = Profile.SplitPosition;
    } else {
        // The parts add up to the step count by construction, so no earlier
        // position can pass it; the clamp only guarantees that a tick never
        // runs beyond the target.
        Current = std::min(RawNext(), Profile.Steps);
        ++Tick;
    }
    return Current;
}

int64_t TProfileCursor::Seek(int64_t index)
{
    index = std::min(index, Profile.Count);
    if (index <= 0)
        return 0;
    int64_t position = Current;
    while (Tick < index) {
        if (Part == TPart::Cruise) {
            // Cruise positions depend on the tick alone: jump to the tick
            // before the wanted one and let Next make it.
            const int64_t jump = std::min(index - Tick, Profile.CruiseTicks - CruiseIndex) - 1;
            CruiseIndex += jump;
            Tick += jump;
        }
        position = Next();
    }
    return position;
}

// ---- ticks of a record ---------------------------------------------------------

TDominantMotion FindDominantMotion(const std::array<int32_t, 6>& steps, const std::array<double, 6>& accelTable,
                                   const std::array<double, 6>& speedTable)
{
    TDominantMotion motion;
    for (int axis = 0; axis < 6; ++axis) {
        const int64_t s = std::llabs(static_cast<int64_t>(steps[axis]));
        if (s > motion.Steps) {
            motion.Steps = s;
            motion.Axis = axis;
        }
    }
    if (motion.Steps == 0)
        return motion;

    double v = std::max(MinStepsPerTick, speedTable[motion.Axis]);
    double a = std::min(v, accelTable[motion.Axis]);

    int64_t other = 0;
    for (int axis = 0; axis < 6; ++axis)
        if (axis != motion.Axis)
            other = std::max<int64_t>(other, std::llabs(static_cast<int64_t>(steps[axis])));
    if (other > 0) {
        // The dominant axis' share of a move along the two largest components.
        const double d = static_cast<double>(motion.Steps);
        const double s = static_cast<double>(other);
        const double h = std::max(std::sqrt(d * d + s * s), d / std::sin(std::atan2(d, s)));
        a = FloorPlannerValue(a * d / h);
        v = std::max(MinStepsPerTick, FloorPlannerValue(v * d / h));
    }
    motion.Accel = a;
    motion.Speed = v;
    return motion;
}

TTickMaker::TTickMaker(const std::array<int32_t, 6>& steps, const TDominantMotion& motion, const TSpeedProfile& profile)
    : Steps(steps), Motion(motion), Dominant(motion.Axis), Cursor(profile)
{
    for (int axis = 0; axis < 6; ++axis) {
        AbsSteps[axis] = std::llabs(static_cast<int64_t>(steps[axis]));
        if (axis != Dominant && AbsSteps[axis] != 0)
            Minor[MinorCount++] = axis;
    }
}

int64_t TTickMaker::AxisPosition(int axis, int64_t dominantPosition) const
{
    const int64_t d = Cursor.GetProfile().Steps;
    const double q =
        static_cast<double>(dominantPosition) * static_cast<double>(AbsSteps[axis]) / static_cast<double>(d);
    if (q < SinglePrecisionExactLimit)
        return CeilPositive(static_cast<float>(q));
    // Beyond 2^24 single precision would lose whole steps (ticks of 2, 4, …
    // steps and more than the board may take per tick): round up exactly.
    return (dominantPosition * AbsSteps[axis] + d - 1) / d;
}

int32_t TTickMaker::Fill(TStepTick* ticks, int32_t capacity)
{
    int32_t filled = 0;
    while (filled < capacity && !Cursor.AtEnd()) {
        TStepTick& tick = ticks[filled++];
        tick = TStepTick{};
        const int64_t p = Cursor.Next();
        const int64_t dominantDelta = p - Done[Dominant];
        Done[Dominant] = p;
        tick.Steps[Dominant] =
            SaturateToInt16(static_cast<double>(Steps[Dominant] < 0 ? -dominantDelta : dominantDelta));
        for (int i = 0; i < MinorCount; ++i) {
            const int axis = Minor[i];
            const int64_t position = AxisPosition(axis, p);
            const int64_t delta = position - Done[axis];
            Done[axis] = position;
            tick.Steps[axis] = SaturateToInt16(static_cast<double>(Steps[axis] < 0 ? -delta : delta));
        }
    }
    return filled;
}

void TTickMaker::Seek(int64_t index)
{
    if (index <= Cursor.Index())
        return;
    const int64_t p = Cursor.Seek(index);
    Done[Dominant] = p;
    for (int i = 0; i < MinorCount; ++i)
        Done[Minor[i]] = AxisPosition(Minor[i], p);
}

// ---- the program's speed tables and a record's ticks -------------------------------

namespace {

// The most steps a TStepTick count holds.
constexpr int MaxTickSteps = 32767;

// One minute in ms: packets per minute = this div the packet period.
constexpr int32_t MsPerMinute = 60000;

// Corner angle (degrees) above which a smooth run ends at a record's end,
// and above which a record's start can open one.
constexpr int32_t SmoothJoinLimit = 25;

// The axis with the most steps (ties to the first in X..C) and that count.
int DominantAxisOf(const TGCodeLine& record, int64_t& steps)
{
    int axis = 0;
    steps = 0;
    for (int a = 0; a < AxisCount; ++a) {
        const int64_t s = std::llabs(static_cast<int64_t>(record.Steps[a]));
        if (s > steps) {
            steps = s;
            axis = a;
        }
    }
    return axis;
}

}  // namespace

double GetTickStepLimit()
{
    // A driver reporting no limit still gets one step per tick, and none gets
    // more than a tick's int16 count can carry.
    return std::clamp(GetInterpreterMachine().GetDeviceMaxStepsPerTick(), 1, MaxTickSteps);
}

void ComputeAxisFactors(TGCodeProgram& program)
{
    TExecutorState& exec = program.Exec();
    TInterpreterMachine& machine = GetInterpreterMachine();
    // A driver answering a period or tick count of 0 must not divide by zero.
    const int32_t periodCeil = std::max(1, machine.GetDevicePacketPeriodCeil());
    const int32_t packetsPerMinute = MsPerMinute / periodCeil;
    const int32_t ticksPerPacket = std::max(1, machine.GetDeviceTicksPerPacket());
    const double limit = GetTickStepLimit();

    for (int axis = 0; axis < AxisCount; ++axis) {
        const double acceleration = AxisSettings[axis].Acceleration;
        exec.AxisFactor[axis] =
            PulsesPerUnit(axis) / (static_cast<double>(ticksPerPacket) * static_cast<double>(packetsPerMinute));
        exec.AxisAccel[axis] = ClampPlannerValue(FloorPlannerValue(exec.AxisFactor[axis] * acceleration), limit);
        exec.AxisSpeed[axis] = 0.0;
    }
    exec.AxisSpeedFeed = 0.0;
}

void UpdateSpeedTable(TGCodeProgram& program, double feed)
{
    TExecutorState& exec = program.Exec();
    const double limit = GetTickStepLimit();
    exec.AxisSpeedFeed = feed;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const double velocity = AxisSettings[axis].Velocity;
        exec.AxisSpeed[axis] =
            ClampPlannerValue(FloorPlannerValue(std::min(velocity, feed) * exec.AxisFactor[axis]), limit);
    }
}

TTickMaker BuildTicks(TGCodeLine& record, const double accelTable[AxisCount], const double speedTable[AxisCount],
                      double stepLimit)
{
    std::array<int32_t, 6> steps{};
    std::array<double, 6> accel{};
    std::array<double, 6> speed{};
    for (int axis = 0; axis < AxisCount; ++axis) {
        steps[axis] = record.Steps[axis];
        accel[axis] = accelTable[axis];
        speed[axis] = speedTable[axis];
    }
    const TDominantMotion motion = FindDominantMotion(steps, accel, speed);
    TSpeedProfile profile;
    if (motion.Steps > 0) {
        profile = BuildSpeedProfile(record.StartAngle > CornerFlowLimit, record.EndAngle > CornerFlowLimit,
                                    motion.Steps, motion.Accel, motion.Speed, stepLimit);
        record.BrakeTick = SaturateToInt32(profile.BrakeTick);
    }
    return TTickMaker(steps, motion, profile);
}

// ---- smooth motion ---------------------------------------------------------------
//
// With the smooth-motion setting on, consecutive short lines (too short to
// reach their speed limit from rest) that meet at small corners form a run:
// it starts from rest, its lines flow into each other without braking, and
// every one of them moves its dominant axis at the run's one speed, the
// lowest speed that any of them reaches from rest within its own length (so
// that the run's last line can brake to rest within its length). A line that
// reaches its limit ends the run before it, at rest.
//
// The plan is made in one walk and applied in the next: Load's estimate walk
// plans every record (PlanSmoothSpeed: SmoothSpeed, DominantAxis, the run's
// speed in the SmoothSpeed of its first record, the rest angles of its ends),
// and the run's walk lowers the speed limit of every record of a planned run
// to the run's speed (ApplySmoothSpeed). Both keep their place in
// SmoothRunStart (the open run's first record) and SmoothPrevLine (the
// record walked before). A sub-program walk continues its parent's run and
// hands the state back, so a run goes on through the chords of an arc and the
// moves of a chained line or a cycle, and the record before a line is the
// one the machine really ran before it.
//
// The run's walk applies the plan and nothing else: it opens a run only
// where the planner opened one (a short line that starts from rest at a
// corner above 25 degrees and flows on into the next), so that lines outside
// any run move as with the setting off, and every further walk does the same.
//
// A line too short to reach one step per tick keeps SmoothSpeed 0, which
// leaves it to be planned again in every walk; inside a run it counts as one
// step per tick towards the run's speed, and moves at the run's speed.

namespace {

// A planned short record opens a run where none is open when it starts from
// rest at a real corner and flows on into the next record.
bool OpensSmoothRun(const TGCodeLine& record)
{
    // A stop the joint check made (JunctionStops.cpp) is no corner: the
    // record moves as it would without smooth motion.
    return record.StartAngle > SmoothJoinLimit && record.EndAngle <= CornerFlowLimit && record.JointRest == 0;
}

// The speed of the run that record opened, steps per tick: a run of lines
// that reach less than one step per tick still moves at one.
int32_t SmoothRunSpeed(const TGCodeLine& runStart) { return std::max<int32_t>(1, runStart.SmoothSpeed); }

// The walk's speed limit of the axis, lowered to the run's speed (a slower
// axis keeps its own limit).
void LowerToRunSpeed(double speedTable[AxisCount], int axis, int32_t runSpeed)
{
    speedTable[axis] = std::min(speedTable[axis], static_cast<double>(runSpeed));
}

}  // namespace

void PlanSmoothSpeed(TGCodeProgram& program, TGCodeLine& record)
{
    TExecutorState& exec = program.Exec();
    if (record.SmoothSpeed > 0)
        return;
    int64_t d = 0;
    const int g = DominantAxisOf(record, d);
    if (d == 0)
        return;

    // The speed the line reaches from rest within its own length.
    const double a = exec.AxisAccel[g];
    double remaining = static_cast<double>(d);
    int64_t k = 0;
    do {
        ++k;
        remaining = std::trunc(remaining - a * static_cast<double>(k));
    } while (remaining > 0);
    const int32_t reachable = SaturateToInt32(a * static_cast<double>(k));
    record.SmoothSpeed = reachable;
    record.DominantAxis = static_cast<uint8_t>(g);

    if (reachable <= exec.AxisSpeed[g]) {
        // Too short to reach the speed limit: the line joins (or opens) a run.
        bool open = exec.SmoothRunStart != nullptr;
        if (!open && OpensSmoothRun(record)) {
            exec.SmoothRunStart = &record;
            record.StartAngle = CornerRest;
            if (exec.SmoothPrevLine != nullptr)
                exec.SmoothPrevLine->EndAngle = CornerRest;
            open = true;
        }
        // A line below one step per tick counts as one: a run opened by a
        // line that reaches a step per tick keeps a speed above 0, so it
        // stays planned and is not planned anew (from its own length alone)
        // in the run's walk.
        if (open)
            exec.SmoothRunStart->SmoothSpeed =
                std::min(exec.SmoothRunStart->SmoothSpeed, std::max<int32_t>(1, reachable));
    } else if (exec.SmoothRunStart != nullptr) {
        // A line that reaches the limit ends the run before it, at rest.
        record.StartAngle = CornerRest;
        if (exec.SmoothPrevLine != nullptr)
            exec.SmoothPrevLine->EndAngle = CornerRest;
        exec.SmoothRunStart = nullptr;
    }
    if (record.EndAngle > SmoothJoinLimit)
        exec.SmoothRunStart = nullptr;
    exec.SmoothPrevLine = &record;
}

void ApplySmoothSpeed(TGCodeProgram& program, TGCodeLine& record, double speedTable[AxisCount])
{
    TExecutorState& exec = program.Exec();
    if (record.SmoothSpeed > 0) {
        // Planned by an earlier walk: follow the plan's runs (the planner
        // would do nothing more with the record).
        const int g = record.DominantAxis;
        if (record.SmoothSpeed <= exec.AxisSpeed[g]) {
            if (exec.SmoothRunStart == nullptr && OpensSmoothRun(record))
                exec.SmoothRunStart = &record;
            if (exec.SmoothRunStart != nullptr)
                LowerToRunSpeed(speedTable, g, SmoothRunSpeed(*exec.SmoothRunStart));
        }
        if (record.EndAngle > SmoothJoinLimit)
            exec.SmoothRunStart = nullptr;
        exec.SmoothPrevLine = &record;
        return;
    }

    // Not planned yet (the estimate walk), or too short for one step per
    // tick and planned again in every walk.
    TGCodeLine* const run = exec.SmoothRunStart;
    PlanSmoothSpeed(program, record);
    if (record.SmoothSpeed > 0 || run == nullptr)
        return;
    // Too short for a step per tick, inside a run (one that it did not open).
    int64_t d = 0;
    DominantAxisOf(record, d);
    if (d > 0)
        LowerToRunSpeed(speedTable, record.DominantAxis, SmoothRunSpeed(*run));
}
