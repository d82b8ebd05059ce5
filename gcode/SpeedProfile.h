#pragma once
// Speed profile and ticks of one line record.
//
// The boards execute, per controller tick, a signed step count for each axis
// (TStepTick). A line record moves a whole number of steps on each axis; the
// planner spreads them over ticks so that the axis with the most steps (the
// dominant axis) ramps up from rest, cruises and brakes in whole steps, and
// every other axis follows it in proportion.
//
// Units inside the planner: speeds are steps per tick, accelerations steps
// per tick gained per tick, both floored to 0.0001 (PlannerResolution).
//
//   speed
//     ^        ____________________
//     |       /                    \          ramp-up:  tick k moves floor(k*e)
//     |      /       cruise         \         cruise:   f steps per tick on average
//     |     /                        \        braking:  the ramp-up in reverse
//     +----+--------------------------+----> ticks
//          0   L                 BrakeTick  n
//
// When the line is too short to reach the cruise speed the profile is a
// triangle: half of the steps (rounded) for each ramp, and the steps left over
// by the whole-step ramps go into one extra tick on either side.
//
// Invariants: the dominant axis' positions never decrease and end exactly on
// its step count; the positions of every other axis are derived from them
// (rounded to single precision, then up to a whole step) and end exactly on
// its own step count, so each axis' ticks add up to its steps. No tick
// carries more steps than the board takes: the last tick, which takes the
// fraction of a step a cruise leaves over, is split when it would.
//
// Memory: a profile is a handful of numbers, not an array of positions. The
// ramps are bounded by the speed limit (at most f/e ticks); the cruise of a
// very long, very slow move (G1 X1000 F0 crawls at 0.001 step per tick, some
// hundred million ticks) is computed tick by tick, so any move runs in
// bounded memory and its ticks are handed out in chunks.

#include <array>
#include <cstdint>
#include <limits>

#include "gcode/GCodeProgram.h"

// Speeds and accelerations are floored to 0.0001 step per tick.
constexpr double PlannerResolution = 10000.0;
// The lowest speed or acceleration a table holds: a feed of 0 still moves.
constexpr double MinStepsPerTick = 0.001;
// Positions below this are exact in single precision (2^24).
constexpr double SinglePrecisionExactLimit = 16777216.0;

// floor(value × 10000) ÷ 10000.
double FloorPlannerValue(double value);
// A table value clamped to [MinStepsPerTick, maxStepsPerTick]: above the
// maximum it becomes the maximum, at or below 0.001 it becomes 0.001.
double ClampPlannerValue(double value, double maxStepsPerTick);

// How the extra tick of a ramp (the steps the whole-step ramps leave over)
// finds its place.
enum class TRampExtraRule : uint8_t
{
    // Ramp-up of a triangle: first when it is at most e (or the only tick of
    // the part); else before the first tick whose speed reaches it.
    UpReach,
    // Ramp-up of a full profile: first when below e; else before the first
    // tick whose speed exceeds it.
    UpExceed,
    // Braking of a triangle: before all ticks when at least (J + 1) × e;
    // else right after the first tick whose speed is at most it.
    DownAfter,
    // Braking of a full profile without ramp-up: before the first tick
    // whose speed is at most it.
    DownBefore,
};

// The planned motion of the dominant axis of one record: its positions are
// produced by TProfileCursor.
struct TSpeedProfile
{
    int64_t Steps = 0;  // c: the dominant axis' step count (absolute)
    int64_t Count = 0;  // n: ticks of the record
    int64_t BrakeTick = 0;  // index of the first braking tick
    double Accel = 0.0;  // e, steps per tick gained per tick
    double Speed = 0.0;  // f, steps per tick

    // Ramp-up part: ticks k = 1..UpRampTicks move floor(k × e); UpExtra
    // (0 = none) is one more tick placed by UpRule.
    int64_t UpRampTicks = 0;
    int64_t UpExtra = 0;
    TRampExtraRule UpRule = TRampExtraRule::UpReach;
    int64_t UpEnd = 0;  // position after the ramp-up part

    // Cruise: tick x = 1..CruiseTicks ends at floor(x × CruiseSpeed + UpEnd).
    int64_t CruiseTicks = 0;
    double CruiseSpeed = 0.0;
    int64_t CruiseEnd = -1;  // exact position after the cruise; -1 = as the speed gives it

    // Braking part: ticks j = DownRampTicks..1 move floor(j × e); DownExtra
    // (0 = none) is one more tick placed by DownRule.
    int64_t DownRampTicks = 0;
    int64_t DownExtra = 0;
    TRampExtraRule DownRule = TRampExtraRule::DownAfter;

    // When the last tick would carry more than the board takes in one tick
    // (the fraction of a step a cruise leaves over lands in the last tick),
    // it is split in two: this is the position after the first half; -1 = none.
    int64_t SplitPosition = -1;

    int64_t UpTicks() const { return UpRampTicks + (UpExtra != 0 ? 1 : 0); }
    int64_t DownTicks() const { return DownRampTicks + (DownExtra != 0 ? 1 : 0); }
};

// Plans the profile of c steps with acceleration e and speed f, ramping up
// from rest when accelerate is set and braking to rest when brake is set.
// stepLimit is the most steps the board takes in one tick: a move at
// constant speed spreads its left-over steps over its ticks only while that
// keeps every tick within it (else it takes one more tick).
TSpeedProfile BuildSpeedProfile(bool accelerate, bool brake, int64_t steps, double accel, double speed,
                                double stepLimit = std::numeric_limits<double>::infinity());

