// The jog record and the jog commands (see JogState.h).

#include "machine/jog/JogState.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "config/SettingsCopy.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/Homing.h"
#include "machine/io/MachineIO.h"
#include "platform/HookTable.h"

#include <utility>

namespace {

// The slowest jog velocity, steps per tick: a jog at speed 0 still crawls.
constexpr double MinJogVelocity = 0.001;
// SlowAxisJog's crawl near a soft limit, mm/min.
constexpr int32_t CrawlSpeed = 1;
constexpr int32_t MsPerMinute = 60000;

THookTable<TJogHooks>& JogHooks()
{
    static THookTable<TJogHooks>& hooks = *new THookTable<TJogHooks>;  // never destroyed: the jog thread asks it
    return hooks;
}

bool RunActive() { return JogSeesRunActive(); }

bool ToolZeroActive() { return JogSeesToolZeroActive(); }

// Commands other than the tool-length measurement's own wait while it runs.
bool Refused(bool force) { return RunActive() || (!force && ToolZeroActive()); }

bool ValidAxis(int axis) { return axis >= 0 && axis < AxisCount; }

// The jog thread reads the axis rows while the settings dialog may publish
// new ones: each read is a locked copy of one row (config/SettingsCopy.h).
bool AxisEnabled(int axis) { return ReadAxisRow(axis).Enabled != 0; }

// The axis that follows this one, or -1.
int SlaveOf(int axis)
{
    const TSlaveAxisSettings row = ReadSlaveRow(axis);
    const int32_t slave = row.SlaveIndex;
    if (row.Enabled == 0 || !ValidAxis(slave) || slave == axis)
        return -1;
    return slave;
}

double ClampVelocity(double velocity, double maxSteps)
{
    if (velocity > maxSteps)
        return maxSteps;
    if (velocity <= MinJogVelocity)
        return MinJogVelocity;
    return velocity;
}

// Jog speed clamped to 0 .. the highest axis velocity, and 0 below 1 mm/min.
int32_t ClampJogSpeed(int64_t speed)
{
    int32_t highest = 0;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const double velocity = ReadAxisRow(axis).Velocity;
        if (std::isfinite(velocity))
            highest = std::max(highest, int32_t(std::clamp(std::trunc(velocity), 0.0, double(INT32_MAX))));
    }
    const int64_t clamped = std::min<int64_t>(speed, highest);
    return clamped < 1 ? 0 : int32_t(clamped);
}

// The jog speed of one axis, mm/min, at the record's jog speed and mode. Under the lock.
int32_t AxisJogSpeed(const TJogState& jog, int axis)
{
    const double modeSpeed = std::trunc(double(jog.JogSpeed) * JogModeFactor(jog.JogMode));
    const double axisVelocity = ReadAxisRow(axis).Velocity;
    const double speed = std::min(std::isfinite(axisVelocity) ? axisVelocity : 0.0, modeSpeed);
    return int32_t(std::clamp(std::trunc(speed), double(INT32_MIN), double(INT32_MAX)));
}

void ReconfigureLocked(TJogState& jog, int32_t ticksPerMinute, int axis)
{
    ConfigureAxisJog(ticksPerMinute, AxisJogSpeed(jog, axis), ReadAxisRow(axis), jog.Motion.Axes[size_t(axis)]);
}

void SetTarget(TJogAxisState& state, int direction)
{
    state.TargetVelocity = direction > 0 ? state.MaxVelocity : direction < 0 ? -state.MaxVelocity : 0.0;
}

// Sets the target of an axis for a jog in direction (0 stops it and forgets
// its handwheel counts); a crawl in the other direction ends first. Under the lock.
void ApplyJog(TJogState& jog, int32_t ticksPerMinute, int axis, int direction)
{
    int32_t& slowed = jog.SlowedDirection[size_t(axis)];
    if (direction != 0 && slowed != 0 && slowed != direction) {
        ReconfigureLocked(jog, ticksPerMinute, axis);
        slowed = 0;
    }
    SetTarget(jog.Motion.Axes[size_t(axis)], direction);
    if (direction == 0)
        jog.StepCounters[size_t(axis)] = 0;
}

void StopAxis(TJogState& jog, int axis)
{
    jog.Motion.Axes[size_t(axis)].TargetVelocity = 0.0;
    jog.StepCounters[size_t(axis)] = 0;
}

