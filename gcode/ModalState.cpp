// Modal state: every block the parser finishes passes through ApplyModal,
// which fills its feed and spindle speed from the memories, applies the
// modal-only codes, rotates it under G68 and moves the parser's current
// position.
//
// Blocks of codes that do not move the machine (G10, G17, G90, G43, G54 ...)
// change modal state only: they never become the current position, so the
// next line starts where the last move left the tool, exactly as the
// executor sees it.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"

namespace {
constexpr double Pi = std::numbers::pi;
constexpr int64_t MsPerSecond = 1000;

// Abscissa and ordinate of the rotation plane: X, Y (G17); X, Z (G18); Y, Z (G19).
void RotationAxes(int32_t plane, int& abscissa, int& ordinate)
{
    switch (plane) {
    case gpZX:
        abscissa = axX;
        ordinate = axZ;
        return;
    case gpYZ:
        abscissa = axY;
        ordinate = axZ;
        return;
    default:
        abscissa = axX;
        ordinate = axY;
        return;
    }
}

// The arc-centre offsets that lie in the rotation plane.
void PlaneOffsets(int32_t plane, TGCodeBlockWords& words, double*& offsetA, double*& offsetO)
{
    switch (plane) {
    case gpZX:
        offsetA = &words.I;
        offsetO = &words.K;
        return;
    case gpYZ:
        offsetA = &words.J;
        offsetO = &words.K;
        return;
    default:
        offsetA = &words.I;
        offsetO = &words.J;
        return;
    }
}

void RotatePoint(const TWorkingState& work, int abscissa, int ordinate, double& a, double& o)
{
    const double centreA = work.RotationCentre[abscissa];
    const double centreO = work.RotationCentre[ordinate];
    const double da = a - centreA;
    const double dO = o - centreO;
    const double theta = std::atan2(dO, da) + work.RotationAngle * Pi / 180.0;
    const double radius = std::hypot(da, dO);
    a = centreA + radius * std::cos(theta);
    o = centreO + radius * std::sin(theta);
}

void RotateBlock(int32_t plane, const TWorkingState& work, TGCodeBlock& block)
{
    int abscissa = axX;
    int ordinate = axY;
    RotationAxes(plane, abscissa, ordinate);
    RotatePoint(work, abscissa, ordinate, block.Coord[abscissa], block.Coord[ordinate]);
    if (block.G != 2 && block.G != 3)
        return;
    if (block.I() == 0.0 && block.J() == 0.0 && block.K() == 0.0)
        return;
    double* offsetA = nullptr;
    double* offsetO = nullptr;
    PlaneOffsets(plane, block.Words(), offsetA, offsetO);
    if (*offsetA == 0.0 && *offsetO == 0.0)
        return;
    // The start point minus the offsets, rotated, against the rotated start
    // (the last stored block): the offsets turn with the plane.
    double qa = work.CurrentBlock.Coord[abscissa] - *offsetA;
    double qo = work.CurrentBlock.Coord[ordinate] - *offsetO;
    RotatePoint(work, abscissa, ordinate, qa, qo);
    *offsetA = work.LastBlock.Coord[abscissa] - qa;
    *offsetO = work.LastBlock.Coord[ordinate] - qo;
}

double RetractLevel(const TModalState& modal) { return modal.CycleRetractInitial ? modal.CycleInitialZ : modal.CycleR; }

// Applies a code that only changes modal state. False for every other code.
bool ApplyModalOnlyCode(TGCodeProgram& program, TGCodeBlock& block)
{
    TModalState& modal = program.Modal;
    TWorkingState& work = program.Work();
    switch (block.G) {
    case 4:
        if (block.S > 0)
            block.P = SaturateToInt32(std::max<int64_t>(block.P, 0) + block.S * MsPerSecond);
        // A dwell never moves: axis words on its line (a dwell time in X, as
        // some controls write it) must not become a target.
        for (int axis = 0; axis < AxisCount; ++axis)
            block.Coord[axis] = work.CurrentBlock.Coord[axis];
        block.Flags &= static_cast<uint8_t>(~wfAllAxes);
        return true;
    case 10:
        work.OffsetsActive = true;
        std::copy(std::begin(block.Coord), std::end(block.Coord), work.Offsets);
        return true;
    case 17: modal.Plane = gpXY; return true;
    case 18: modal.Plane = gpZX; return true;
    case 19: modal.Plane = gpYZ; return true;
    case 20: modal.InchUnits = true; return true;
    case 21: modal.InchUnits = false; return true;
    case 50:
        work.ScalingActive = false;
        std::fill(std::begin(work.ScaleCentre), std::end(work.ScaleCentre), 0.0);
        work.ScaleX = work.ScaleY = work.ScaleZ = work.ScaleUniform = 1.0;
        return true;
    case 51:
        work.ScalingActive = true;
        std::copy(std::begin(block.Coord), std::end(block.Coord), work.ScaleCentre);
        return true;
    case 53:
        work.OffsetsActive = false;
        std::fill(std::begin(work.Offsets), std::end(work.Offsets), 0.0);
        return true;
    case 68:
        work.RotationActive = true;
        for (int axis = axX; axis <= axZ; ++axis) {
            if (block.Flags & AxisWordFlag(axis))
                work.RotationCentre[axis] = block.Coord[axis];
            else
                work.RotationCentre[axis] = work.OffsetsActive ? work.Offsets[axis] : 0.0;
        }
        return true;
    case 69:
        work.RotationActive = false;
        std::fill(std::begin(work.RotationCentre), std::end(work.RotationCentre), 0.0);
        work.RotationAngle = 0.0;
        return true;
    case 80: ClearCannedCycle(modal); return true;
    case 90: modal.Incremental = false; return true;
    case 91: modal.Incremental = true; return true;
    case 98: modal.CycleRetractInitial = true; return true;
    case 99: modal.CycleRetractInitial = false; return true;
    case 9001: modal.ArcCentreIncremental = false; return true;
    case 9101: modal.ArcCentreIncremental = true; return true;
    default: return false;
    }
}
}  // namespace

