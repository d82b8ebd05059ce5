// The jog thread, its packets and its worker slot (see JogEngine.h).
//
// Units: velocities in steps per tick; the schedule in counter ticks of
// GetClock(), converted with counts per µs; the packet period in ms. The
// per-packet path works in one fixed buffer and allocates nothing.

#include "machine/jog/JogEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "machine/connection/HidConnection.h"
#include "machine/connection/MotionLead.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/Homing.h"
#include "machine/jog/JogState.h"
#include "machine/workers/WorkerSlot.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"

namespace {

// Real-time priority where the system grants it: one above a run's, as the
// jog thread's time-critical priority stands above a run's highest.
constexpr int JogRealtimePriority = 21;

// Created on first use and never destroyed: the jog thread may outlive
// static destruction.
TWorkerSlot<TCNCManualControl>& ManualControlSlot()
{
    static auto* slot = new TWorkerSlot<TCNCManualControl>;
    return *slot;
}

void ManualControlThread(TCNCManualControl& control)
{
    const bool realtime = RaiseThreadToRealtime(JogRealtimePriority);
    try {
        control.Execute(realtime);
    } catch (const std::exception& error) {
        std::string text = "Manual control stopped: ";
        text += error.what();
        AddLogMessage(text, lkError, false);
    }
}

bool RunActive() { return JogSeesRunActive(); }

// Under the JogState lock: handwheel counts become targets. A count keeps
// the axis at its jog velocity for one packet; the last count of a burst
// sets the target to 0, so n counts give n - 1 packets at the jog velocity.
void TakeHandwheelCounts(TJogState& jog)
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        int32_t& counter = jog.StepCounters[size_t(axis)];
        TJogAxisState& state = jog.Motion.Axes[size_t(axis)];
        if (counter > 0) {
            --counter;
            state.TargetVelocity = counter != 0 ? state.MaxVelocity : 0.0;
        } else if (counter < 0) {
            ++counter;
            state.TargetVelocity = counter != 0 ? -state.MaxVelocity : 0.0;
        }
    }
}

bool AnyMotion(const TJogState& jog)
{
    return std::any_of(jog.Motion.Axes.begin(), jog.Motion.Axes.end(), [](const TJogAxisState& state) {
        return state.CurrentVelocity != 0.0 || state.TargetVelocity != 0.0;
    });
}

// One tick of one axis.
int16_t NextStep(TJogAxisState& state)
{
    if (state.Countdown > 0) {
        --state.Countdown;
        return 0;
    }
    double& v = state.CurrentVelocity;
    const double target = state.TargetVelocity;
    if (v != target) {
        if (std::fabs(target - v) <= state.Acceleration)
            v = target;
        else
            v += target > v ? state.Acceleration : -state.Acceleration;
    }
    const double speed = std::fabs(v);
    if (speed > 0.0 && speed < 1.0) {
        // The first tick of a ramp from rest makes no step; a crawl slower
        // than one acceleration (a top speed below it) still steps.
        if (speed < std::min(state.Acceleration, state.MaxVelocity))
            return 0;
        state.Countdown = int32_t(std::ceil(1.0 / speed));
        return v > 0.0 ? 1 : -1;
    }
    return int16_t(std::trunc(v));
}

// Steps an axis still travels when it brakes now from velocity v at
// acceleration a (steps per tick): the ramp's ticks v - a, v - 2a, ..., two
// ticks at up to v + a (the tick being made may still accelerate) and two
// steps of margin for the single steps below one step per tick.
double BrakingSteps(double v, double a)
{
    const double speed = std::fabs(v);
    if (speed == 0.0)
        return 0.0;
    const double accel = a > 0.0 ? a : speed;
    return speed * speed / (2.0 * accel) + 2.0 * (speed + accel) + 2.0;
}

// Steps left before the soft limit the axis moves towards (direction +1 / -1
// in steps), or a negative value when it has no limit that way.
double StepsToLimit(const TAxisSoftLimits& limits, int64_t commanded, int direction)
{
    const double ppm = limits.PulsesPerMm;
    // Plus in steps is plus in mm unless the axis counts backwards.
    const bool towardsMax = (direction > 0) == (ppm > 0.0);
    if (towardsMax ? !limits.MaxOn : !limits.MinOn)
        return -1.0;
    const double limitSteps = (towardsMax ? limits.Max : limits.Min) * ppm;
    const double left = direction > 0 ? limitSteps - double(commanded) : double(commanded) - limitSteps;
    return std::max(left, 0.0);
}

