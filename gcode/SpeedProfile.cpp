// Speed profile and ticks of one line record; see SpeedProfile.h for the
// shape of the profile and its units.

#include "gcode/SpeedProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"

namespace {

// The most steps a TStepTick count holds.
constexpr int MaxTickSteps = 32767;

// One minute in ms: packets per minute = this div the packet period.
constexpr int32_t MsPerMinute = 60000;

// Ticks after which the tick maker takes the path position afresh from the
// profile instead of adding up speeds (keeps rounding from creeping in).
constexpr int64_t ResyncTicks = 1024;

// A length counts as covered by ticks whose speeds add up to within this
// share of it.
constexpr double CoverTolerance = 1e-12;

// The speeds of a profile's ticks as a function of the tick index k: each
// bound is a line c + s·k, and the speed is min(max(peak, low), high).
struct TShape
{
    double V0 = 0.0;
    double V1 = 0.0;
    double Peak = 0.0;
    double A = 0.0;
    int64_t N = 0;

    double High(double k) const { return std::min(V0 + A * (k - 0.5), V1 + A * (static_cast<double>(N) - k + 0.5)); }
    double Low(double k) const
    {
        return std::max({0.0, V0 - A * (k - 0.5), V1 - A * (static_cast<double>(N) - k + 0.5)});
    }
    double Speed(double k) const { return std::min(std::max(Peak, Low(k)), High(k)); }