int32_t SaturatingAdd(int32_t a, int32_t b)
{
    const int64_t sum = int64_t(a) + int64_t(b);
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int Sign(double value) { return value > 0.0 ? 1 : value < 0.0 ? -1 : 0; }

// The master this axis is slaved to, or -1.
int MasterOf(int axis)
{
    for (int master = 0; master < AxisCount; ++master)
        if (master != axis && SlaveOf(master) == axis)
            return master;
    return -1;
}

// The effective direction of a jog of the axis in direction: 0 where a limit
// switch or the emergency stop forbids it. The inputs are read before the lock.
struct TLimitInputs
{
    bool Shared = false;
    bool EmergencyStop = false;
    bool PlusActive = false;
    bool MinusActive = false;
    bool PlusSoftHit = false;
    bool MinusSoftHit = false;
};

TLimitInputs ReadLimitInputs(int axis)
{
    const int plus = ifLimitXPlus + InputsPerAxis * axis;
    const int minus = plus + 1;
    TLimitInputs inputs;
    inputs.Shared = IsSharedSwitch(plus, minus);
    inputs.EmergencyStop = IsInputFunctionActive(ifEmergencyStop);
    inputs.PlusActive = IsInputFunctionActive(plus);
    inputs.MinusActive = IsInputFunctionActive(minus);
    inputs.PlusSoftHit = IsSoftLimitHit(plus);
    inputs.MinusSoftHit = IsSoftLimitHit(minus);
    return inputs;
}

// Under the lock: the side of a shared switch is read and, for a jog that
// goes ahead, remembered.
int EffectiveDirection(TJogState& jog, int axis, int direction, const TLimitInputs& inputs)
{
    if (direction == 0)
        return 0;
    const bool plus = direction > 0;
    const bool active = plus ? inputs.PlusActive : inputs.MinusActive;
    if (!inputs.Shared)
        return active || inputs.EmergencyStop ? 0 : direction;
    if (inputs.EmergencyStop)
        return 0;
    TLimitSide& memory = jog.LimitSides[size_t(axis)];
    const uint16_t side = memory.Side;
    const uint16_t towards = plus ? lsPlus : lsMinus;
    const bool softHit = plus ? inputs.PlusSoftHit : inputs.MinusSoftHit;
    if ((active && side == towards) || (side == lsUnknown && (active || softHit)))
        return 0;
    if (memory.Latched == 0)
        memory.Side = towards;
    return direction;
}

// A limit switch of the axis is closed in front of a move in direction. For
// a Limit+ and Limit- on one switch the remembered side says which way is
// closed; with no side known both are.
bool LimitClosedTowards(int axis, int direction)
{
    const TLimitInputs inputs = ReadLimitInputs(axis);
    const bool plus = direction > 0;
    if (!inputs.Shared)
        return plus ? inputs.PlusActive : inputs.MinusActive;
    if (!inputs.PlusActive)
        return false;
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    const uint16_t side = jog.LimitSides[size_t(axis)].Side;
    return side == lsUnknown || side == (plus ? lsPlus : lsMinus);
}

}  // namespace

int JogPartnerAxis(int axis)
{
    if (!ValidAxis(axis))
        return -1;
    const int slave = SlaveOf(axis);
    return slave >= 0 ? slave : MasterOf(axis);
}

void SetJogHooks(TJogHooks hooks) { JogHooks().Set(std::move(hooks)); }

bool JogSeesRunActive()
{
    const TJogHooks hooks = JogHooks().Get();
    return hooks.RunActive && hooks.RunActive();
}

bool JogSeesToolZeroActive()
{
    const TJogHooks hooks = JogHooks().Get();
    return hooks.ToolZeroActive && hooks.ToolZeroActive();
}

int64_t JogSeesRunMotionDrainedAt()
{
    const TJogHooks hooks = JogHooks().Get();
    return hooks.RunMotionDrainedAt ? hooks.RunMotionDrainedAt() : 0;
}

TJogState& JogState()
{
    // Never destroyed: the jog thread may still be ending at static destruction.
    static TJogState* state = new TJogState;
    return *state;
}

int32_t JogTicksPerMinute()
{
    // A driver reporting a period under 1 ms counts as 1 ms, so the division stays defined.
    const int32_t periodMs = std::max(GetDevicePacketPeriodCeil(), 1);
    const int32_t ticksPerPacket = std::max(GetDeviceTicksPerPacket(), 1);
    return ticksPerPacket * (MsPerMinute / periodMs);
}

