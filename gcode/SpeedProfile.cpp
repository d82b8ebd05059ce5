// Speed profile and ticks of one line record; see SpeedProfile.h for the
// shape of the profile and its units.

#include "gcode/SpeedProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"

namespace {

// The most steps a TStepTick count holds.
constexpr int MaxTickSteps = 32767;

// One minute in ms: packets per minute = this div the packet period.
constexpr int32_t MsPerMinute = 60000;

// Steps by which an axis' share of the speed may miss its count of the tick
// before from rounding alone (far below any real turn).
constexpr double TurnTolerance = 1e-9;

// The profile's ramps and cruise in time.
struct TTimeShape
{
    double V0 = 0.0;
    double V1 = 0.0;
    double Peak = 0.0;
    double Accel = 0.0;
    double Brake = 0.0;
    double Up = 0.0;  // ticks of the rise
    double Cruise = 0.0;  // ticks at the peak
    double Down = 0.0;  // ticks of the descent
    double Duration = 0.0;
};

TTimeShape TimeShape(double length, double v0, double v1, double vmax, double accel)
{
    TTimeShape shape;
    vmax = std::max(vmax, MinStepsPerTick);
    accel = std::max(accel, MinStepsPerTick);
    v0 = std::clamp(v0, 0.0, vmax);
    // An exit the record cannot reach from its entry is lowered to what it can.
    v1 = std::clamp(v1, 0.0, std::min(vmax, std::sqrt(v0 * v0 + 2.0 * accel * length)));
    shape.V0 = v0;
    shape.V1 = v1;
    shape.Accel = accel;
    shape.Brake = accel;
    if (v0 * v0 - v1 * v1 > 2.0 * accel * length) {
        // The record cannot shed its entry speed within its length (the plan
        // never asks for this; a walk entering at a speed the plan did not
        // foresee may): it brakes harder, all the way.
        shape.Peak = v0;
        shape.Brake = (v0 * v0 - v1 * v1) / (2.0 * length);
        shape.Down = (v0 - v1) / shape.Brake;
        shape.Duration = shape.Down;
        return shape;
    }
    const double peak = std::sqrt(accel * length + 0.5 * (v0 * v0 + v1 * v1));
    shape.Peak = std::max({std::min(peak, vmax), v0, v1});
    shape.Up = (shape.Peak - v0) / accel;
    shape.Down = (shape.Peak - v1) / accel;
    const double ramps = 0.5 * (v0 + shape.Peak) * shape.Up + 0.5 * (shape.Peak + v1) * shape.Down;
    shape.Cruise = shape.Peak > 0.0 ? std::max(0.0, length - ramps) / shape.Peak : 0.0;
    shape.Duration = shape.Up + shape.Cruise + shape.Down;
    return shape;
}

// The length of a tick's step vector: the path speed over the tick.
double PathSpeed(const std::array<int64_t, 6>& counts)
{
    double squares = 0.0;
    for (const int64_t count : counts)
        squares += static_cast<double>(count) * static_cast<double>(count);
    return std::sqrt(squares);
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

TMoveLimits MoveLimits(const int32_t steps[AxisCount], const double accelTable[AxisCount],
                       const double speedTable[AxisCount], double stepLimit)
{
    TMoveLimits limits;
    double squares = 0.0;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const double s = static_cast<double>(steps[axis]);
        squares += s * s;
        limits.Axes += steps[axis] != 0 ? 1 : 0;
    }
    if (limits.Axes == 0)
        return limits;
    const double length = std::sqrt(squares);
    limits.Length = length;
    // The feed holds for the path: the fastest moving axis' limit (all of
    // them are the feed in steps, unless an axis is slower); each axis also
    // keeps to its own limit for its share of the path.
    double feed = 0.0;
    double speed = std::numeric_limits<double>::infinity();
    double accelMost = 0.0;
    double accel = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < AxisCount; ++axis) {
        if (steps[axis] == 0)
            continue;
        const double share = length / std::fabs(static_cast<double>(steps[axis]));
        const double axisSpeed = std::min(std::max(MinStepsPerTick, speedTable[axis]), stepLimit);
        const double axisAccel = std::max(MinStepsPerTick, accelTable[axis]);
        feed = std::max(feed, axisSpeed);
        speed = std::min(speed, axisSpeed * share);
        accelMost = std::max(accelMost, axisAccel);
        accel = std::min(accel, axisAccel * share);
    }
    limits.Speed = std::min(feed, speed);
    limits.Accel = std::min(accelMost, accel);
    return limits;
}