    // Σ Speed(k), k = 1..m. Between the points where two of the bounding
    // lines cross the speed is linear in k, so each stretch of whole ticks
    // between such points adds up as its count times the mean of its ends.
    double Sum(int64_t m) const
    {
        if (m <= 0)
            return 0.0;
        const double n = static_cast<double>(N);
        const double c[6] = {V0 - A * 0.5, V1 + A * (n + 0.5), V0 + A * 0.5, V1 - A * (n + 0.5), Peak, 0.0};
        const double s[6] = {A, -A, -A, A, 0.0, 0.0};
        int64_t cuts[16];
        int count = 0;
        for (int i = 0; i < 6; ++i)
            for (int j = i + 1; j < 6; ++j) {
                if (s[i] == s[j])
                    continue;
                const double k = (c[j] - c[i]) / (s[i] - s[j]);
                if (k >= 1.0 && k < static_cast<double>(m) && count < 16)
                    cuts[count++] = static_cast<int64_t>(k);
            }
        std::sort(cuts, cuts + count);
        double sum = 0.0;
        int64_t first = 1;
        for (int i = 0; i <= count; ++i) {
            const int64_t last = i < count ? cuts[i] : m;
            if (last >= first) {
                const double ticks = static_cast<double>(last - first + 1);
                sum += ticks * (Speed(static_cast<double>(first)) + Speed(static_cast<double>(last))) * 0.5;
                first = last + 1;
            }
        }
        return sum;
    }
};

bool Covers(double sum, double length) { return sum >= length * (1.0 - CoverTolerance); }

// Σ min(vmax, v0 + a(k - ½), v1 + a(n - k + ½)), k = 1..n: the most n ticks
// can cover (TShape::Sum with the peak at the top speed, which the entry and
// exit speeds never pass), with three crossing points instead of fifteen;
// the plan pass asks it for every record.
double MostCovered(double v0, double v1, double vmax, double a, int64_t n)
{
    const double count = static_cast<double>(n);
    const auto speed = [&](double k) { return std::min({vmax, v0 + a * (k - 0.5), v1 + a * (count - k + 0.5)}); };
    double cross[3] = {(vmax - v0) / a + 0.5, count + 0.5 - (vmax - v1) / a, (v1 - v0 + a * (count + 1.0)) / (2.0 * a)};
    std::sort(cross, cross + 3);
    double sum = 0.0;
    int64_t first = 1;
    for (int i = 0; i <= 3; ++i) {
        int64_t last = n;
        if (i < 3) {
            if (!(cross[i] >= 1.0 && cross[i] < count))
                continue;
            last = static_cast<int64_t>(cross[i]);
        }
        if (last >= first) {
            sum += static_cast<double>(last - first + 1) *
                (speed(static_cast<double>(first)) + speed(static_cast<double>(last))) * 0.5;
            first = last + 1;
        }
    }
    return sum;
}

// Ticks of the continuous profile (entry v0, exit v1, top speed vmax,
// acceleration a): the first guess of the tick count.
double ContinuousTicks(double length, double v0, double v1, double vmax, double a)
{
    const double peakSquared = (2.0 * a * length + v0 * v0 + v1 * v1) * 0.5;
    const double peak = std::sqrt(std::max(0.0, peakSquared));
    if (peak <= vmax)
        return std::max(0.0, (2.0 * peak - v0 - v1) / a);
    const double ramps = (vmax * vmax - v0 * v0) / (2.0 * a) + (vmax * vmax - v1 * v1) / (2.0 * a);
    return (vmax - v0) / a + (vmax - v1) / a + std::max(0.0, length - ramps) / vmax;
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

double TSpeedProfile::Speed(int64_t k) const
{
    const TShape shape{Entry, Exit, Peak, Accel, Count};
    return Scale * shape.Speed(static_cast<double>(k));
}

double TSpeedProfile::Position(int64_t k) const
{
    if (k >= Count)
        return Length;
    const TShape shape{Entry, Exit, Peak, Accel, Count};
    return std::min(Length, Scale * shape.Sum(k));
}

int64_t ProfileTickCount(double length, double v0, double v1, double vmax, double accel)
{
    if (!(length > 0.0))
        return 0;
    vmax = std::max(vmax, MinStepsPerTick);
    accel = std::max(accel, MinStepsPerTick);
    v0 = std::clamp(v0, 0.0, vmax);
    v1 = std::clamp(v1, 0.0, vmax);
    const auto covers = [&](int64_t n) { return n > 0 && Covers(MostCovered(v0, v1, vmax, accel, n), length); };
    const double guess = std::ceil(ContinuousTicks(length, v0, v1, vmax, accel));
    int64_t g = guess >= 9.0e18 ? INT64_C(9000000000000000000) : std::max<int64_t>(1, static_cast<int64_t>(guess));
    // covers(hi) holds, covers(lo) does not.
    int64_t lo = 0;
    int64_t hi = 0;
    if (covers(g)) {
        hi = g;
        int64_t step = 1;
        lo = g - 1;
        while (lo >= 1 && covers(lo)) {
            hi = lo;
            step *= 2;
            lo = hi - step;
        }
        lo = std::max<int64_t>(lo, 0);
    } else {
        lo = g;
        int64_t step = 1;
        hi = g + 1;
        while (!covers(hi) && step < (INT64_C(1) << 61)) {
            lo = hi;
            step *= 2;
            hi = lo + step;
        }
    }
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (covers(mid))
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

TSpeedProfile BuildSpeedProfile(double length, double v0, double v1, double vmax, double accel)
{
    TSpeedProfile profile;
    if (!(length > 0.0))
        return profile;
    vmax = std::max(vmax, MinStepsPerTick);
    accel = std::max(accel, MinStepsPerTick);
    profile.Length = length;
    profile.Entry = std::clamp(v0, 0.0, vmax);
    profile.Exit = std::clamp(v1, 0.0, vmax);
    profile.Accel = accel;
    profile.Count = ProfileTickCount(length, v0, v1, vmax, accel);

    // The peak whose speeds add up to the length: their sum rises with the
    // peak, piece by piece linearly, so a secant search bracketed by
    // bisection finds it in a few rounds.
    TShape shape{profile.Entry, profile.Exit, 0.0, accel, profile.Count};
    const double atRest = shape.Sum(profile.Count);
    if (atRest > length) {
        // Even the slowest ticks the entry speed allows overrun the record:
        // slow them all in proportion (the plan pass does not ask for this;
        // a walk that enters at a speed the plan did not foresee may).
        profile.Peak = 0.0;
        profile.Scale = length / atRest;
    } else {
        double low = 0.0;
        double lowSum = atRest - length;
        double high = vmax;
        shape.Peak = high;
        double highSum = shape.Sum(profile.Count) - length;
        double peak = high;
        const double tolerance = 1e-10 * std::max(1.0, length);
        for (int round = 0; round < 100 && highSum > tolerance && high - low > 1e-15 * vmax; ++round) {
            double next = low - lowSum * (high - low) / (highSum - lowSum);
            if (!(next > low && next < high) || round % 3 == 2)
                next = 0.5 * (low + high);
            shape.Peak = next;
            const double sum = shape.Sum(profile.Count) - length;
            if (std::fabs(sum) <= tolerance) {
                high = next;
                highSum = sum;
                break;
            }
            if (sum > 0.0) {
                high = next;
                highSum = sum;
            } else {
                low = next;
                lowSum = sum;
            }
        }
        peak = high;
        profile.Peak = peak;
    }
    const double descent = static_cast<double>(profile.Count) + 0.5 - (profile.Peak - profile.Exit) / accel;
    profile.BrakeTick = std::clamp<int64_t>(static_cast<int64_t>(std::floor(std::max(0.0, descent))), 0, profile.Count);
    return profile;
}

// ---- ticks of a record ---------------------------------------------------------

TTickMaker::TTickMaker(const std::array<int32_t, 6>& steps, const TSpeedProfile& profile)
    : Steps(steps), Profile(profile)
{
    for (int axis = 0; axis < 6; ++axis) {
        AbsSteps[axis] = std::llabs(static_cast<int64_t>(steps[axis]));
        // The axis' share of one tick's speed change, in whole steps, with
        // room to catch up half a step a tick.
        const double change = profile.Length > 0.0
            ? profile.Scale * profile.Accel * static_cast<double>(AbsSteps[axis]) / profile.Length
            : 0.0;
        MostCountChange[axis] = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(change + 0.5 - 1e-9)));
    }
}

int64_t TTickMaker::AxisPosition(int axis, double pathPosition) const
{
    const double share = pathPosition * static_cast<double>(AbsSteps[axis]) / Profile.Length;
    const int64_t position = static_cast<int64_t>(std::floor(share + 0.5));
    return std::clamp<int64_t>(position, 0, AbsSteps[axis]);
}

int32_t TTickMaker::Fill(TStepTick* ticks, int32_t capacity)
{
    int32_t filled = 0;
    double path = 0.0;
    bool known = false;
    while (filled < capacity && Tick < Profile.Count) {
        const int64_t k = Tick + 1;
        if (k == Profile.Count) {
            path = Profile.Length;
        } else if (!known || k % ResyncTicks == 0) {
            path = Profile.Position(k);
            known = true;
        } else {
            path = std::min(Profile.Length, path + Profile.Speed(k));
        }
        TStepTick& tick = ticks[filled++];
        tick = TStepTick{};
        for (int axis = 0; axis < AxisCount; ++axis) {
            if (AbsSteps[axis] == 0)
                continue;
            int64_t delta = 0;
            if (k == Profile.Count) {
                delta = AbsSteps[axis] - Done[axis];
            } else {
                delta = std::max(Done[axis], AxisPosition(axis, path)) - Done[axis];
                if (LastKnown) {
                    // Rounding alone would change a count by two where the
                    // axis' speed crosses a whole step; one step more or less
                    // than the tick before follows the speed as closely and
                    // the position catches up a tick later.
                    const int64_t most = MostCountChange[axis];
                    delta = std::clamp(delta, std::max<int64_t>(0, Last[axis] - most), Last[axis] + most);
                    delta = std::min(delta, AbsSteps[axis] - Done[axis]);
                }
                if (k == Profile.Count - 1) {
                    // The last tick takes what is left: share it with this
                    // one so that neither jumps.
                    const int64_t left = AbsSteps[axis] - Done[axis];
                    const int64_t most = MostCountChange[axis];
                    delta = std::clamp(delta, std::max<int64_t>(0, (left - most + 1) / 2),
                                       std::min(left, (left + most) / 2));
                }
            }
            Done[axis] += delta;
            Last[axis] = delta;
            tick.Steps[axis] = SaturateToInt16(static_cast<double>(Steps[axis] < 0 ? -delta : delta));
        }
        LastKnown = true;
        Tick = k;
    }
    return filled;
}

void TTickMaker::Seek(int64_t index)
{
    if (index <= Tick)
        return;
    index = std::min(index, Profile.Count);
    Tick = index;
    LastKnown = false;
    const double path = Profile.Position(index);
    for (int axis = 0; axis < AxisCount; ++axis)
        Done[axis] = index == Profile.Count ? AbsSteps[axis] : std::max(Done[axis], AxisPosition(axis, path));
}

// ---- the program's speed tables ----------------------------------------------------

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

double SpeedChangeAllowance(const TGCodeProgram& program)
{
    double accel = 0.0;
    for (int axis = 0; axis < AxisCount; ++axis)
        accel = std::max(accel, std::ceil(program.Exec().AxisAccel[axis]));
    return accel;
}
