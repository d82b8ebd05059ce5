// The soft limits (see SoftLimits.h): the one reading of the settings and a
// run's checks. The reader thread's reaction is CheckSoftLimits
// (machine/reactions/InputReactions.h).

#include "machine/io/SoftLimits.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "gcode/GCodeProgram.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/Homing.h"

namespace {

TAxisSoftLimits SoftLimitsOf(const TAxisSettings& row, const TAxisSizeSettings& size)
{
    TAxisSoftLimits limits;
    limits.Enabled = row.Enabled != 0;
    limits.Min = size.Min;
    limits.Max = size.Max;
    limits.MinOn = size.SoftLimitMin != 0 && std::isfinite(limits.Min);
    limits.MaxOn = size.SoftLimitMax != 0 && std::isfinite(limits.Max);
    limits.SafeMm = std::fabs(double(size.SafeDistance));
    limits.PulsesPerMm = UsablePulsesPerMm(row.PulsesPerMm);
    return limits;
}

// +1 when the step count runs with the mm, -1 against them.
double StepSign(const TAxisSoftLimits& limits) { return limits.PulsesPerMm > 0.0 ? 1.0 : -1.0; }

}  // namespace

// ---- the reading and the rule ----------------------------------------------------

double TAxisSoftLimits::InsideMinSteps(double steps) const { return (steps - Min * PulsesPerMm) * StepSign(*this); }

double TAxisSoftLimits::InsideMaxSteps(double steps) const { return (Max * PulsesPerMm - steps) * StepSign(*this); }

bool TAxisSoftLimits::NearMin(double steps) const
{
    return MinOn && InsideMinSteps(steps) <= SafeMm * std::fabs(PulsesPerMm);
}

bool TAxisSoftLimits::NearMax(double steps) const
{
    return MaxOn && InsideMaxSteps(steps) <= SafeMm * std::fabs(PulsesPerMm);
}

TSoftLimits ReadSoftLimits()
{
    // Read on the reader, jog and run threads while the settings dialog may
    // publish new rows: one consistent copy under the settings lock.
    TAxisSizeRows sizes;
    TAxisRows axes;
    ReadAxisAndSizeRows(axes, sizes);
    TSoftLimits limits;
    for (int axis = 0; axis < AxisCount; ++axis)
        limits[size_t(axis)] = SoftLimitsOf(axes[size_t(axis)], sizes[size_t(axis)]);
    return limits;
}

TAxisSoftLimits ReadAxisSoftLimits(int axis)
{
    if (axis < 0 || axis >= AxisCount)
        return {};
    TSettingsReadLock lock;
    return SoftLimitsOf(AxisSettings[size_t(axis)], AxisSizeSettings[size_t(axis)]);
}

// ---- a run's checks ------------------------------------------------------------------

void TRunSoftLimits::Start()
{
    FLimits = ReadSoftLimits();
    for (TAxisSoftLimits& limits : FLimits) {
        limits.MinOn = limits.MinOn && limits.Enabled;
        limits.MaxOn = limits.MaxOn && limits.Enabled;
    }
    FReach.clear();
    FCheckedExpansion = -1;
    Sync();
}

void TRunSoftLimits::Sync()
{
    TAxisValues position{};
    FCommandedKnown = GetCoordinates(position, csMachine);
    for (int axis = 0; axis < AxisCount; ++axis)
        FCommanded[size_t(axis)] = position[size_t(axis)];
}

bool TRunSoftLimits::Watched(int axis) const
{
    const TAxisSoftLimits& limits = FLimits[size_t(axis)];
    return (limits.MinOn || limits.MaxOn) && !IsAxisHoming(axis);
}