double TSpeedProfile::PositionAt(double t) const
{
    if (!(t > 0.0))
        return 0.0;
    if (t >= Duration)
        return Length;
    const double up = Accel > 0.0 ? (Peak - Entry) / Accel : 0.0;
    if (t <= up)
        return std::min(Length, Entry * t + 0.5 * Accel * t * t);
    const double down = Brake > 0.0 ? (Peak - Exit) / Brake : 0.0;
    if (t <= Duration - down)
        return std::min(Length, 0.5 * (Entry + Peak) * up + Peak * (t - up));
    // The descent counted back from the end, so the last ticks land on the
    // length exactly.
    const double left = Duration - t;
    return std::clamp(Length - (Exit * left + 0.5 * Brake * left * left), 0.0, Length);
}

double TSpeedProfile::Position(int64_t k) const
{
    if (k <= 0)
        return 0.0;
    if (k >= Count && !Carries)
        return Length;
    // Tick k ends k - phase ticks after the record began.
    return PositionAt(std::min(static_cast<double>(k) - Phase, Duration));
}

double TSpeedProfile::NextPhase() const
{
    double phase = Phase;
    AdvanceTicks(Duration, phase, Carries);
    return phase;
}

double ProfileDuration(double length, double v0, double v1, double vmax, double accel)
{
    if (!(length > 0.0))
        return 0.0;
    return TimeShape(length, v0, v1, vmax, accel).Duration;
}

int64_t AdvanceTicks(double duration, double& phase, bool carries)
{
    const double end = std::max(0.0, duration) + phase;
    if (!carries) {
        phase = 0.0;
        return std::max<int64_t>(1, SaturateTo<int64_t>(std::ceil(end)));
    }
    const int64_t count = SaturateTo<int64_t>(std::floor(end));
    phase = std::clamp(end - static_cast<double>(count), 0.0, 1.0);
    if (phase >= 1.0)
        phase = 0.0;
    return count;
}

int64_t ProfileTickCount(double length, double v0, double v1, double vmax, double accel)
{
    if (!(length > 0.0))
        return 0;
    double phase = 0.0;
    return AdvanceTicks(ProfileDuration(length, v0, v1, vmax, accel), phase, false);
}

TSpeedProfile BuildSpeedProfile(double length, double v0, double v1, double vmax, double accel, double phase,
                                bool carries)
{
    TSpeedProfile profile;
    if (!(length > 0.0))
        return profile;
    const TTimeShape shape = TimeShape(length, v0, v1, vmax, accel);
    profile.Length = length;
    profile.Entry = shape.V0;
    profile.Exit = shape.V1;
    profile.Peak = shape.Peak;
    profile.Accel = shape.Accel;
    profile.Brake = shape.Brake;
    profile.Duration = shape.Duration;
    profile.Phase = std::clamp(phase, 0.0, 1.0);
    if (profile.Phase >= 1.0)
        profile.Phase = 0.0;
    profile.Carries = carries;
    double next = profile.Phase;
    profile.Count = AdvanceTicks(shape.Duration, next, carries);
    const double descent = shape.Duration - shape.Down + profile.Phase;
    profile.BrakeTick = std::clamp<int64_t>(SaturateTo<int64_t>(std::floor(descent)), 0, profile.Count);
    return profile;
}

// ---- ticks of a record ---------------------------------------------------------