void ConfigureAxisJog(int32_t ticksPerMinute, int32_t speed, const TAxisSettings& row, TJogAxisState& state)
{
    const double maxSteps = std::max(GetDeviceMaxStepsPerTick(), 1);
    const double pulsesPerMm = row.PulsesPerMm;
    const double perMinute = ticksPerMinute > 0 ? double(ticksPerMinute) : 1.0;
    double factor = pulsesPerMm / perMinute;
    if (!std::isfinite(factor))
        factor = 0.0;
    const double maxVelocity = ClampVelocity(double(speed) * factor, maxSteps);
    const double acceleration = ClampVelocity(factor * double(row.Acceleration), maxSteps);

    TLockGuard lock(JogState().Lock);
    state.MaxVelocity = maxVelocity;
    state.Acceleration = std::min(maxVelocity, acceleration);
    if (state.TargetVelocity != 0.0)
        state.TargetVelocity = state.TargetVelocity > 0.0 ? maxVelocity : -maxVelocity;
}

void SetJogSpeed(int32_t speed)
{
    TJogState& jog = JogState();
    const int32_t ticksPerMinute = JogTicksPerMinute();
    TLockGuard lock(jog.Lock);
    jog.JogSpeed = ClampJogSpeed(speed);
    for (int axis = 0; axis < AxisCount; ++axis)
        ReconfigureLocked(jog, ticksPerMinute, axis);
}

void IncreaseJogSpeed(int32_t delta)
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    SetJogSpeed(ClampJogSpeed(int64_t(jog.JogSpeed) + delta));
}

void DecreaseJogSpeed(int32_t delta)
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    SetJogSpeed(ClampJogSpeed(int64_t(jog.JogSpeed) - delta));
}

int32_t GetJogSpeed()
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    return jog.JogSpeed;
}

void SetJogMode(int32_t mode)
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    jog.JogMode = mode;
    SetJogSpeed(jog.JogSpeed);
}

int32_t GetJogMode()
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    return jog.JogMode;
}

double JogModeFactor(int32_t mode)
{
    switch (mode) {
    case JogModeFine: return 0.01;
    case JogModeMedium: return 0.1;
    default: return 1.0;
    }
}

void ReconfigureAxisJog(int axis)
{
    if (!ValidAxis(axis))
        return;
    TJogState& jog = JogState();
    const int32_t ticksPerMinute = JogTicksPerMinute();
    TLockGuard lock(jog.Lock);
    ReconfigureLocked(jog, ticksPerMinute, axis);
}

void JogAxis(int axis, int direction, bool force)
{
    if (!ValidAxis(axis) || !AxisEnabled(axis) || Refused(force))
        return;
    direction = direction > 0 ? 1 : direction < 0 ? -1 : 0;
    const TLimitInputs inputs = ReadLimitInputs(axis);
    const int slave = SlaveOf(axis);
    const bool slaveHeld = slave >= 0 && direction != 0 && LimitClosedTowards(slave, direction);
    const int32_t ticksPerMinute = JogTicksPerMinute();
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    const int effective = slaveHeld ? 0 : EffectiveDirection(jog, axis, direction, inputs);
    ApplyJog(jog, ticksPerMinute, axis, effective);
    if (slave >= 0)
        ApplyJog(jog, ticksPerMinute, slave, effective);
}

void StopAxisJog(int axis, int direction, bool force)
{
    if (!ValidAxis(axis) || Refused(force))
        return;
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    const int moving = Sign(jog.Motion.Axes[size_t(axis)].TargetVelocity);
    if (direction != 0 && moving != (direction > 0 ? 1 : -1))
        return;
    StopAxis(jog, axis);
    const int partner = AxisEnabled(axis) ? JogPartnerAxis(axis) : -1;
    if (partner >= 0)
        StopAxis(jog, partner);
}

void SlowAxisJog(int axis, int direction, bool force)
{
    if (!ValidAxis(axis) || Refused(force))
        return;
    direction = direction > 0 ? 1 : direction < 0 ? -1 : 0;
    TJogState& jog = JogState();
    const int32_t ticksPerMinute = JogTicksPerMinute();
    TLockGuard lock(jog.Lock);
    if (direction != 0 && Sign(jog.Motion.Axes[size_t(axis)].TargetVelocity) != direction)
        return;
    const auto crawl = [&](int k) {
        // Only the top speed drops: the acceleration (and so the braking)
        // stays the axis' own, from its full jog configuration.
        TJogAxisState& state = jog.Motion.Axes[size_t(k)];
        ReconfigureLocked(jog, ticksPerMinute, k);
        TJogAxisState crawling = state;
        ConfigureAxisJog(ticksPerMinute, CrawlSpeed, ReadAxisRow(k), crawling);
        state.MaxVelocity = crawling.MaxVelocity;
        if (state.TargetVelocity != 0.0)
            state.TargetVelocity = state.TargetVelocity > 0.0 ? state.MaxVelocity : -state.MaxVelocity;
        jog.StepCounters[size_t(k)] = 0;
        jog.SlowedDirection[size_t(k)] = direction;
    };
    crawl(axis);
    const int partner = AxisEnabled(axis) ? JogPartnerAxis(axis) : -1;
    if (partner >= 0)
        crawl(partner);
}