// Under the JogState lock, before each tick: an axis that could no longer
// stop before its soft limit at its acceleration brakes now, together with
// the axis that moves with it; a step that would cross the limit is not
// made, and the pair stands.
void BrakeForSoftLimits(TJogState& jog, const TJogLimits& limits)
{
    if (!jog.Motion.CommandedKnown)
        return;
    for (int axis = 0; axis < AxisCount; ++axis) {
        TJogAxisState& state = jog.Motion.Axes[size_t(axis)];
        const double v = state.CurrentVelocity != 0.0 ? state.CurrentVelocity : state.TargetVelocity;
        if (v == 0.0)
            continue;
        const int direction = v > 0.0 ? 1 : -1;
        const double left = StepsToLimit(limits.Axes[size_t(axis)], jog.Motion.Commanded[size_t(axis)], direction);
        if (left < 0.0)
            continue;
        // The largest step the next tick can make: the velocity may still
        // gain one acceleration; below one step per tick a step is one.
        const double next = std::max(1.0, std::trunc(std::fabs(state.CurrentVelocity) + state.Acceleration));
        const bool stand = left < next;
        const bool brake = stand || left <= BrakingSteps(state.CurrentVelocity, state.Acceleration);
        if (!brake)
            continue;
        const int partner = limits.Partner[size_t(axis)];
        for (int k : {axis, partner}) {
            if (k < 0)
                continue;
            TJogAxisState& held = jog.Motion.Axes[size_t(k)];
            held.TargetVelocity = 0.0;
            jog.StepCounters[size_t(k)] = 0;
            if (stand) {
                held.CurrentVelocity = 0.0;
                held.Countdown = 0;
            }
        }
    }
}

}  // namespace

TJogLimits ReadJogLimits()
{
    TJogLimits limits;
    limits.Axes = ReadSoftLimits();
    for (int axis = 0; axis < AxisCount; ++axis) {
        TAxisSoftLimits& row = limits.Axes[size_t(axis)];
        // A homing axis may pass its own soft limits to reach its switch.
        const bool watched = row.Enabled && !IsAxisHoming(axis);
        row.MinOn = row.MinOn && watched;
        row.MaxOn = row.MaxOn && watched;
        limits.Partner[size_t(axis)] = JogPartnerAxis(axis);
    }
    return limits;
}

void SyncJogCommandedPosition()
{
    TAxisValues position{};
    const bool known = GetCoordinates(position, csMachine);
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    for (int axis = 0; axis < AxisCount; ++axis)
        jog.Motion.Commanded[size_t(axis)] = position[size_t(axis)];
    jog.Motion.CommandedKnown = known;
}

void FillJogPacket(TPacketTicks& buffer, int ticksPerPacket, const TJogLimits& limits)
{
    TJogState& jog = JogState();
    const int count = std::clamp(ticksPerPacket, 1, MaxTicksPerPacket);
    for (int tick = 0; tick < count; ++tick) {
        BrakeForSoftLimits(jog, limits);
        for (int axis = 0; axis < AxisCount; ++axis) {
            const int16_t step = NextStep(jog.Motion.Axes[size_t(axis)]);
            buffer[size_t(tick)].Steps[size_t(axis)] = step;
            jog.Motion.Commanded[size_t(axis)] += step;
        }
    }
}

void CreateJogState()
{
    JogState();
    ManualControlSlot();
}

void FillJogPacket(TPacketTicks& buffer, int ticksPerPacket)
{
    TJogState& jog = JogState();
    const int count = std::clamp(ticksPerPacket, 1, MaxTicksPerPacket);
    for (int tick = 0; tick < count; ++tick)
        for (int axis = 0; axis < AxisCount; ++axis) {
            const int16_t step = NextStep(jog.Motion.Axes[size_t(axis)]);
            buffer[size_t(tick)].Steps[size_t(axis)] = step;
            jog.Motion.Commanded[size_t(axis)] += step;
        }
}

void TCNCManualControl::SetPacketPeriod(double packetPeriodMs, int idleSleepMs)
{
    // A driver without a sensible period is paced as if it had 1 ms.
    FPacketPeriodMs.store(std::isfinite(packetPeriodMs) && packetPeriodMs > 0.0 ? packetPeriodMs : 1.0);
    FIdleSleepMs.store(std::max(idleSleepMs, 1));
}