TTickMaker::TTickMaker(const std::array<int32_t, 6>& steps, const TSpeedProfile& profile, const TTickCarry& carry,
                       int32_t stepLimit)
    : Steps(steps), Profile(profile), In(carry), StepLimit(std::max(stepLimit, 0)), Measured(carry.LastKnown)
{
    for (int axis = 0; axis < 6; ++axis) {
        Pending[axis] = carry.Steps[axis];
        AbsSteps[axis] = std::llabs(static_cast<int64_t>(steps[axis]));
        // Rule 4: the axis' share of one tick's speed change, in whole steps,
        // with room to catch up half a step a tick.
        const double change =
            profile.Length > 0.0 ? profile.Accel * static_cast<double>(AbsSteps[axis]) / profile.Length : 0.0;
        MostCountChange[axis] = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(change + 0.5 - 1e-9)));
        // A record that flows on from the one before keeps each axis' count
        // within reach of that record's last tick, where the axis goes on in
        // the same direction (rule 4's measure).
        const int64_t sign = steps[axis] < 0 ? -1 : 1;
        const int64_t along = sign * carry.Last[axis];
        Known[axis] = carry.LastKnown && along >= 0 && sign * carry.Steps[axis] >= 0;
        Last[axis] = Known[axis] ? along : 0;
        LastSigned[axis] = carry.Last[axis];
    }
    // Rule 5. At a joint the path turns: each axis' count moves from its
    // share of the speed in the record before to its share in this one within
    // the first two ticks, by up to the difference of the shares.
    if (carry.LastKnown && profile.Length > 0.0) {
        double squares = 0.0;
        for (int axis = 0; axis < 6; ++axis)
            squares += static_cast<double>(carry.Last[axis]) * carry.Last[axis];
        const double speed = std::sqrt(squares);
        for (int axis = 0; axis < 6; ++axis) {
            const double share = static_cast<double>(AbsSteps[axis]) / profile.Length;
            const double had = static_cast<double>(steps[axis] < 0 ? -carry.Last[axis] : carry.Last[axis]);
            // The record before may still have changed speed after its last
            // whole tick (in the tail that goes out with this record's first
            // tick), by up to its own acceleration, which may be far more
            // than this record's: the count also moves to this record's
            // entry speed. Held to this record's acceleration instead, it
            // overshot, swung about the path and handed the swing on, beyond
            // the board's steps per tick where a faster record followed. A
            // whole count lies within a step of its share of the speed, and
            // this record's own acceleration covers some of the change: the
            // allowance is what lies beyond both.
            const double entryChange =
                std::fabs(share * profile.Entry - had) - 1.0 - static_cast<double>(MostCountChange[axis]);
            const double change = std::max(std::fabs(share * speed - had), entryChange);
            // Where the path goes straight on, the shares agree but for the
            // last bit of the division: that is no turn, and must not let
            // the axis gain a whole step beyond its acceleration.
            TurnAllowance[axis] = static_cast<int64_t>(std::ceil(change - TurnTolerance));
        }
    }
}

// Rule 3: the axis' share of the path position, to the nearest step, within
// its steps.
int64_t TTickMaker::AxisPosition(int axis, double pathPosition) const
{
    const double share = pathPosition * static_cast<double>(AbsSteps[axis]) / Profile.Length;
    const int64_t position = static_cast<int64_t>(std::floor(share + 0.5));
    return std::clamp<int64_t>(position, 0, AbsSteps[axis]);
}

