// The path, the view settings as the view reads them, the work box, the rack
// places and the small rules of one paint.

#include "ui/view/SceneBuilder.h"

#include <algorithm>
#include <cmath>

namespace {

// The value is clamped to 0..1 and then rounded to the nearest byte: 0.5 gives 127.5, which rounds
// to 128; -0.2 gives 0 and 1.3 gives 255.
uint8_t FloatByte(double v)
{
    const double clamped = std::clamp(v, 0.0, 1.0);
    return static_cast<uint8_t>(std::lround(clamped * 255.0));
}

int32_t ClampSetting(int32_t value, int32_t low, int32_t high) { return std::clamp(value, low, high); }

}  // namespace

// The stored alpha is ignored, so every path and grid line is fully opaque.
TRgba LineColor(const TColorBytes& color) { return {color.Red, color.Green, color.Blue, 255}; }

TRgba FloatColor(double r, double g, double b, double a)
{
    return {FloatByte(r), FloatByte(g), FloatByte(b), FloatByte(a)};
}

// Each call appends two vertices, so Lines always holds an even count; the doubles are narrowed to
// float here.
void TSceneGeometry::AddLine(double x0, double y0, double z0, double x1, double y1, double z1, TRgba color)
{
    Lines.push_back({static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(z0), color});
    Lines.push_back({static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(z1), color});
}

// Colours go through LineColor and come out opaque; only ClearColor keeps the stored alpha. Each
// number is clamped: a GridStep of 0 becomes 1, a GridWidth of -5 becomes 1 and a ZoomWidth of
// 200000 becomes 100000.
TViewParams ViewParamsFromSettings(const TViewSettings& settings)
{
    TViewParams params;
    params.Colors.Background = LineColor(settings.Background);
    params.Colors.RapidAbove = LineColor(settings.RapidAbove);
    params.Colors.RapidBelow = LineColor(settings.RapidBelow);
    params.Colors.FeedAbove = LineColor(settings.FeedAbove);
    params.Colors.FeedBelow = LineColor(settings.FeedBelow);
    params.Colors.Selected = LineColor(settings.SelectedLine);
    params.Colors.Grid = LineColor(settings.Grid);
    params.Colors.Grid10 = LineColor(settings.Grid10);
    params.Colors.LimitsBox = LineColor(settings.LimitsBox);
    params.ClearColor = {settings.Background.Red, settings.Background.Green, settings.Background.Blue,
                         settings.Background.Alpha};
    // Any nonzero stored value counts as on.
    params.ShowGrid = settings.ShowGrid != 0;
    params.ShowLimits = settings.ShowLimits != 0;
    params.GridStep = ClampSetting(settings.GridStep, MinGridStep, MaxGridStep);
    params.TableWidth = ClampSetting(settings.GridWidth, 1, MaxTableSize);
    params.TableHeight = ClampSetting(settings.GridHeight, 1, MaxTableSize);
    params.ZoomWidth = static_cast<float>(ClampSetting(settings.ZoomWidth, 1, MaxZoomWidth));
    params.ZoomHeight = static_cast<float>(ClampSetting(settings.ZoomHeight, 1, MaxZoomHeight));
    return params;
}

// ---- path -------------------------------------------------------------------------------

TRgba PathColor(int32_t line, const TGCodeBlock& target, int32_t highlightLine, const TViewColors& colors)
{
    // The highlight wins over the move type, so a highlighted rapid below zero still gets
    // Selected.
    if (line == highlightLine)
        return colors.Selected;
    // Only a Z strictly below 0 picks the below colour, so Z equal to 0 is drawn as above. A G of
    // 0 is a rapid; every other G value takes the feed colours.
    const bool below = target.Coord[axZ] < 0.0;
    if (target.G == 0)
        return below ? colors.RapidBelow : colors.RapidAbove;
    return below ? colors.FeedBelow : colors.FeedAbove;
}

namespace {

// Thrown out of the vertex walk, whose sink cannot end it otherwise, when
// the build's stop flag is raised; caught in BuildPath.
struct TPathWalkStopped
{};

}  // namespace

TPathGeometry BuildPath(const TGCodeProgram& program, int32_t highlightLine, const TViewColors& colors,
                        const std::atomic<bool>* stop)
{
    TPathGeometry path;
    path.BlockCount = program.BlockCount();
    // One vertex per record is the usual count (arcs and cycles add more).
    path.Strip.reserve(static_cast<size_t>(program.LineCount()));
    path.VertexLine.reserve(static_cast<size_t>(program.LineCount()));
    // This is a countdown, read only when stop is given: the flag is first read at the 4096th
    // vertex and then every 4096 after that. A null stop costs nothing per vertex.
    uint32_t untilLook = PathStopEvery;
    try {
        program.WalkVertices(
            [&](int32_t line, const TGCodeBlock& target) {
                if (stop != nullptr && --untilLook == 0) {
                    untilLook = PathStopEvery;
                    if (stop->load(std::memory_order_relaxed))
                        throw TPathWalkStopped{};
                }
                // The first target of the walk is kept once, for the travel line.
                if (!path.HasFirstVertex) {
                    path.FirstVertex = target;
                    path.HasFirstVertex = true;
                }
                // Strip and VertexLine are pushed together, so index i in one matches index i in
                // the other.
                path.Strip.push_back({static_cast<float>(target.Coord[axX]), static_cast<float>(target.Coord[axY]),
                                      static_cast<float>(target.Coord[axZ]),
                                      PathColor(line, target, highlightLine, colors)});
                path.VertexLine.push_back(line);
            },
            -1);
    } catch (const TPathWalkStopped&) {
        // The partial strip is still returned; Stopped tells callers it is not the whole path.
        path.Stopped = true;
    }
    return path;
}

