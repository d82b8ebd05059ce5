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
// Every axis moves whole steps: how its count in each tick follows its
// share of the path position, and the bounds on that count (the change from
// one tick to the next, the turn at a joint, the board's steps per tick, the
// exact end of a record), are the tick maker's rules, numbered before
// TTickMaker below.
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
//
// Each tick's count on each axis is settled by the rules below, in this
// order; where a later rule disagrees with an earlier one, the later one
// wins unless it says otherwise. A count is the axis' steps in the tick, the
// carry of rule 1 included; "along" means in the direction of the record's
// steps on the axis.
//
//   1. Carry in. The tail handed over by the record before (rule 9) goes out
//      with the first tick, up to the board's steps per tick on each axis; a
//      larger tail (the records before fell behind their path) and what rule
//      8 holds back are spread over the ticks after, and the closing tick
//      (rule 2) sends all that is left.
//   2. Closing tick. The last tick of a record that ends at rest (or ends the
//      program) lands each axis on its steps exactly and takes the carry
//      left, however much; rule 6 settles it with the ticks before it, and
//      no other rule bounds it. So a record's ticks, with what it carries in
//      and hands on, add up to its steps on every axis.
//   3. Position. Any other tick aims at the axis' share of the path position
//      after it, rounded to the nearest step and within the record's steps.
//      The record's own part of a count is never negative: an axis that
//      rounding put ahead waits rather than stepping back.
//   4. Change of count. Where the tick before is a measure, the count along
//      the axis stays within the axis' most change of the tick before's: its
//      share of one tick's acceleration, rounded up with half a step to catch
//      up (at least one step), but never taking the record's own steps back
//      or past its steps (rule 3). Rounding alone would change a count by two
//      where the axis' speed crosses a whole step; one step more or less
//      follows the speed as closely, and the position catches up a tick
//      later. The tick before is no measure for a record that does not take
//      over at speed, for an axis whose count before or carried tail runs
//      against the record's direction, after a jump (Seek), or after a first
//      tick shared with records before whose counts are not known.
//   5. Turn. In the first two ticks of a record that takes over at speed the
//      path turns, and rule 4's room widens by the axis' turn allowance: from
//      its share of the speed before the joint to its share after it, or to
//      its share of the record's entry speed where the record before still
//      changed speed in its tail (beyond a step of rounding and rule 4's own
//      room, which cover part of it). Where the path goes straight on there is
//      no allowance. Where those ticks carry the tail of the records before
//      (or follow a tick that did), the tail turned with the records it came
//      from: the count may also go as far as the position asks (rule 3).
//      At slow ticks a tick often carries the tails of several short records
//      in directions of their own, and held to the first record's turn, its
//      counts ran ahead of or behind the path, which one-tick records after
//      it could not make up.
//   6. Landing. The last three ticks of a record that ends at rest (all of
//      them in a shorter one) are settled together when the first of them is
//      made: each axis' position after each of them but the closing one is
//      its share of the path position rounded down or up (never a step
//      back, rule 7 kept), and of every combination the one is taken whose
//      path speeds change least beyond the acceleration and a step of
//      rounding: from the tick before (where it is a measure; from rest at
//      the start of a record that begins at rest), from one to the next, and
//      from the closing tick to rest; among equals, the one nearest the
//      path. Rules 3 to 5 and 8 do not apply to them. Shared per axis alone,
//      the last ticks of a stop on a diagonal changed speed by a step on
//      every axis at once; the ticks before, held to their own bound, could
//      run ahead and leave the closing ticks nothing to make.
//   7. Board limit. No count goes beyond the board's steps per tick (0: no
//      limit). The profile keeps every axis' speed within it, but a count
//      catching up (rule 4) rides on top of the speed, and a board that reads
//      its count as a signed byte would move the wrong way. What is held back
//      goes out in the next ticks.
//   8. Path speed. Rule 5's allowances are each axis' own; used together in
//      one direction they would change the path speed by a step on every
//      axis on top of the acceleration, and rule 4's room, rounded up on
//      every axis, does the same on a diagonal. So in every tick whose tick
//      before is a measure (not the first of a start, not after a jump; not
//      a tick of rule 6) the path speed, the length of
//      the tick's step vector, stays within the acceleration, rounded up
//      (in the first two ticks the higher of the two records'), and a step
//      of rounding of the tick before's: the axis furthest ahead of its
//      position (rule 3) gives a step back, or the one furthest behind takes
//      one more (no count turning against the record's direction), within
//      the room of rules 4 and 5 first and, only where that is not enough,
//      anywhere within rule 3's bounds; rule 7 holds throughout. An axis at
//      or ahead of its position takes one more only where the tick is
//      slower by the acceleration and the rounding of a diagonal (√2 where
//      two axes or more move): pushed ahead at every step of rounding, a
//      record runs out of steps before its path does, and the ticks after
//      it drop. Where the
//      tick is still too fast with every count as low as the record's own
//      steps allow (its count is mostly the tail of the records before),
//      the tick holds back steps of that tail, in proportion to each axis'
//      count: they go out with the next tick (rule 1) or, from a record one
//      tick long, with the tail it hands on (rule 9). So a one-tick record
//      that takes over at speed keeps the bound at a slow tick too.
//   9. Carry out. A record that hands over at speed closes no tick: the steps
//      after its last tick boundary, with any carry not sent yet, go out with
//      the next record's first tick (rule 1), together with its last tick's
//      counts (the next record's measure for rules 4 and 5) and its
//      acceleration (rule 8).
//
// A count is stored in the tick's 16 bits, saturated; the board limit of
// rule 7 never exceeds them.
class TTickMaker
{
public:
    // The ticks rule 6 settles together: the closing tick and the two before it.
    static constexpr int LandingTicks = 3;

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
        std::array<int64_t, 6> Low{};  // Delta within the change its count may make (rules 4 and 5)
        std::array<int64_t, 6> High{};
        std::array<int64_t, 6> Ceiling{};  // the most Delta can be: the steps left, the board's limit (rule 7)
        std::array<int64_t, 6> Wanted{};  // the position the tick aims at (rule 3)
    };

    int64_t AxisPosition(int axis, double pathPosition) const;
    // Rule 8: moves the plan's counts a step at a time until the tick's path
    // speed lies within the change a tick allows of the tick before's.
    // sharesTail: the tick or the one before carries the tail of the record
    // before, which may change speed at its own acceleration.
    void KeepPathSpeed(TTickPlan& plan, bool sharesTail) const;
    // Rule 6: settles this record's own steps in its last ticks, from tick
    // first (1-based) to the closing one, into Landing.
    void PlanLanding(int64_t first);

    std::array<int32_t, 6> Steps{};
    std::array<int64_t, 6> AbsSteps{};
    std::array<int64_t, 6> Done{};  // whole steps each axis has made so far (absolute)
    std::array<int64_t, 6> Last{};  // each axis' count of the tick before (absolute)
    std::array<int64_t, 6> MostCountChange{};  // the most a count may change from one tick to the next (rule 4)
    std::array<int64_t, 6> TurnAllowance{};  // more change in the first two ticks, where the path turns (rule 5)
    std::array<bool, 6> Known{};  // Last is a measure for rule 4 (not after a start, a jump or a turn back)
    std::array<int64_t, 6> LastSigned{};  // each axis' signed count of the tick before, carry included
    TSpeedProfile Profile;
    TTickCarry In;
    std::array<int64_t, 6> Pending{};  // steps of the records before not sent yet (rule 1)
    int64_t StepLimit = 0;
    bool Measured = false;  // LastSigned is the tick before (rule 8): not at a start or after a jump
    int64_t LandingFrom = 0;  // the first tick rule 6 has settled (1-based); 0: not yet
    std::array<std::array<int64_t, 6>, LandingTicks> Landing{};  // each settled tick's own steps per axis
    int64_t Tick = 0;
};

// ---- the program's speed tables and a record's ticks -------------------------------

// The most steps one tick may carry on one axis (the current driver's figure).
double GetTickStepLimit();
