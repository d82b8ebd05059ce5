// Arcs and drilling cycles become sub-programs of straight G1 moves (and one
// G4 dwell), compiled in the line's place.
//
// Arcs. In the arc's plane (abscissa, ordinate, linear axis: X Y Z for G17,
// Z X Y for G18, Y Z X for G19) the centre is the start point plus the
// offsets; the radius is the offsets' length. The angular step is
// atan(0.1 / radius), so every chord is about 0.1 mm long whatever the
// radius; the linear axis advances in equal parts (a helix), and the last
// move goes exactly to the programmed end point. A, B and C stay where they
// were.
//
// Drilling cycles (G81..G86, and every later position while one is active):
// to X Y at the old height, down to R, the pecks of G83 (down one peck depth
// more each time, back up to R), down to Z, the dwell of G82, and back up to
// the initial Z (G98) or to R (G99).
//
// A typo can ask for an absurd expansion (a radius in metres, a peck depth
// in microns). Such an expansion is bounded and the log says what was
// refused: an arc longer than MaxArcChords chords is drawn with that many
// longer chords, a cycle with more than MaxCyclePecks pecks is not drilled.

#include <cmath>
#include <numbers>
#include <string>

#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"
#include "platform/NumText.h"
#include "platform/MessageLog.h"

namespace {
constexpr double Pi = std::numbers::pi;
constexpr double ChordLengthMm = 0.1;  // the angular step is atan(ChordLengthMm / radius)

struct TArcAxes
{
    int Abscissa;
    int Ordinate;
    int Linear;
};

TArcAxes ArcAxes(int32_t plane)
{
    switch (plane) {
    case gpZX: return {axZ, axX, axY};
    case gpYZ: return {axY, axZ, axX};
    default: return {axX, axY, axZ};
    }
}

// The block's centre offsets along the plane's abscissa and ordinate.
void ArcOffsets(int32_t plane, const TGCodeBlock& block, double& offsetA, double& offsetO)
{
    switch (plane) {
    case gpZX:
        offsetA = block.K();
        offsetO = block.I();
        return;
    case gpYZ:
        offsetA = block.J();
        offsetO = block.K();
        return;
    default:
        offsetA = block.I();
        offsetO = block.J();
        return;
    }
}

// The angle swept from start to end, clockwise for G2, counter-clockwise
// otherwise; equal angles are a full circle.
double ArcSweep(int32_t g, double startAngle, double endAngle)
{
    if (g == 2)
        return startAngle > endAngle ? startAngle - endAngle : 2.0 * Pi - (endAngle - startAngle);
    return endAngle > startAngle ? endAngle - startAngle : 2.0 * Pi - (startAngle - endAngle);
}

double AngleOf(double da, double dO)
{
    const double angle = std::atan2(dO, da);
    return std::isfinite(angle) ? angle : 0.0;
}

// An arc that cannot be drawn becomes a plain straight move to its end point,
// which takes part in the corners like any other move.
void FallBackToLine(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record)
{
    block.G = 1;
    record.G = 1;
    record.StartAngle = static_cast<uint8_t>(CornerAngle(program, block, record));  // 0..180
}

std::string LineText(const TGCodeProgram& program, const TGCodeLine& record)
{
    return std::to_string(static_cast<int64_t>(TopLevelLine(program, record)) + 1);
}
}  // namespace

void TArcChords::Fill(int32_t index, TGCodeBlock& block) const
{
    block.ClearWords();
    block.G = 1;
    block.P = -1;
    block.M = -1;
    block.S = -1;
    block.H = -1;
    block.Flags = wfAllAxes;
    block.MoreFlags = 0;
    block.F = F;
    for (int axis = axA; axis <= axC; ++axis)
        block.Coord[axis] = Rotary[axis - axA];
    if (index < Count) {
        const int32_t n = index + 1;
        const double angle = StartAngle + n * Step;
        block.Coord[Abscissa] = CentreA + Radius * std::cos(angle);
        block.Coord[Ordinate] = CentreO + Radius * std::sin(angle);
        block.Coord[Linear] = StartLinear + n * LinearStep;
    } else {
        for (int axis = axX; axis <= axZ; ++axis)
            block.Coord[axis] = End[axis];
    }
    // In axis order X, Y, Z: a slave that has a slave of its own passes on
    // the value it was just given (X to Y, then Y to Z).
    for (int axis = axX; axis <= axZ; ++axis)
        if (SlaveOf[axis] >= 0)
            block.Coord[SlaveOf[axis]] = block.Coord[axis];
}