int32_t TTickMaker::Fill(TStepTick* ticks, int32_t capacity)
{
    int32_t filled = 0;
    while (filled < capacity && Tick < Profile.Count) {
        const int64_t k = Tick + 1;
        const bool closing = !Profile.Carries && k == Profile.Count;
        // Rule 6: the last ticks of a record that ends at rest are settled
        // together, once, when the first of them is made.
        if (!Profile.Carries && k + LandingTicks > Profile.Count && LandingFrom == 0)
            PlanLanding(k);
        const bool landing = LandingFrom > 0 && k >= LandingFrom;
        const double path = closing ? Profile.Length : Profile.Position(k);
        // A first tick that the records before do not fill is no measure for
        // the next one.
        const bool whole = k > 1 || Profile.Phase == 0.0 || In.LastKnown;
        TTickPlan plan;
        for (int axis = 0; axis < AxisCount; ++axis) {
            // Rule 1: the first tick also takes the tail of the records
            // before, up to the board's steps per tick; a tail beyond that
            // (the records before fell behind their path) goes out in the
            // ticks after, and all of it by the tick that closes the record.
            int64_t carried = Pending[axis];
            if (StepLimit > 0 && !closing)
                carried = std::clamp(carried, -StepLimit, StepLimit);
            Pending[axis] -= carried;
            plan.Carried[axis] = carried;
            if (AbsSteps[axis] == 0)
                continue;
            const int64_t sign = Steps[axis] < 0 ? -1 : 1;
            const int64_t carriedAlong = sign * carried;
            const int64_t left = AbsSteps[axis] - Done[axis];
            int64_t delta = 0;
            if (closing) {
                // Rule 2: the record ends on its steps.
                delta = left;
            } else if (landing) {
                delta = std::min(left, Landing[static_cast<size_t>(k - LandingFrom)][axis]);
            } else {
                // Rule 3: never a step back.
                plan.Wanted[axis] = AxisPosition(axis, path);
                delta = std::max(Done[axis], plan.Wanted[axis]) - Done[axis];
                int64_t low = 0;
                int64_t high = left;
                if (Known[axis]) {
                    // Rules 4 and 5. Rounding alone would change a count by
                    // two where the axis' speed crosses a whole step; one step
                    // more or less than the tick before follows the speed as
                    // closely and the position catches up a tick later.
                    int64_t most = MostCountChange[axis] + (k <= 2 ? TurnAllowance[axis] : 0);
                    // Rule 5: a tick that carries the tail of the records
                    // before, or follows one that did, may turn as far as
                    // the position asks.
                    if (k <= 2 && (carriedAlong != 0 || Profile.Phase > 0.0))
                        most = std::max<int64_t>(most, std::llabs(carriedAlong + delta - Last[axis]));
                    low = std::max<int64_t>(0, Last[axis] - most - carriedAlong);
                    high = std::min(left, std::max<int64_t>(0, Last[axis] + most - carriedAlong));
                    delta = std::clamp(delta, low, std::max<int64_t>(0, Last[axis] + most - carriedAlong));
                    delta = std::min(delta, left);
                }
                if (StepLimit > 0) {
                    // Rule 7. The profile keeps every axis within the board's
                    // steps per tick, but a count that lagged behind its
                    // position (held to the change a tick allows) catches up
                    // on top of the speed: where the speed is at the limit,
                    // that is a count the board cannot take (one that reads it
                    // as a signed byte moves the wrong way). What is held back
                    // goes out in the next ticks.
                    high = std::min(high, std::max<int64_t>(0, StepLimit - carriedAlong));
                    delta = std::min(delta, std::max<int64_t>(0, StepLimit - carriedAlong));
                }
                plan.Low[axis] = std::min(low, delta);
                plan.High[axis] = std::max(high, delta);
                plan.Ceiling[axis] = std::max(delta, StepLimit > 0 ? std::min(left, StepLimit - carriedAlong) : left);
            }
            plan.Delta[axis] = delta;
        }
        // Rule 8, wherever the tick before is a measure.
        if (Measured && !closing && !landing) {
            const std::array<int64_t, 6> taken = plan.Carried;
            KeepPathSpeed(plan, k <= 2);
            // Rule 8 may hold back steps of the records before: they go out
            // with the next tick (rule 1).
            for (int axis = 0; axis < AxisCount; ++axis)
                Pending[axis] += taken[axis] - plan.Carried[axis];
        }
        TStepTick& tick = ticks[filled++];
        tick = TStepTick{};
        for (int axis = 0; axis < AxisCount; ++axis) {
            const int64_t sign = Steps[axis] < 0 ? -1 : 1;
            Done[axis] += plan.Delta[axis];
            const int64_t count = plan.Carried[axis] + sign * plan.Delta[axis];
            LastSigned[axis] = count;
            if (AbsSteps[axis] != 0) {
                // The next tick's measure for rule 4.
                Last[axis] = sign * count;
                Known[axis] = whole && Last[axis] >= 0;
            }
            // Rule 7's limit lies within 16 bits; only a closing tick (rule 2)
            // or a maker without a limit can reach this saturation.
            tick.Steps[axis] = SaturateToInt16(static_cast<double>(count));
        }
        Measured = whole;
        Tick = k;
    }
    return filled;
}

