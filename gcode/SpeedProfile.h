#pragma once
// Speed profile and ticks of one line record.
//
// The boards execute, per controller tick, a signed step count for each axis
// (TStepTick). A line record moves a whole number of steps on each axis; the
// profile spreads them along the path in time: the path speed starts at the
// speed the record is entered with, rises at the acceleration to a peak,
// cruises, and falls at the acceleration to the speed the record hands to
// the next one. The plan pass (Planner.cpp) chooses those joint speeds; this
// file makes one record's ticks from them.
//
// Units: lengths are steps along the path (√Σ steps² of the six axes), times
// ticks, speeds steps per tick, accelerations steps per tick gained per tick.
//
//   speed                                       s(t): path position at time t
//     ^         ______________                  T: the record's duration, any
//     |   v0 __/              \__                 real number of ticks
//     |                          \ v1
//     +--|-----|-----|-----|-----|-+--> time
//        0     1     2     3     4 T   tick boundaries of the walk
//
// Time runs on across records: a record begins where the one before ended,
// usually inside a tick. The phase is the part of that tick already used by
// the records before. The walk samples s at every tick boundary inside the
// record; a tick's steps are the difference of two samples, so the path
// speed changes from one tick to the next by at most the acceleration, inside
// a record as where two records meet. Where the record hands over at speed,
// the steps after its last boundary (its tail) go out with the next record's
// first tick; where it ends at rest (or the program ends), its last tick
// closes with the tail and the next record starts on a fresh tick.
//
// Every axis' position after a tick is its share of the path position,
// rounded to the nearest step, its count kept within its share of the speed
// change (at least one step) of the tick before; a closing tick lands on the
// axis' step count. So each axis' ticks, with what it carries in and out,
// add up to its steps.
//
// Where a record takes over at speed the path turns, and in its first two
// ticks each axis' count may move further, from its share of the speed
// before the joint to its share after it. Those allowances are each axis'
// own; used together in one direction they would change the path speed by
// several steps (a step on every axis, on top of the acceleration). So in
// those two ticks the axes also keep the path speed within the acceleration
// (the higher of the two records') and a step of rounding of the tick
// before: the axis furthest ahead of its position gives a step back (or the
// one furthest behind takes one more) until it does.
//
// Memory: a profile is a handful of numbers; the position after any tick is
// computed directly, so a very long, slow move runs in bounded memory and
// its ticks are handed out in chunks.

#include <array>
#include <cstdint>

#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"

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

// The planned speeds of one record in time (see the drawing above).
struct TSpeedProfile
{
    double Length = 0.0;
    double Entry = 0.0;  // v0
    double Exit = 0.0;  // v1
    double Peak = 0.0;  // the highest speed reached
    double Accel = 0.0;  // a, rising
    double Brake = 0.0;  // falling: a, unless the record cannot shed its entry speed within its length
    double Duration = 0.0;  // T, ticks
    double Phase = 0.0;  // the part of the first tick used by the records before (0 <= phase < 1)
    bool Carries = false;  // the tail goes out with the next record's first tick
    int64_t Count = 0;  // ticks of the record
    int64_t BrakeTick = 0;  // index of the first tick of the final descent

    // Path position at time t of the record (0..Duration).
    double PositionAt(double t) const;
    // Path position after tick k (0..Count); the record's own steps only.
    double Position(int64_t k) const;
    // Steps along the path made in tick k (1..Count) by this record.
    double Speed(int64_t k) const { return Position(k) - Position(k - 1); }
    // The phase the next record starts with.
    double NextPhase() const;
};

// The duration (ticks) of a record of this length entered at v0 and left at
// v1, without passing top speed vmax, at acceleration a. Exit speeds the
// record cannot reach from v0 are lowered to what it can.
double ProfileDuration(double length, double v0, double v1, double vmax, double accel);

// The ticks a record of this duration makes from phase (the part of the
// current tick used already); phase becomes the next record's. A record
// that carries its tail makes one tick for every tick boundary it passes,
// one that closes also the tick it ends in.
int64_t AdvanceTicks(double duration, double& phase, bool carries);

// The ticks of a record alone, from a fresh tick to rest.
int64_t ProfileTickCount(double length, double v0, double v1, double vmax, double accel);

// The whole profile of a record that starts at phase and closes its last
// tick (carries false) or hands its tail to the next record.
TSpeedProfile BuildSpeedProfile(double length, double v0, double v1, double vmax, double accel, double phase = 0.0,
                                bool carries = false);

// Turns a record's step counts and its path profile into ticks, a chunk at a
// time.
class TTickMaker
{
public:
    TTickMaker() = default;
    // stepLimit: the most steps one tick may carry on one axis (0: no limit).
    TTickMaker(const std::array<int32_t, 6>& steps, const TSpeedProfile& profile, const TTickCarry& carry = {},
               int32_t stepLimit = 0);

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
    // The steps of earlier records that go out with the first tick.
    const TTickCarry& CarryIn() const { return In; }
    // After the last tick: what goes out with the next record's first tick
    // (nothing when the record closes its last tick).
    TTickCarry CarryOut() const;

private:
    // One tick before it is made, per axis (absolute steps along the axis'
    // direction, but Carried, which is signed).
    struct TTickPlan
    {
        std::array<int64_t, 6> Carried{};  // steps of the records before
        std::array<int64_t, 6> Delta{};  // this record's steps
        std::array<int64_t, 6> Low{};  // Delta within the change its count may make
        std::array<int64_t, 6> High{};
        std::array<int64_t, 6> Ceiling{};  // the most Delta can be: the steps left, the board's limit
        std::array<int64_t, 6> Wanted{};  // the position the tick aims at
    };

    int64_t AxisPosition(int axis, double pathPosition) const;
    // Moves the plan's counts a step at a time until the tick's path speed
    // lies within the change a tick allows of the tick before's.
    void KeepPathSpeed(TTickPlan& plan) const;

    std::array<int32_t, 6> Steps{};
    std::array<int64_t, 6> AbsSteps{};
    std::array<int64_t, 6> Done{};  // whole steps each axis has made so far (absolute)
    std::array<int64_t, 6> Last{};  // each axis' count of the tick before (absolute)
    std::array<int64_t, 6> MostCountChange{};  // the most a count may change from one tick to the next
    std::array<int64_t, 6> TurnAllowance{};  // more change in the first two ticks, where the path turns
    std::array<bool, 6> Known{};  // Last holds the tick before (not after a start, a jump or a turn)
    std::array<int64_t, 6> LastSigned{};  // each axis' signed count of the tick before, carry included
    TSpeedProfile Profile;
    TTickCarry In;
    std::array<int64_t, 6> Pending{};  // steps of the records before not sent yet
    int64_t StepLimit = 0;
    int64_t Tick = 0;
};

// ---- the program's speed tables and a record's ticks -------------------------------

// The most steps one tick may carry on one axis (the current driver's figure).
double GetTickStepLimit();