bool ArcCentreFromRadius(int32_t g, double sa, double so, double ea, double eo, double r, double& offsetA,
                         double& offsetO)
{
    if (sa == ea && so == eo)
        return false;
    const double da = ea - sa;
    const double dO = eo - so;
    const double chord = std::hypot(da, dO);
    if (!(chord <= 2.0 * std::fabs(r)) || !(chord > 0.0))
        return false;
    const double half = chord / 2.0;
    const double h = std::sqrt(std::max(0.0, r * r - half * half));
    const double midA = sa + da / 2.0;
    const double midO = so + dO / 2.0;
    // Unit normal of the chord; the two centres lie along it at distance h.
    const double normalA = -dO / chord;
    const double normalO = da / chord;

    double bestA = 0.0;
    double bestO = 0.0;
    double bestSweep = 0.0;
    bool chosen = false;
    for (double side : {1.0, -1.0}) {
        const double ca = midA + side * h * normalA;
        const double co = midO + side * h * normalO;
        const double sweep = ArcSweep(g, AngleOf(sa - ca, so - co), AngleOf(ea - ca, eo - co));
        const bool better = r >= 0.0 ? sweep < bestSweep : sweep > bestSweep;
        if (!chosen || better) {
            bestA = ca;
            bestO = co;
            bestSweep = sweep;
            chosen = true;
        }
    }
    offsetA = bestA - sa;
    offsetO = bestO - so;
    return std::isfinite(offsetA) && std::isfinite(offsetO);
}

void ExpandArc(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record)
{
    const int32_t plane = program.Modal.Plane;
    const TArcAxes axes = ArcAxes(plane);
    const TGCodeBlock& start = program.Work().PreviousCompiled;
    const double sa = start.Coord[axes.Abscissa];
    const double so = start.Coord[axes.Ordinate];
    const double ea = block.Coord[axes.Abscissa];
    const double eo = block.Coord[axes.Ordinate];

    double offsetA = 0.0;
    double offsetO = 0.0;
    const TInterpreterSettings& settings = program.Settings();
    const int32_t line = TopLevelLine(program, record);
    if (block.I() == 0.0 && block.J() == 0.0 && block.K() == 0.0 && block.R() != 0.0) {
        // A radius whose square is beyond a double puts the centre beyond
        // every reach (the centre cannot be computed at all).
        if (!std::isfinite(block.R() * block.R()))
            throw TLoadRefused{"Line " + std::to_string(static_cast<int64_t>(line) + 1) + ": the arc's radius R " +
                               FormatFloat(block.R()) + " mm puts its centre beyond the reach of every axis; " +
                               "the program is not loaded"};
        // The R form in the arc's own frame, so that "shorter" and "longer"
        // mean the same as the sweep the arc is drawn with.
        if (!ArcCentreFromRadius(block.G, sa, so, ea, eo, block.R(), offsetA, offsetO)) {
            FallBackToLine(program, block, record);
            return;
        }
    } else
        ArcOffsets(plane, block, offsetA, offsetO);

    const double centreA = sa + offsetA;
    const double centreO = so + offsetO;
    // A centre no step count reaches (I1e308) is refused as a target would be.
    if (!WithinStepRange(centreA, settings.PulsesPerUnit(axes.Abscissa)))
        throw TLoadRefused{UnreachableRefusal(line, "the arc's centre", axes.Abscissa, centreA,
                                              settings.PulsesPerUnit(axes.Abscissa))};
    if (!WithinStepRange(centreO, settings.PulsesPerUnit(axes.Ordinate)))
        throw TLoadRefused{UnreachableRefusal(line, "the arc's centre", axes.Ordinate, centreO,
                                              settings.PulsesPerUnit(axes.Ordinate))};
    const double radius = std::hypot(offsetA, offsetO);
    if (!(radius > 0.0) || !std::isfinite(radius) || !std::isfinite(centreA) || !std::isfinite(centreO)) {
        FallBackToLine(program, block, record);
        return;
    }

    const double startAngle = AngleOf(sa - centreA, so - centreO);
    const double endAngle = AngleOf(ea - centreA, eo - centreO);
    double step = std::atan(ChordLengthMm / radius);
    const double sweep = ArcSweep(block.G, startAngle, endAngle);
    const double chords = std::trunc(sweep / step);
    if (!std::isfinite(chords)) {
        FallBackToLine(program, block, record);
        return;
    }
    int32_t count = static_cast<int32_t>(std::min(chords, static_cast<double>(MaxArcChords)));
    if (chords > MaxArcChords) {
        AddLogMessage("Line " + LineText(program, record) + ": an arc of radius " + FormatFloat(radius) +
                          " mm would need " + std::to_string(static_cast<int64_t>(std::min(chords, 1e18))) +
                          " chords; it is drawn with " + std::to_string(MaxArcChords) + " longer chords",
                      lkHint);
        step = sweep / count;
    }
    if (block.G == 2)
        step = -step;

    // Every chord is compiled, planned and checked like a line.
    SpendLoadWork(LoadWorkLeft(), WorkPerExpansion + (static_cast<int64_t>(count) + 1) * WorkPerMove, line,
                  [&] { return "this arc needs " + std::to_string(static_cast<int64_t>(count) + 1) + " chords"; });

    const double startLinear = start.Coord[axes.Linear];
    const double linearStep = count > 0 ? (block.Coord[axes.Linear] - startLinear) / count : 0.0;

    auto arc = std::make_unique<TArcChords>();
    arc->F = block.F;
    for (int axis = axA; axis <= axC; ++axis)
        arc->Rotary[axis - axA] = start.Coord[axis];
    arc->CentreA = centreA;
    arc->CentreO = centreO;
    arc->Radius = radius;
    arc->StartAngle = startAngle;
    arc->Step = step;
    arc->StartLinear = startLinear;
    arc->LinearStep = linearStep;
    for (int axis = axX; axis <= axZ; ++axis) {
        arc->End[axis] = block.Coord[axis];
        arc->SlaveOf[axis] = static_cast<int8_t>(settings.SlaveOf(axis));
    }
    arc->Count = count;
    arc->Abscissa = static_cast<uint8_t>(axes.Abscissa);
    arc->Ordinate = static_cast<uint8_t>(axes.Ordinate);
    arc->Linear = static_cast<uint8_t>(axes.Linear);

    BuildSubProgram(program, record, {}, false, std::move(arc));
}