void TTickMaker::KeepPathSpeed(TTickPlan& plan, bool sharesTail) const
{
    std::array<int64_t, 6> sign{};
    for (int axis = 0; axis < AxisCount; ++axis)
        sign[axis] = Steps[axis] < 0 ? -1 : 1;
    // Steps the axis moves in the tick, in its own direction.
    const auto along = [&](int axis) { return sign[axis] * plan.Carried[axis] + plan.Delta[axis]; };
    const auto speed = [&] {
        std::array<int64_t, 6> counts{};
        for (int axis = 0; axis < AxisCount; ++axis)
            counts[axis] = plan.Carried[axis] + sign[axis] * plan.Delta[axis];
        return PathSpeed(counts);
    };
    const double before = PathSpeed(LastSigned);
    // Rule 8. The path speed changes from one tick to the next by the
    // acceleration (the record before may still change speed in the tail it
    // hands to the first tick) and a step of rounding.
    const double accel = std::max({Profile.Accel, Profile.Brake, sharesTail ? In.Accel : 0.0});
    const double change = std::ceil(accel - TurnTolerance) + 1.0;
    const double original = speed();
    // Most ticks are within the bound already: nothing below would move.
    if (original <= before + change && original >= before - change)
        return;
    // An axis at or ahead of its position takes a step more only where the
    // tick is slower still: by the acceleration and the rounding of a step on
    // a diagonal. Pushed ahead at every step of rounding, a record near its
    // end runs out of steps before its path does, and the ticks after it
    // drop by far more.
    int moving = 0;
    for (int axis = 0; axis < AxisCount; ++axis)
        moving += LastSigned[axis] != 0 || plan.Carried[axis] != 0 || plan.Delta[axis] != 0 ? 1 : 0;
    const double aheadChange = std::ceil(accel - TurnTolerance) + (moving >= 2 ? std::numbers::sqrt2 : 1.0);
    std::array<int64_t, 6> first{};
    for (int axis = 0; axis < AxisCount; ++axis)
        first[axis] = plan.Carried[axis] + sign[axis] * plan.Delta[axis];
    // -1: too fast, an axis gives a step back; +1: too slow, an axis takes
    // one more. The axis furthest ahead of (behind) its position goes first,
    // within the change its count may make (rules 4 and 5); only where that
    // is not enough, as far as its steps and the board (rule 7) allow.
    for (const int direction : {-1, 1}) {
        for (const bool relaxed : {false, true}) {
            for (;;) {
                const double now = speed();
                if (direction < 0 ? now <= before + change : now >= before - change)
                    break;
                int best = -1;
                int64_t bestLead = 0;
                for (int axis = 0; axis < AxisCount; ++axis) {
                    if (AbsSteps[axis] == 0)
                        continue;
                    const bool room = direction < 0
                        ? plan.Delta[axis] > (relaxed ? 0 : plan.Low[axis]) && along(axis) > 0
                        : plan.Delta[axis] < (relaxed ? plan.Ceiling[axis] : plan.High[axis]) && along(axis) >= 0;
                    if (!room)
                        continue;
                    const int64_t lead = -direction * (Done[axis] + plan.Delta[axis] - plan.Wanted[axis]);
                    if (direction > 0 && lead <= 0 && now >= before - aheadChange)
                        continue;
                    if (best < 0 || lead > bestLead || (lead == bestLead && along(axis) > along(best))) {
                        best = axis;
                        bestLead = lead;
                    }
                }
                if (best < 0)
                    break;
                plan.Delta[best] += direction;
            }
        }
    }
    // Still too fast with every axis as low as its own steps allow: the tick
    // holds back steps of the records before, the count furthest above its
    // proportional share of the slower speed first.
    const double scale = original > 0.0 ? (before + change) / original : 0.0;
    for (;;) {
        if (speed() <= before + change)
            break;
        int best = -1;
        double bestExcess = 0.0;
        for (int axis = 0; axis < AxisCount; ++axis) {
            const int64_t count = plan.Carried[axis] + sign[axis] * plan.Delta[axis];
            if (plan.Carried[axis] == 0 || (count > 0) != (plan.Carried[axis] > 0) || count == 0)
                continue;
            const double excess =
                static_cast<double>(std::llabs(count)) - scale * std::fabs(static_cast<double>(first[axis]));
            if (best < 0 || excess > bestExcess) {
                best = axis;
                bestExcess = excess;
            }
        }
        if (best < 0)
            break;
        plan.Carried[best] -= plan.Carried[best] > 0 ? 1 : -1;
    }
}