bool TRunSoftLimits::CheckProgram(TGCodeProgram& program, int32_t& line, int& axis)
{
    line = -1;
    axis = -1;
    FReach.clear();
    FCheckedExpansion = -1;
    if (std::none_of(FLimits.begin(), FLimits.end(),
                     [](const TAxisSoftLimits& limits) { return limits.MinOn || limits.MaxOn; }))
        return false;
    // The walk's targets are mm of system 0 (the board's counters); the
    // limits are in system 1.
    TAxisValues offset{};
    GetCoordinateOffset(offset, csMachine);
    const int32_t startLine = std::max(program.StartLine, 0);
    bool unknown = false;  // past a probing or homing move: positions are only known at run time
    int32_t current = -1;  // the line whose vertices come now
    bool expanded = false;  // it has an expansion: its reach is measured
    std::array<double, AxisCount> first{};  // its first vertex, steps
    program.WalkVertices(
        [&](int32_t index, const TGCodeBlock& target) {
            if (line >= 0 || index < startLine)
                return;
            std::array<double, AxisCount> steps{};
            for (int k = 0; k < AxisCount; ++k)
                steps[size_t(k)] = target.Coord[k] * FLimits[size_t(k)].PulsesPerMm;
            if (index != current) {
                current = index;
                expanded = program.LineRecords[size_t(index)].HasSubProgram != 0;
                if (expanded) {
                    FReach.push_back({index, {}, {}});
                    first = steps;
                }
            } else if (expanded) {
                TReach& reach = FReach.back();
                for (int k = 0; k < AxisCount; ++k) {
                    const double from = steps[size_t(k)] - first[size_t(k)];
                    reach.Low[size_t(k)] = std::min(reach.Low[size_t(k)], from);
                    reach.High[size_t(k)] = std::max(reach.High[size_t(k)], from);
                }
            }
            if (unknown || !FCommandedKnown)
                return;
            if (IsProbingCode(target.G) || IsHomingCode(target.G)) {
                unknown = true;
                return;
            }
            for (int k = 0; k < AxisCount; ++k) {
                if (FLimits[size_t(k)].Beyond(steps[size_t(k)] + double(offset[size_t(k)]))) {
                    line = index;
                    axis = k;
                    return;
                }
            }
        },
        -1);
    return line >= 0;
}

int TRunSoftLimits::AxisLeaving(uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool inExpansion)
{
    int leaving = AxisLeavingRecord(line, ticks);
    if (!inExpansion) {
        FCheckedExpansion = -1;
    } else if (leaving < 0 && ticks.First == 0 && FCheckedExpansion != int64_t(lineIndex)) {
        FCheckedExpansion = int64_t(lineIndex);
        leaving = AxisLeavingExpansion(lineIndex, line, ticks);
    }
    return leaving;
}

int TRunSoftLimits::AxisLeavingRecord(const TGCodeLine& line, const TTickList& ticks) const
{
    if (!FCommandedKnown)
        return -1;
    for (int axis = 0; axis < AxisCount; ++axis) {
        if (!Watched(axis))
            continue;
        const TAxisSoftLimits& limits = FLimits[size_t(axis)];
        const int64_t start = FCommanded[size_t(axis)];
        // The record's end point (its first chunk knows the whole move; the
        // record starts beyond the ticks sent by what the records before
        // hand to its first tick) ...
        if (ticks.First == 0 && limits.Beyond(double(start + ticks.CarriedIn[size_t(axis)] + line.Steps[axis])))
            return axis;
        // ... and every position the chunk passes through.
        int64_t position = start;
        for (const TStepTick& tick : ticks.Ticks) {
            position += tick.Steps[size_t(axis)];
            if (limits.Beyond(double(position)))
                return axis;
        }
    }
    return -1;
}

int TRunSoftLimits::AxisLeavingExpansion(uint32_t lineIndex, const TGCodeLine& firstRecord,
                                         const TTickList& ticks) const
{
    if (!FCommandedKnown)
        return -1;
    const auto reach = std::lower_bound(FReach.begin(), FReach.end(), int64_t(lineIndex),
                                        [](const TReach& entry, int64_t line) { return entry.Line < line; });
    if (reach == FReach.end() || reach->Line != int64_t(lineIndex))
        return -1;
    for (int axis = 0; axis < AxisCount; ++axis) {
        if (!Watched(axis))
            continue;
        const auto first = double(FCommanded[size_t(axis)] + ticks.CarriedIn[size_t(axis)] + firstRecord.Steps[axis]);
        const TAxisSoftLimits& limits = FLimits[size_t(axis)];
        if (limits.Beyond(first + reach->Low[size_t(axis)]) || limits.Beyond(first + reach->High[size_t(axis)]))
            return axis;
    }
    return -1;
}
