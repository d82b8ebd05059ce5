#pragma once
// The soft limits: one reading of the settings and one rule for "beyond a
// limit", used by the reader thread's reaction (CheckSoftLimits,
// machine/reactions/InputReactions.h), the limit inputs they stand
// for (IsSoftLimitHit, machine/io/MachineIO.h), the jog thread's braking and
// a run's checks.
//
// Each axis may have a soft minimum and a soft maximum (AxisSizeSettings, mm
// in system 1, "machine"). In front of a limit lies the safe distance:
//
//        stop | crawl (1 mm/min) |           free            | crawl | stop
//     -------min---------------min+safe ----------------- max-safe---max------
//
// Positions are motor steps of system 1. The limits are read with the axis'
// pulses per mm, from one locked copy of the rows; pulses per mm of 0 or not
// a number count as 1 (as the interpreter counts them), and below 0 the step
// count runs against the mm, so the minimum in mm is then the highest step
// count.
//
// Beyond: a limit in mm seldom falls on a whole step, and the machine stands
// only on whole steps. A position is beyond a limit when it lies more than
// half a step past it (SoftLimitSlackSteps): the whole step nearest to the
// limit counts as on it, for every check alike, so that a run never sends a
// line the reader then stops as beyond, nor refuses one the reader would let
// pass.
//
// Homing: an axis flagged as homing (SetAxisHoming) may pass its own soft
// limits without stopping the run, since its home switch may lie beyond
// them; the other axes keep theirs.

#include <array>
#include <cstdint>
#include <vector>

#include "config/Settings.h"
#include "devices/StepTick.h"

class TGCodeProgram;
struct TGCodeLine;
struct TTickList;

// How far past a limit a position may lie and still count as on it, steps.
constexpr double SoftLimitSlackSteps = 0.5;

// One axis' soft limits as one reading of the settings found them.
struct TAxisSoftLimits
{
    bool Enabled = false;  // the axis row's enabled flag
    bool MinOn = false;  // the soft minimum is switched on and is a number
    bool MaxOn = false;
    double Min = 0.0;  // mm, system 1
    double Max = 0.0;
    double SafeMm = 0.0;  // the safe distance in front of each limit (its sign does not count)
    double PulsesPerMm = 1.0;  // never 0 and always a number

    // How far a position (steps, system 1) lies on the inner side of the
    // minimum or the maximum, in steps; negative beyond it.
    double InsideMinSteps(double steps) const;
    double InsideMaxSteps(double steps) const;
    // More than the slack past a limit that is on.
    bool BeyondMin(double steps) const { return MinOn && InsideMinSteps(steps) < -SoftLimitSlackSteps; }
    bool BeyondMax(double steps) const { return MaxOn && InsideMaxSteps(steps) < -SoftLimitSlackSteps; }
    bool Beyond(double steps) const { return BeyondMin(steps) || BeyondMax(steps); }
    // Within the safe distance in front of a limit that is on, or beyond it.
    bool NearMin(double steps) const;
    bool NearMax(double steps) const;
};

using TSoftLimits = std::array<TAxisSoftLimits, AxisCount>;

// Every axis' soft limits, from one copy of the axis and size rows taken
// under the settings lock (any thread).
TSoftLimits ReadSoftLimits();
// One axis' (0..5), the same way.
TAxisSoftLimits ReadAxisSoftLimits(int axis);

// ---- a run's checks ------------------------------------------------------------

// The soft-limit checks of one run, kept by the run's thread (machine/run/
// Runner.h). A run never sends a line record that would carry an enabled
// axis beyond its limits: the whole program is looked at once at Start,
// counted from where it was loaded; then, as the run goes, each record's end
// point and every position its ticks pass through, counted from the
// commanded position (where the motion sent so far ends); and an arc, a
// drilling cycle or a chained line whole, before its first record goes out,
// from how far its vertices reach, measured once at Start.
class TRunSoftLimits
{
public:
    // Reads the limits of the enabled axes and the board's position; call it
    // with the board at rest.
    void Start();
    // The commanded position becomes the board's position (board at rest).
    void Sync();
    // Adds a tick sent to the commanded position.
    void Add(const TStepTick& tick)
    {
        for (int axis = 0; axis < AxisCount; ++axis)
            FCommanded[size_t(axis)] += tick.Steps[size_t(axis)];
    }

    // At Start, one walk of the program's tool path: the first line (its
    // top-level index, from the start line on) whose target leaves the soft
    // limits, and the axis, counted from where the program was loaded; true
    // when there is one. Lines after a probing or homing move are left to
    // the checks as the run goes. The same walk measures how far the vertices
    // of every arc, cycle and chained line reach from its first vertex.
    bool CheckProgram(TGCodeProgram& program, int32_t& line, int& axis);

    // Before a record's ticks go out: the axis (0..5) that the record's end
    // point, any of the chunk's ticks or, for the first record of an arc, a
    // cycle or a chained line (inExpansion: the record belongs to one), any
    // vertex of that line would carry beyond its soft limit; -1 when none
    // does or the commanded position is not known. Axes flagged as homing
    // are not looked at.
    int AxisLeaving(uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool inExpansion);

private:
    // How far the vertices of one expanded line reach from its first vertex,
    // steps per axis.
    struct TReach
    {
        int32_t Line = 0;  // top-level index
        std::array<double, AxisCount> Low{};
        std::array<double, AxisCount> High{};
    };

    bool Watched(int axis) const;
    int AxisLeavingRecord(const TGCodeLine& line, const TTickList& ticks) const;
    // The first record of an expansion ends at the line's first vertex:
    // that lies the record's steps (and what the records before hand to its
    // first tick) beyond the commanded position.
    int AxisLeavingExpansion(uint32_t lineIndex, const TGCodeLine& firstRecord, const TTickList& ticks) const;

    TSoftLimits FLimits{};  // only the enabled axes' limits are on
    std::array<int64_t, AxisCount> FCommanded{};  // steps, system 1
    bool FCommandedKnown = false;
    std::vector<TReach> FReach;  // by line, ascending
    int64_t FCheckedExpansion = -1;  // the top-level line whose expansion was checked last
};