void TTickMaker::PlanLanding(int64_t first)
{
    LandingFrom = first;
    const int ticks = static_cast<int>(std::clamp<int64_t>(Profile.Count - first + 1, 1, LandingTicks));
    std::array<int64_t, 6> sign{};
    for (int axis = 0; axis < AxisCount; ++axis)
        sign[axis] = Steps[axis] < 0 ? -1 : 1;
    // The tail of the records before, as rule 1 hands it out over these ticks.
    std::array<std::array<int64_t, 6>, LandingTicks> carried{};
    std::array<int64_t, 6> pending = Pending;
    for (int j = 0; j < ticks; ++j)
        for (int axis = 0; axis < AxisCount; ++axis) {
            int64_t take = pending[axis];
            if (StepLimit > 0 && j + 1 < ticks)
                take = std::clamp(take, -StepLimit, StepLimit);
            pending[axis] -= take;
            carried[static_cast<size_t>(j)][axis] = take;
        }
    // The speeds on either side: the tick before, where it is a measure (at
    // the start of a record that begins at rest, rest), and rest after the
    // last tick.
    double before = -1.0;
    if (Measured)
        before = PathSpeed(LastSigned);
    else if (Tick == 0 && !In.LastKnown && Profile.Phase == 0.0)
        before = 0.0;
    const double accel = std::max({Profile.Accel, Profile.Brake, first <= 2 ? In.Accel : 0.0});
    const double change = std::ceil(accel - TurnTolerance) + 1.0;

    // Each axis' ways of spreading the steps it has left over the ticks:
    // after each tick but the last, its share of the path position rounded
    // down or up (spread: and as many steps more on either side), never a
    // step back, within the board's steps per tick (rule 7); the last tick
    // lands on the steps.
    struct TWay
    {
        std::array<int64_t, LandingTicks> Delta{};
        double Miss = 0.0;  // squared distance of the positions from the path
    };
    constexpr int MostSpread = 1;
    constexpr int MostChoices = 2 + 2 * MostSpread;
    constexpr int MostWays = MostChoices * MostChoices;
    static_assert(LandingTicks == 3, "two ticks are free to choose");
    std::array<std::array<TWay, MostWays>, 6> ways{};
    std::array<int, 6> wayCount{};
    const auto findWays = [&](int spread) {
        const int choices = 2 + 2 * spread;
        const int combinations = ticks == 3 ? choices * choices : ticks == 2 ? choices : 1;
        for (int axis = 0; axis < AxisCount; ++axis) {
            wayCount[axis] = 1;
            ways[axis][0] = TWay{};
            if (AbsSteps[axis] == Done[axis])
                continue;
            wayCount[axis] = 0;
            for (int combination = 0; combination < combinations; ++combination) {
                TWay way;
                int64_t at = Done[axis];
                int rest = combination;
                for (int j = 0; j < ticks; ++j) {
                    int64_t next = AbsSteps[axis];
                    if (j + 1 < ticks) {
                        const double share =
                            Profile.Position(first + j) * static_cast<double>(AbsSteps[axis]) / Profile.Length;
                        next = static_cast<int64_t>(std::floor(share)) - spread + rest % choices;
                        rest /= choices;
                        next = std::clamp(next, at, AbsSteps[axis]);
                        if (StepLimit > 0) {
                            const int64_t room = StepLimit - sign[axis] * carried[static_cast<size_t>(j)][axis];
                            next = std::min(next, at + std::max<int64_t>(0, room));
                        }
                        const double miss = static_cast<double>(next) - share;
                        way.Miss += miss * miss;
                    }
                    way.Delta[static_cast<size_t>(j)] = next - at;
                    at = next;
                }
                const auto begin = ways[axis].begin();
                const auto end = begin + wayCount[axis];
                if (std::none_of(begin, end, [&](const TWay& other) { return other.Delta == way.Delta; }))
                    ways[axis][static_cast<size_t>(wayCount[axis]++)] = way;
            }
        }
    };

    // Every combination of the axes' ways: the one whose largest change of
    // path speed passes the acceleration and a step of rounding least, then
    // the one nearest the path.
    std::array<int, 6> pick{};
    std::array<int, 6> best{};
    double bestExcess = std::numeric_limits<double>::infinity();
    double bestMiss = std::numeric_limits<double>::infinity();
    const auto delta = [&](int axis, int j) {
        return ways[axis][static_cast<size_t>(pick[axis])].Delta[static_cast<size_t>(j)];
    };
    const auto search = [&] {
        pick.fill(0);
        bestExcess = std::numeric_limits<double>::infinity();
        bestMiss = std::numeric_limits<double>::infinity();
        for (;;) {
            double excess = 0.0;
            double last = before;
            for (int j = 0; j <= ticks; ++j) {
                double speed = 0.0;
                if (j < ticks) {
                    std::array<int64_t, 6> counts{};
                    for (int axis = 0; axis < AxisCount; ++axis)
                        counts[axis] = carried[static_cast<size_t>(j)][axis] + sign[axis] * delta(axis, j);
                    speed = PathSpeed(counts);
                }
                if (last >= 0.0)
                    excess = std::max(excess, std::fabs(speed - last) - change);
                last = speed;
            }
            double miss = 0.0;
            for (int axis = 0; axis < AxisCount; ++axis)
                miss += ways[axis][static_cast<size_t>(pick[axis])].Miss;
            if (excess < bestExcess - TurnTolerance || (excess <= bestExcess + TurnTolerance && miss < bestMiss)) {
                bestExcess = excess;
                bestMiss = miss;
                best = pick;
            }
            int axis = 0;
            while (axis < AxisCount && ++pick[axis] == wayCount[axis])
                pick[axis++] = 0;
            if (axis == AxisCount)
                break;
        }
    };
    findWays(0);
    search();
    // Where rounding alone leaves a jump (the ticks before ran a step ahead
    // or behind on an axis), a step more or less on each side of the path
    // may smooth it; only for up to three axes, as the combinations grow
    // fast.
    int axesLeft = 0;
    for (int axis = 0; axis < AxisCount; ++axis)
        axesLeft += AbsSteps[axis] != Done[axis] ? 1 : 0;
    if (bestExcess > TurnTolerance && axesLeft <= 3 && ticks > 1) {
        const std::array<std::array<TWay, MostWays>, 6> narrow = ways;
        const std::array<int, 6> narrowBest = best;
        const double narrowExcess = bestExcess;
        findWays(MostSpread);
        search();
        if (bestExcess >= narrowExcess - TurnTolerance) {
            ways = narrow;
            best = narrowBest;
        }
    }
    pick = best;
    for (int j = 0; j < ticks; ++j)
        for (int axis = 0; axis < AxisCount; ++axis)
            Landing[static_cast<size_t>(j)][axis] = delta(axis, j);
}