void StepJogAxis(int axis, int counts, int multiplier)
{
    // A disabled axis takes no handwheel counts either: it is never jogged.
    if (!ValidAxis(axis) || !AxisEnabled(axis) || RunActive() || ToolZeroActive())
        return;
    if (IsInputFunctionActive(ifEmergencyStop))
        return;
    const int slave = SlaveOf(axis);
    const int direction = counts > 0 ? 1 : counts < 0 ? -1 : 0;
    if (direction != 0 && (LimitClosedTowards(axis, direction) || (slave >= 0 && LimitClosedTowards(slave, direction))))
        return;
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    jog.StepCounters[size_t(axis)] = SaturatingAdd(jog.StepCounters[size_t(axis)], counts);
    jog.HandwheelMultiplier = multiplier;
    if (slave >= 0)
        jog.StepCounters[size_t(slave)] = SaturatingAdd(jog.StepCounters[size_t(slave)], counts);
}

void StopAllJog()
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    jog.StepCounters = {};
    for (TJogAxisState& state : jog.Motion.Axes) {
        state.CurrentVelocity = 0.0;
        state.TargetVelocity = 0.0;
    }
}

void ClearJogTargets()
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    jog.StepCounters = {};
    for (TJogAxisState& state : jog.Motion.Axes)
        state.TargetVelocity = 0.0;
}

bool IsJogIdle()
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    if (jog.Motion.Moving)
        return false;
    return std::all_of(jog.Motion.Axes.begin(), jog.Motion.Axes.end(), [](const TJogAxisState& state) {
        return state.CurrentVelocity == 0.0 && state.TargetVelocity == 0.0;
    });
}

void CopyJogState(TJogMotion& motion)
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    motion = jog.Motion;
}

int32_t GetHandwheelMultiplier()
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    return jog.HandwheelMultiplier;
}

bool TrackLimitSide(int axis, bool active)
{
    if (!ValidAxis(axis))
        return false;
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    TLimitSide& memory = jog.LimitSides[size_t(axis)];
    if (!active) {
        const int moving = Sign(jog.Motion.Axes[size_t(axis)].TargetVelocity);
        memory.Side = moving > 0 ? lsPlus : moving < 0 ? lsMinus : lsUnknown;
        memory.Latched = 0;
        return false;
    }
    if (memory.Latched != 0)
        return false;
    memory.Latched = 1;
    return true;
}

bool UpdateLimitSide(bool fromReference, int axis, bool apply)
{
    TAxisValues position{};
    const bool known = GetCoordinates(position, csWork);
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    if (!fromReference) {
        jog.LimitReference = position;
        return true;
    }
    // Without a position the side stays as it was rather than follow zeros.
    if (known && ValidAxis(axis) && apply) {
        const int32_t now = position[size_t(axis)];
        const int32_t reference = jog.LimitReference[size_t(axis)];
        jog.LimitSides[size_t(axis)].Side = now == reference ? lsUnknown : now > reference ? lsPlus : lsMinus;
    }
    return true;
}

void GetLimitLamps(int axis, bool& plus, bool& minus)
{
    plus = false;
    minus = false;
    if (!ValidAxis(axis))
        return;
    const bool active = IsInputFunctionActive(ifLimitXPlus + InputsPerAxis * axis);
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    if (!active)
        return;
    const uint16_t side = jog.LimitSides[size_t(axis)].Side;
    plus = side == lsUnknown || side == lsPlus;
    minus = side == lsUnknown || side == lsMinus;
}

void ReadJogLimitSides(TLimitSides& sides)
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    sides = jog.LimitSides;
}

void LoadJogLimitSides(const TLimitSides& sides)
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    jog.LimitSides = sides;
}

void ResetJogState()
{
    TJogState& jog = JogState();
    TLockGuard lock(jog.Lock);
    jog.StepCounters = {};
    jog.HandwheelMultiplier = 0;
    jog.SlowedDirection = {};
    jog.JogSpeed = 0;
    jog.JogMode = JogModeFull;
    jog.Motion = TJogMotion{};
    jog.LimitSides = TLimitSides{};
    jog.LimitReference = {};
}
