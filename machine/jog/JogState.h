#pragma once
// Jogging by hand: the one jog record and the commands that set its targets.
//
// The commands never move anything themselves. Each sets, per axis, a target
// velocity in one process-wide record, JogState; the jog thread
// (machine/jog/JogEngine.h) ramps the current velocities towards the targets and
// turns them into motion packets. Commands come from the GUI thread (jog
// frame, hot keys), the reader thread (jog inputs, soft limits, handwheel
// counts) and the tool-length measurement.
//
// Units: velocities are motor steps per controller tick (signed, positive is
// the plus direction), accelerations steps per tick gained per tick, speeds
// mm/min. One minute holds
//
//     ticks per minute = ticks per packet × (60000 div packet period rounded up to ms)
//
// controller ticks, so speed mm/min × pulses per mm ÷ ticks per minute is a
// velocity in steps per tick. A velocity is kept between 0.001 (a jog always
// crawls, even at jog speed 0) and the driver's largest step count per tick.
//
// Jog speed and mode: the operator's jog speed (0 up to the highest axis
// velocity) times the mode's factor (mode 1: 0.01, 2: 0.1, 3: 1.0) is each
// axis' jog speed, never above the axis' own velocity.
//
// Refusals: nothing is jogged on an axis that is not enabled, while a run is
// active (not paused), or, unless forced (the tool-length measurement's own
// jogs), while the tool-length measurement runs. A direction towards an
// active limit switch, or any direction during an emergency stop, gives
// target 0. Where Limit+ and Limit- share one switch the remembered side of
// the switch (TLimitSide) says which direction leads away from it.
//
// A slave axis (SlaveAxisSettings) starts, stops, slows and takes handwheel
// counts together with its master, and its limits count as the master's: a
// gantry whose one side stopped while the other went on would rack.
//
// Locks: every member of JogState is guarded by its lock (re-entrant: see the
// lock table in platform/Sync.h). The questions to other parts (is a run
// active, the inputs, the position) are asked before the lock is taken, so
// no other lock is ever taken under it except by the jog thread.

#include <array>
#include <cstdint>
#include <functional>

#include "config/Settings.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/SoftLimits.h"
#include "platform/Sync.h"

// One axis of the jog record.
struct TJogAxisState
{
    double CurrentVelocity = 0.0;  // of the last generated tick
    double TargetVelocity = 0.0;  // 0, +MaxVelocity or -MaxVelocity
    double MaxVelocity = 0.0;  // the axis' jog velocity, 0.001 .. max steps per tick
    double Acceleration = 0.0;  // velocity change per tick, at most MaxVelocity
    int32_t Countdown = 0;  // ticks to wait before the next single step (below one step per tick)
};

// The part of the record the jog thread works on, copied in one piece by CopyJogState.
struct TJogMotion
{
    std::array<TJogAxisState, AxisCount> Axes{};
    bool Moving = false;  // set by the jog thread while it generates jog packets
    // Where the jog's motion ends once the board has executed every packet
    // sent so far: system 1 ("machine"), steps, axis order. Taken from the
    // board's position when a jog starts on a board that has run dry, then
    // moved on by every generated tick, so it runs the queued lead ahead of
    // the reported position.
    std::array<int64_t, AxisCount> Commanded{};
    bool CommandedKnown = false;
};

// The soft limits the jog thread brakes for, read once per packet outside
// the JogState lock (JogEngine.h, ReadJogLimits): those of the enabled axes
// that are not homing.
struct TJogLimits
{
    TSoftLimits Axes{};
    // The axis that moves together with this one (its slave, or its master),
    // or -1: a limit of either brakes both.
    std::array<int, AxisCount> Partner{-1, -1, -1, -1, -1, -1};
};

// The jog mode's factor of the jog speed.
constexpr int JogModeFine = 1;  // 0.01
constexpr int JogModeMedium = 2;  // 0.1
constexpr int JogModeFull = 3;  // 1.0

struct TJogState
{
    TReentrantLock Lock;  // guards every member below; re-entrant: see the lock table in platform/Sync.h
    std::array<int32_t, AxisCount> StepCounters{};  // handwheel counts still to run; the sign is the direction
    int32_t HandwheelMultiplier = 0;  // the last multiplier given with counts; not used for motion
    std::array<int32_t, AxisCount> SlowedDirection{};  // -1 / +1 while SlowAxisJog crawls that way, else 0
    int32_t JogSpeed = 0;  // mm/min
    int32_t JogMode = JogModeFull;
    TJogMotion Motion;
    TLimitSides LimitSides{};  // per axis, for a Limit+ and Limit- on one switch
    TAxisValues LimitReference{};  // position in system 0 when the last run started
};