void TTickMaker::Seek(int64_t index)
{
    if (index <= Tick)
        return;
    index = std::min(index, Profile.Count);
    Tick = index;
    // After a jump the tick before is no measure (rules 4 and 8).
    Known.fill(false);
    Measured = false;
    LandingFrom = 0;
    // The skipped ticks would have sent the tail of the records before (rule 1).
    Pending.fill(0);
    const bool closed = index == Profile.Count && !Profile.Carries;
    const double path = Profile.Position(index);
    for (int axis = 0; axis < AxisCount; ++axis)
        Done[axis] = closed ? AbsSteps[axis] : std::max(Done[axis], AxisPosition(axis, path));
}

// Rule 9: the steps after the last tick boundary, the last tick's counts and
// the acceleration go to the next record.
TTickCarry TTickMaker::CarryOut() const
{
    TTickCarry carry;
    if (!Profile.Carries)
        return carry;
    const bool none = Profile.Count == 0;  // the whole record lies inside one tick
    for (int axis = 0; axis < AxisCount; ++axis) {
        const int64_t left = (Steps[axis] < 0 ? -1 : 1) * (AbsSteps[axis] - Done[axis]);
        carry.Steps[axis] = SaturateToInt32(left + Pending[axis]);
        carry.Last[axis] = SaturateToInt32(none ? In.Last[axis] : LastSigned[axis]);
    }
    carry.LastKnown = none ? In.LastKnown : Tick > 0;
    carry.Accel = std::max({Profile.Accel, Profile.Brake, none ? In.Accel : 0.0});
    return carry;
}