void TCNCManualControl::Execute(bool realtime)
{
    TPacketTicks buffer{};
    TClock& clock = GetClock();
    const double countsPerUs = double(clock.Frequency()) / 1000000.0;
    // The lead of the current schedule, taken anew (from the packet period
    // of the moment) whenever the engine is idle; it does not grow.
    int64_t leadUs = 0;
    int64_t leadCounts = 0;
    const auto takeLead = [&] {
        leadUs = MotionLeadUs(PacketPeriodMs(), realtime);
        leadCounts = int64_t(double(leadUs) * countsPerUs);
        FLeadUs.store(int32_t(leadUs));
    };
    takeLead();
    int64_t clockStart = clock.Now() - leadCounts;
    if (Terminated())
        return;

    TJogState& jog = JogState();
    int64_t packets = 0;
    bool wasMoving = false;
    // When the board will have executed the last jog packet sent.
    int64_t jogDrainedAt = 0;
    do {
        const int ticksPerPacket = GetDeviceTicksPerPacket();
        const TJogLimits limits = ReadJogLimits();
        // A jog that starts on a board at rest starts from the board's
        // position; one that follows a jog whose packets are still queued
        // goes on from where those end.
        if (!wasMoving && clock.Now() >= jogDrainedAt)
            SyncJogCommandedPosition();
        bool moving = false;
        {
            TLockGuard lock(jog.Lock);
            const bool runActive = RunActive();
            if (runActive) {
                jog.StepCounters = {};
                for (TJogAxisState& state : jog.Motion.Axes)
                    state.TargetVelocity = 0.0;
            }
            // An idle engine does not start while a run is active or the
            // board still holds a run's packets; the targets wait meanwhile.
            const bool hold = !wasMoving && (runActive || clock.Now() < JogSeesRunMotionDrainedAt());
            if (!hold) {
                TakeHandwheelCounts(jog);
                moving = AnyMotion(jog);
            }
            if (moving) {
                FillJogPacket(buffer, ticksPerPacket, limits);
                jog.Motion.Moving = true;
            }
        }

        if (moving) {
            SendTicks(buffer);
            ++packets;
            const auto due = int64_t(PacketPeriodMs() * 1000.0 * double(packets) * countsPerUs);
            const int64_t now = clock.Now();
            jogDrainedAt = std::max(now, clockStart + due) + leadCounts;
            const auto aheadUs = int64_t(double(clockStart + due - now) / countsPerUs);
            if (aheadUs > 0) {
                clock.SleepMs(double(aheadUs / 1000));
            } else if (aheadUs <= -leadUs) {
                // The board has run dry and holds only the packet just sent:
                // it is the first of the new schedule, so the burst that
                // follows tops the board up to the lead and no further.
                clockStart = now - leadCounts;
                packets = 1;
            }
        } else {
            if (wasMoving) {
                buffer.fill(TStepTick{});
                SendTicks(buffer);
                EndDeviceMotion();
            }
            clock.SleepMs(double(IdleSleepMs()));
            {
                TLockGuard lock(jog.Lock);
                jog.Motion.Moving = false;
            }
            packets = 0;
            takeLead();
            clockStart = clock.Now() - leadCounts;
        }
        wasMoving = moving;
    } while (!Terminated());
}

void StartManualControl()
{
    const double period = GetDevicePacketPeriod();
    const int idleSleep = GetDevicePacketPeriodCeil();
    std::string reason;
    const TSlotStart started = ManualControlSlot().Start(
        [period, idleSleep] {
            auto control = std::make_shared<TCNCManualControl>();
            control->SetPacketPeriod(period, idleSleep);
            return control;
        },
        [period, idleSleep](TCNCManualControl& control) { control.SetPacketPeriod(period, idleSleep); },
        ManualControlThread, &reason);
    if (started == TSlotStart::Refused)
        AddLogMessage("The manual control thread could not be started: " + reason, lkError, false);
}

void StopManualControl() { ManualControlSlot().StopAndForget(); }

bool IsManualControlRunning() { return ManualControlSlot().Recorded(); }

int32_t JogLeadUs()
{
    const std::optional<int32_t> lead = ManualControlSlot().Ask(
        std::optional<int32_t>(), [](const TCNCManualControl& control) { return control.LeadUs(); });
    return lead ? *lead : MotionLeadUs(GetDevicePacketPeriod(), false);
}

bool WaitForManualControlEnded(int timeoutMs) { return ManualControlSlot().WaitEnded(timeoutMs); }