// Walks a profile's positions tick by tick; Seek jumps forward (the cruise
// in one step, a ramp tick by tick).
class TProfileCursor
{
public:
    explicit TProfileCursor(const TSpeedProfile& profile);

    // Index of the tick Next() returns.
    const TSpeedProfile& GetProfile() const { return Profile; }
    int64_t Index() const { return Tick; }
    bool AtEnd() const { return Tick >= Profile.Count; }
    // Position (whole steps from the start of the record) after the next tick.
    int64_t Next();
    // Position after tick index - 1 (0 for index 0), the cursor standing at index.
    int64_t Seek(int64_t index);

private:
    enum class TPart : uint8_t
    {
        Up,
        Cruise,
        Down
    };

    int64_t RawNext();
    int64_t UpSpeed();
    int64_t DownSpeed();
    void EnterPart(TPart part);

    TSpeedProfile Profile;
    int64_t Tick = 0;  // ticks made
    int64_t Current = 0;  // position after them
    int64_t Position = 0;  // position the parts have reached (before the last-tick rules)
    TPart Part = TPart::Up;
    int64_t PartTicks = 0;  // ticks made in the current part
    int64_t RampIndex = 0;  // next k of the ramp-up, next j of the braking
    int64_t CruiseIndex = 0;  // cruise ticks made
    bool ExtraPending = false;
    bool ExtraNext = false;  // braking: the extra tick comes next
};

// The speed and acceleration of the dominant axis of a move, reduced to its
// share of a move along the two largest components (BuildTicks steps 1 to 3).
struct TDominantMotion
{
    int Axis = 0;  // g: most steps, ties to the axis first in X..C
    int64_t Steps = 0;  // d: |steps| of the dominant axis; 0 = no motion
    double Accel = 0.0;  // a
    double Speed = 0.0;  // v
};
TDominantMotion FindDominantMotion(const std::array<int32_t, 6>& steps, const std::array<double, 6>& accelTable,
                                   const std::array<double, 6>& speedTable);

// Turns a record's step counts and the profile of its dominant axis into
// ticks, a chunk at a time. Each axis' position at a tick is the dominant
// position × |steps| ÷ d, rounded to single precision, rounded up to a whole
// step; a tick carries the difference to the tick before, with the axis' sign.
class TTickMaker
{
public:
    TTickMaker(const std::array<int32_t, 6>& steps, const TDominantMotion& motion, const TSpeedProfile& profile);

    int64_t Count() const { return Cursor.GetProfile().Count; }
    const TDominantMotion& GetMotion() const { return Motion; }
    const TSpeedProfile& GetProfile() const { return Cursor.GetProfile(); }
    // Signed steps the axis has made after the ticks filled (or skipped) so far.
    int64_t Position(int axis) const { return Steps[axis] < 0 ? -Done[axis] : Done[axis]; }
    const std::array<int32_t, 6>& GetSteps() const { return Steps; }
    int64_t Index() const { return Cursor.Index(); }
    bool AtEnd() const { return Cursor.AtEnd(); }
    // Fills up to capacity ticks; returns the number filled (0 at the end).
    int32_t Fill(TStepTick* ticks, int32_t capacity);
    // Skips forward to tick index (no effect when already there or beyond).
    void Seek(int64_t index);

private:
    int64_t AxisPosition(int axis, int64_t dominantPosition) const;

    std::array<int32_t, 6> Steps;
    TDominantMotion Motion;
    std::array<int64_t, 6> AbsSteps{};
    std::array<int64_t, 6> Done{};  // whole steps each axis has made so far (absolute)
    int Dominant = 0;
    std::array<int, 6> Minor{};  // axes other than the dominant one with steps
    int MinorCount = 0;
    TProfileCursor Cursor;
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

// Plans the record's profile from its step counts and corner angles, writes
// its BrakeTick and returns the maker of its ticks (no ticks for a record
// that does not move).
TTickMaker BuildTicks(TGCodeLine& record, const double accelTable[AxisCount], const double speedTable[AxisCount],
                      double stepLimit);

// Smooth motion (GeneralSettings.SmoothMotion): plans one record's share of
// a smooth run of short lines; does nothing when it is planned already.
void PlanSmoothSpeed(TGCodeProgram& program, TGCodeLine& record);

// The walk's part of smooth motion, before BuildTicks: lowers the dominant
// axis' entry of the walk's speed-limit copy to the speed of the planned run
// the record belongs to, and plans the record when it is not planned yet
// (then for the next walk).
void ApplySmoothSpeed(TGCodeProgram& program, TGCodeLine& record, double speedTable[AxisCount]);

// ---- speed at the joints -------------------------------------------------------------

// The most the path speed (the length of a tick's step vector) may change
// from one tick to the next, apart from rounding: one tick's acceleration of
// the fastest-ramping axis in whole steps (ceil of it: a ramp gains whole
// steps). Every axis moves whole steps, so a step of rounding on each moving
// axis (√k for k axes) comes on top.
double SpeedChangeAllowance(const TGCodeProgram& program);

// Makes a stop of every joint where the speeds on its two sides cannot meet
// within SpeedChangeAllowance, and of the end of the last move; walks the
// program (as the run will) until no joint changes. Called by Load after
// the estimate walk, which plans smooth runs.
void PlanJunctionStops(TGCodeProgram& program);