int64_t PathVerticesAbout(const TGCodeProgram& program, int64_t enough)
{
    // The loop ends only once count reaches enough, so the result can pass it by one record's
    // blocks. With enough at 10 and count at 9, a sub-program of 5 blocks gives 14.
    int64_t count = 0;
    for (int32_t i = 0; i < program.LineCount() && count < enough; ++i) {
        const TGCodeProgram* sub = program.SubProgramAt(i);
        count += sub != nullptr ? sub->BlockCount() : 1;
    }
    return count;
}

// ---- work box ---------------------------------------------------------------------------

TSceneGeometry BuildWorkBox(const TAxisSizeRows& sizes, TRgba color)
{
    TSceneGeometry box;
    const double x0 = sizes[axX].Min;
    const double x1 = sizes[axX].Max;
    const double y0 = sizes[axY].Min;
    const double y1 = sizes[axY].Max;
    const double z0 = sizes[axZ].Min;
    const double z1 = sizes[axZ].Max;
    // The box has twelve edges, four around each Z face and four uprights between them, so it
    // holds 24 line vertices.
    for (const double z : {z0, z1}) {
        box.AddLine(x0, y0, z, x1, y0, z, color);
        box.AddLine(x1, y0, z, x1, y1, z, color);
        box.AddLine(x1, y1, z, x0, y1, z, color);
        box.AddLine(x0, y1, z, x0, y0, z, color);
    }
    box.AddLine(x0, y0, z0, x0, y0, z1, color);
    box.AddLine(x1, y0, z0, x1, y0, z1, color);
    box.AddLine(x1, y1, z0, x1, y1, z1, color);
    box.AddLine(x0, y1, z0, x0, y1, z1, color);
    return box;
}

// ---- rack -------------------------------------------------------------------------------

std::vector<TRackPlace> RackPlaces(const TToolSettings& settings, int currentTool)
{
    std::vector<TRackPlace> places;
    // Without automatic tool change, or with a tool count of zero or less, there are no places.
    if (settings.UseAtc == 0 || settings.ToolCount <= 0)
        return places;
    const TAxisPosition& change = settings.ChangePosition;
    const int count = settings.ToolCount;
    for (int tool = 1; tool <= count; ++tool) {
        // Tools are numbered from 1 to ToolCount; a tool with no record is skipped.
        const std::shared_ptr<const TToolRecord> record = GetTool(tool);
        if (!record)
            continue;
        const TAxisPosition& own = record->RackPosition;
        TRackPlace place;
        place.Tool = tool;
        bool ownXY = false;
        // X and Y: the tool's own, else the common change position's.
        bool placed = true;
        for (const int axis : {axX, axY}) {
            double value = 0.0;
            if (own.Axis[axis].Use != 0) {
                value = own.Axis[axis].Position;
                ownXY = true;
            } else if (change.Axis[axis].Use != 0) {
                value = change.Axis[axis].Position;
            } else {
                placed = false;
            }
            (axis == axX ? place.X : place.Y) = value;
        }
        if (!placed)
            continue;
        // The change position's Z is taken only when the tool used its own X or Y. A tool placed
        // wholly at the change X and Y needs its own Z, or it is left out.
        if (own.Axis[axZ].Use != 0)
            place.Z = own.Axis[axZ].Position;
        else if (ownXY && change.Axis[axZ].Use != 0)
            place.Z = change.Axis[axZ].Position;
        else
            continue;
        place.Current = tool == currentTool;
        places.push_back(place);
    }
    return places;
}

// ---- paint rules ------------------------------------------------------------------------

bool ShowTravelLine(bool hasFirstVertex, int32_t runState, int32_t runLine)
{
    return hasFirstVertex && (runState == 0 || runLine == 0);
}

std::array<double, 3> StepsToMm(const std::array<int32_t, AxisCount>& steps)
{
    // Only X, Y and Z are converted; each axis's steps are divided by that axis's PulsesPerUnit.
    return {steps[axX] / PulsesPerUnit(axX), steps[axY] / PulsesPerUnit(axY), steps[axZ] / PulsesPerUnit(axZ)};
}
