#pragma once
// Speed profile and ticks of one line record.
//
// The boards execute, per controller tick, a signed step count for each axis
// (TStepTick). A line record moves a whole number of steps on each axis; the
// profile spreads them over ticks along the path: the path speed (the length
// of a tick's step vector) starts at the speed the record is entered with,
// rises at most by the acceleration per tick to a peak, and falls to the speed
// the record hands to the next one. The plan pass (Planner.cpp) chooses those
// joint speeds; this file makes one record's ticks from them.
//
// Units: lengths are steps along the path (√Σ steps² of the six axes), speeds
// steps per tick, accelerations steps per tick gained per tick.
//
//   speed                          tick k moves w_k = min(max(peak, low_k), high_k):
//     ^         ______________          high_k = min(v0 + a(k - ½), v1 + a(n - k + ½))
//     |   v0 __/              \__       low_k  = max(v0 - a(k - ½), v1 - a(n - k + ½), 0)
//     |                          \ v1
//     +---------------------------+--> ticks
//     0                           n
//
// The speeds sit at the middle of each tick, so the first tick of a record
// lies within half an acceleration of its entry speed, as the last tick of
// the record before lies within half an acceleration of the same speed: no
// joint changes the speed by more than one acceleration. The tick count n is
// the fewest ticks whose speeds can cover the length without passing the
// record's top speed; the peak is then lowered until they cover it exactly,
// so no tick rises above its neighbours to take left-over steps.
//
// Every axis' position after tick k is its share of the path position,
// rounded to the nearest step, its count kept within its share of the speed
// change (at least one step) of the tick before; the last tick lands on its
// step count. So each axis' ticks add up to its steps.
//
// Memory: a profile is a handful of numbers; the position after any tick is
// computed directly, so a very long, slow move runs in bounded memory and
// its ticks are handed out in chunks.

#include <array>
#include <cstdint>

#include "gcode/GCodeProgram.h"

// Speeds and accelerations of the tables are floored to 0.0001 step per tick.
constexpr double PlannerResolution = 10000.0;
// The lowest speed or acceleration a table holds: a feed of 0 still moves.
constexpr double MinStepsPerTick = 0.001;

// floor(value × 10000) ÷ 10000.
double FloorPlannerValue(double value);
// A table value clamped to [MinStepsPerTick, maxStepsPerTick]: above the
// maximum it becomes the maximum, at or below 0.001 it becomes 0.001.
double ClampPlannerValue(double value, double maxStepsPerTick);

// What a record's steps allow along its path.
struct TMoveLimits
{
    double Length = 0.0;  // steps along the path; 0: the record does not move
    double Speed = 0.0;  // top path speed: no axis beyond its speed limit, the path not beyond the feed
    double Accel = 0.0;  // path acceleration: no axis beyond its own
    int Axes = 0;  // axes that move
};

// The limits of a move of these steps under the program's speed tables;
// stepLimit is the most steps one tick may carry on one axis.
TMoveLimits MoveLimits(const int32_t steps[AxisCount], const double accelTable[AxisCount],
                       const double speedTable[AxisCount], double stepLimit);

// The planned speeds of one record's ticks (see the drawing above).
struct TSpeedProfile
{
    double Length = 0.0;
    double Entry = 0.0;  // v0
    double Exit = 0.0;  // v1
    double Peak = 0.0;  // the peak the speeds are clamped to
    double Accel = 0.0;  // a
    double Scale = 1.0;  // below 1 only when the record cannot shed its entry speed within its length
    int64_t Count = 0;  // n: ticks of the record
    int64_t BrakeTick = 0;  // index of the first tick of the final descent

    // Speed of tick k (1..Count), steps per tick.
    double Speed(int64_t k) const;
    // Path position after tick k (0..Count): the sum of the first k speeds.
    double Position(int64_t k) const;
};

// The fewest ticks in which a record of this length, entered at v0 and left
// at v1, can be run without passing top speed vmax at acceleration a. The plan
// pass counts these for the time estimate; the walk makes the same ticks.
int64_t ProfileTickCount(double length, double v0, double v1, double vmax, double accel);

// The whole profile: the tick count and the peak that covers the length exactly.
TSpeedProfile BuildSpeedProfile(double length, double v0, double v1, double vmax, double accel);

// Turns a record's step counts and its path profile into ticks, a chunk at a
// time.
class TTickMaker
{
public:
    TTickMaker() = default;
    TTickMaker(const std::array<int32_t, 6>& steps, const TSpeedProfile& profile);

    int64_t Count() const { return Profile.Count; }
    const TSpeedProfile& GetProfile() const { return Profile; }
    // Signed steps the axis has made after the ticks filled (or skipped) so far.
    int64_t Position(int axis) const { return Steps[axis] < 0 ? -Done[axis] : Done[axis]; }
    const std::array<int32_t, 6>& GetSteps() const { return Steps; }
    int64_t Index() const { return Tick; }
    bool AtEnd() const { return Tick >= Profile.Count; }
    // Fills up to capacity ticks; returns the number filled (0 at the end).
    int32_t Fill(TStepTick* ticks, int32_t capacity);
    // Skips forward to tick index (no effect when already there or beyond).
    void Seek(int64_t index);

private:
    int64_t AxisPosition(int axis, double pathPosition) const;

    std::array<int32_t, 6> Steps{};
    std::array<int64_t, 6> AbsSteps{};
    std::array<int64_t, 6> Done{};  // whole steps each axis has made so far (absolute)
    std::array<int64_t, 6> Last{};  // each axis' count of the tick before (absolute)
    std::array<int64_t, 6> MostCountChange{};  // the most a count may change from one tick to the next
    bool LastKnown = false;  // Last holds the tick before (not after a start or a jump)
    TSpeedProfile Profile;
    int64_t Tick = 0;
};

// ---- the program's speed tables and a record's ticks -------------------------------

// Per-axis steps-per-tick factor and acceleration from AxisSettings and the
// current driver's tick figures; clears the speed limits (AxisSpeedFeed 0).
// Called at the start of every compile and every walk.
void ComputeAxisFactors(TGCodeProgram& program);

// Speed limits for feed F (mm/min): min(axis velocity, F) in steps per tick.
void UpdateSpeedTable(TGCodeProgram& program, double feed);

// The most steps one tick may carry on one axis (the current driver's figure).
double GetTickStepLimit();

// The most the path speed may change from one tick to the next, apart from
// rounding: one tick's acceleration of the fastest-ramping axis, in whole
// steps (ceil of it). Every axis moves whole steps, so a step of rounding on
// each moving axis (√k for k axes) comes on top.
double SpeedChangeAllowance(const TGCodeProgram& program);