// ---- the program's speed tables ----------------------------------------------------

double GetTickStepLimit()
{
    // A driver reporting no limit still gets one step per tick, and none gets
    // more than a tick's int16 count can carry.
    return std::clamp(GetInterpreterMachine().GetDeviceMaxStepsPerTick(), 1, MaxTickSteps);
}

void ComputeAxisFactors(const TInterpreterSettings& settings, TExecutorState& exec)
{
    TInterpreterMachine& machine = GetInterpreterMachine();
    // A driver answering a period or tick count of 0 must not divide by zero.
    const int32_t periodCeil = std::max(1, machine.GetDevicePacketPeriodCeil());
    const int32_t packetsPerMinute = MsPerMinute / periodCeil;
    const int32_t ticksPerPacket = std::max(1, machine.GetDeviceTicksPerPacket());
    const double limit = GetTickStepLimit();

    for (int axis = 0; axis < AxisCount; ++axis) {
        const double acceleration = settings.Axes[static_cast<size_t>(axis)].Acceleration;
        exec.AxisFactor[axis] = settings.PulsesPerUnit(axis) /
            (static_cast<double>(ticksPerPacket) * static_cast<double>(packetsPerMinute));
        exec.AxisAccel[axis] = ClampPlannerValue(FloorPlannerValue(exec.AxisFactor[axis] * acceleration), limit);
        exec.AxisSpeed[axis] = 0.0;
    }
    exec.AxisSpeedFeed = 0.0;
}

void UpdateSpeedTable(const TInterpreterSettings& settings, TExecutorState& exec, double feed)
{
    const double limit = GetTickStepLimit();
    exec.AxisSpeedFeed = feed;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const double velocity = settings.Axes[static_cast<size_t>(axis)].Velocity;
        exec.AxisSpeed[axis] =
            ClampPlannerValue(FloorPlannerValue(std::min(velocity, feed) * exec.AxisFactor[axis]), limit);
    }
}