void ExpandCannedCycle(TGCodeProgram& program, TGCodeBlock& block, TGCodeLine& record)
{
    const TModalState& modal = program.Modal;
    const TGCodeBlock& previous = program.Work().PreviousCompiled;
    const double previousZ = previous.Coord[axZ];
    const double previousF = previous.F;
    const double retract = modal.CycleRetractInitial ? modal.CycleInitialZ : modal.CycleR;

    const double pecks =
        modal.CycleQ != 0.0 ? std::trunc(std::fabs((modal.CycleR - modal.CycleZ) / modal.CycleQ)) : 0.0;
    const bool refused = !(pecks <= MaxCyclePecks);
    if (refused) {
        AddLogMessage("Line " + LineText(program, record) + ": a peck depth of " + FormatFloat(modal.CycleQ) +
                          " mm would need more than " + std::to_string(MaxCyclePecks) +
                          " pecks; the hole is not drilled",
                      lkError);
    }
    const int32_t peckCount = refused ? 0 : static_cast<int32_t>(pecks);
    // Positioning, down to R, the pecks there and back, the bottom, the dwell, the retract.
    const int64_t moves = refused ? 3 : 4 + 2 * static_cast<int64_t>(peckCount) + (modal.CycleP > 0 ? 1 : 0);
    SpendLoadWork(LoadWorkLeft(), WorkPerExpansion + moves * WorkPerMove, TopLevelLine(program, record), [&] {
        return "this drilling cycle needs " + std::to_string(moves) + " moves (" + std::to_string(peckCount) +
            " pecks)";
    });

    TGCodeBlock move = block;
    move.G = 1;
    move.M = -1;
    move.S = 0;
    move.H = 0;
    move.ClearWords();  // T, I, J, K, R and Q 0
    move.Flags = wfAllAxes;
    move.MoreFlags = 0;

    std::vector<TGCodeBlock> blocks;
    blocks.reserve(static_cast<std::size_t>(5 + 2 * peckCount));
    auto add = [&](double z, double f) {
        move.Coord[axZ] = z;
        move.F = f;
        for (int axis = axX; axis <= axZ; ++axis)
            CopySlaveAxis(program.Settings(), axis, move);
        blocks.push_back(move);
    };

    add(previousZ, previousF);
    add(modal.CycleR, previousF);
    if (!refused) {
        const double peckDepth = std::fabs(modal.CycleQ);
        for (int32_t k = 1; k <= peckCount; ++k) {
            add(modal.CycleR - k * peckDepth, modal.CycleF);
            add(modal.CycleR, previousF);
        }
        add(modal.CycleZ, modal.CycleF);
        if (modal.CycleP > 0) {
            TGCodeBlock dwell = blocks.back();
            dwell.G = 4;
            dwell.P = modal.CycleP;
            blocks.push_back(dwell);
        }
    }
    add(retract, previousF);

    BuildSubProgram(program, record, std::move(blocks), false);
    block.Coord[axZ] = retract;
    block.F = previousF;
}