// What the jog commands and the jog thread ask of the runs and the
// tool-length measurement above them (machine/run/), through entries the
// machine's start fills (machine/reactions/MachineEvents.h). An empty entry
// answers "no": nothing runs, nothing has drained.
struct TJogHooks
{
    std::function<bool()> RunActive;  // a run is active and not paused (IsRunning)
    std::function<bool()> ToolZeroActive;  // the tool-length measurement runs (IsToolZeroRunning)
    // When the motion the last run sent has left the board, clock ticks
    // (GetRunMotionDrainedAt).
    std::function<int64_t()> RunMotionDrainedAt;
};
void SetJogHooks(TJogHooks hooks);
// The entries asked, each 0 or false while empty.
bool JogSeesRunActive();
bool JogSeesToolZeroActive();
int64_t JogSeesRunMotionDrainedAt();

// The process-wide jog record.
TJogState& JogState();

// Creates the jog record and the jog thread's lock. Called once at start-up.
void CreateJogState();

// Controller ticks per minute of the current driver.
int32_t JogTicksPerMinute();

// Sets one axis' max velocity and acceleration for speed (mm/min) from the
// axis row; a moving target follows the new max velocity.
void ConfigureAxisJog(int32_t ticksPerMinute, int32_t speed, const TAxisSettings& row, TJogAxisState& state);

// The operator's jog speed, mm/min, and each axis' jog velocity from it.
void SetJogSpeed(int32_t speed);
void IncreaseJogSpeed(int32_t delta);
void DecreaseJogSpeed(int32_t delta);
int32_t GetJogSpeed();

// Jog mode 1..3 (any other value acts as 3); sets the jog speed again.
void SetJogMode(int32_t mode);
int32_t GetJogMode();
double JogModeFactor(int32_t mode);

// ConfigureAxisJog for one axis from the current jog speed and mode.
void ReconfigureAxisJog(int axis);

// Starts (+1 / -1) or stops (0) continuous jogging of an axis.
void JogAxis(int axis, int direction, bool force = false);
// Stops the axis when it moves in the direction (0: any direction).
void StopAxisJog(int axis, int direction, bool force = false);
// Limits the axis to a crawl of 1 mm/min while it moves in the direction
// (0: whichever way), until it is jogged the other way or the jog speed is set.
// The crawl lowers the top speed only: the axis still brakes (and reaches
// the crawl from a higher speed) at its own acceleration.
void SlowAxisJog(int axis, int direction, bool force = false);
// Adds handwheel counts; each count becomes one packet at the jog velocity.
// Refused during an emergency stop and towards an active limit switch (of
// the axis or of the axis that moves with it).
void StepJogAxis(int axis, int counts, int multiplier);

// The axis slaved to this one, the master this one is slaved to, or -1.
int JogPartnerAxis(int axis);

// Every axis to rest at once (emergency stop).
void StopAllJog();
// Every target to 0 and the handwheel counts forgotten; the axes ramp down.
void ClearJogTargets();
// Every axis at rest and the jog thread's closing packet sent.
bool IsJogIdle();
void CopyJogState(TJogMotion& motion);
int32_t GetHandwheelMultiplier();

// The side memory of a shared limit switch. With active false: the side is
// taken from the direction of the axis' target and the latch cleared (false).
// With active true: the latch is set; true only when it was clear.
bool TrackLimitSide(int axis, bool active);
// fromReference false: records the position in system 0 as the reference (a
// run's start). fromReference true and axis 0..5 with apply: the side of the
// axis from its position against the reference (equal 0, above 1, below 2).
bool UpdateLimitSide(bool fromReference, int axis, bool apply);
// The limit lamps of a shared switch: when Limit+ of the axis is active,
// plus lights for side 0 or 1, minus for side 0 or 2; otherwise neither.
void GetLimitLamps(int axis, bool& plus, bool& minus);

// Puts the jog record back as the process starts it: everything at rest, no
// counts, jog speed 0, mode 3, no crawl, no limit sides (tests).
void ResetJogState();

// The limit sides as "cncinitcoord.bin" stores them: copied out for saving,
// taken in after loading.
void ReadJogLimitSides(TLimitSides& sides);
void LoadJogLimitSides(const TLimitSides& sides);