void ApplyModal(TGCodeProgram& program, TGCodeBlock& block)
{
    TModalState& modal = program.Modal;
    TWorkingState& work = program.Work();

    // Feed: only an F word of this block sets a memory. A chained block
    // carries the F of the block before it, which must not move the feed
    // into the rapid memory or the rapid speed into the feed memory.
    const bool hasF = (block.MoreFlags & mfF) != 0 && block.F != -1.0;
    if (hasF) {
        if (block.G == 0)
            modal.RapidSpeed = SaturateToInt32(block.F);
        else if (block.G >= -1 && block.G <= 3)
            modal.FeedSpeed = SaturateToInt32(block.F);
    } else if (IsCannedCycleCode(block.G) && modal.CycleActive)
        block.F = modal.CycleF;  // a repeated cycle keeps its feed until a new F
    else if (block.G == work.CurrentBlock.G)
        block.F = work.CurrentBlock.F;
    else
        block.F = block.G == 0 ? modal.RapidSpeed : modal.FeedSpeed;

    if (IsSpindleCode(block.M)) {
        if (block.S == -1)
            block.S = SaturateToInt16(static_cast<double>(modal.SpindleSpeed));
        else
            modal.SpindleSpeed = block.S;
    } else if ((block.MoreFlags & mfS) != 0 && block.S >= 0 && block.G != 4)
        modal.SpindleSpeed = block.S;  // "S12000" on its own line, then "M3"
    // A new F on a repeated cycle position is the cycle's new feed.
    if (hasF && modal.CycleActive && (block.G == 1 || block.G == GNone))
        modal.CycleF = block.F;
    work.PreviousG = block.G;

    if (ApplyModalOnlyCode(program, block))
        return;
    if (!IsMotionCode(block.G) && !IsCannedCycleCode(block.G))
        return;

    if (work.RotationActive) {
        TGCodeBlock written = block;
        RotateBlock(modal.Plane, work, block);
        work.CurrentBlock = std::move(written);
    } else
        work.CurrentBlock = block;

    if (IsCannedCycleCode(block.G)) {
        modal.CycleActive = true;
        modal.CycleZ = block.Coord[axZ];
        modal.CycleR = block.R();
        modal.CycleF = block.F;
        modal.CycleQ = 0.0;
        modal.CycleP = 0;
        modal.CycleInitialZ = work.LastBlock.Coord[axZ];
        work.CurrentBlock.Coord[axZ] = RetractLevel(modal);
        work.CurrentBlock.F = work.LastBlock.F;
    } else if (modal.CycleActive)
        work.CurrentBlock.Coord[axZ] = RetractLevel(modal);
    else if (IsProbingCode(block.G) && program.ProbeCapacity < INT32_MAX)
        ++program.ProbeCapacity;

    work.LastBlock = block;
}
