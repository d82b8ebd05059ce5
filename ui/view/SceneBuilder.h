#pragma once
// The geometry of the tool-path view, built on the CPU as plain data: the
// path, the grid with its axis lines, the work box, the tool models, the axis
// gizmo and the rack. The frame (FrameModel.cpp) hands these arrays to
// OpenGL: the path into a vertex buffer, the rest into display lists. Nothing
// here calls OpenGL, so every builder is tested as it stands.
//
// Positions are millimetres. The path, grid and travel line are in the work
// coordinates the interpreter produces; the work box and the rack are in
// machine coordinates and the paint shifts them by minus the machine
// system's offset.
//
// Memory: a vertex is 16 bytes (three floats and four colour bytes); the path
// holds one vertex per motion target, so a million-line program takes about
// 16 MB while it is built and the same again in the vertex buffer.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"

// A colour as OpenGL takes it: red, green, blue, alpha bytes.
struct TRgba
{
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    uint8_t A = 255;

    bool operator==(const TRgba&) const = default;
};

// A stored view colour as drawn: red, green and blue, fully opaque (the
// stored alpha is not used for lines).
TRgba LineColor(const TColorBytes& color);

// A colour given as floats 0..1 (fixed colours of the view).
TRgba FloatColor(double r, double g, double b, double a = 1.0);

// One vertex handed to OpenGL.
struct TSceneVertex
{
    float X = 0.0f;
    float Y = 0.0f;
    float Z = 0.0f;
    TRgba Color;
};
static_assert(sizeof(TSceneVertex) == 16, "the vertex buffer layout is 3 floats and 4 bytes");

// Lines (pairs of vertices, GL_LINES) and solid triangles (GL_TRIANGLES) of one list.
struct TSceneGeometry
{
    std::vector<TSceneVertex> Lines;
    std::vector<TSceneVertex> Triangles;
    float LineWidth = 1.0f;

    void AddLine(double x0, double y0, double z0, double x1, double y1, double z1, TRgba color);
};

// ---- view settings as the view uses them ------------------------------------------------

// Ranges of the settings dialog; a settings file may hold anything, and a
// grid step of 0 or a zoom of 0 would hang or flatten the view, so the view
// clamps what it reads to these.
constexpr int32_t MinGridStep = 1;
constexpr int32_t MaxGridStep = 1000;
constexpr int32_t MaxTableSize = 100000;  // grid width and height, mm
constexpr int32_t MaxZoomWidth = 100000;
constexpr int32_t MaxZoomHeight = 20000;

struct TViewColors
{
    TRgba Background;
    TRgba RapidAbove;  // G00, Z >= 0
    TRgba RapidBelow;  // G00, Z < 0
    TRgba FeedAbove;  // other motion, Z >= 0
    TRgba FeedBelow;  // other motion, Z < 0
    TRgba Selected;  // the highlighted line, the tool cross, the rack sign
    TRgba Grid;
    TRgba Grid10;
    TRgba LimitsBox;
};

struct TViewParams
{
    TViewColors Colors;
    TRgba ClearColor;  // the background with its stored alpha
    bool ShowGrid = true;
    bool ShowLimits = true;
    double GridStep = 10.0;  // mm
    double TableWidth = 300.0;  // mm
    double TableHeight = 400.0;
    float ZoomWidth = 100.0f;  // the camera's depth factor
    float ZoomHeight = 100.0f;  // the camera's projection high bound
};

TViewParams ViewParamsFromSettings(const TViewSettings& settings);

// ---- the path ---------------------------------------------------------------------------

// The colour of the segment that ends at a target: the selected colour for
// the highlighted line, else G00's or the other motion's colour, the "below"
// variant when the target's Z is below 0.
TRgba PathColor(int32_t line, const TGCodeBlock& target, int32_t highlightLine, const TViewColors& colors);

// The path as one line strip: every vertex carries the colour of the
// segment that ends on it (OpenGL's flat shading takes a segment's colour
// from its last vertex).
struct TPathGeometry
{
    std::vector<TSceneVertex> Strip;
    std::vector<int32_t> VertexLine;  // the program line each strip vertex ends
    bool HasFirstVertex = false;
    TGCodeBlock FirstVertex;  // the first motion target of the walk
    int32_t BlockCount = 0;  // the program's block count when it was built
    bool Stopped = false;  // the build was stopped before the walk's end: not the program's whole path

    // Bytes the strip and its line numbers hold (their capacity).
    size_t MemoryBytes() const
    {
        return Strip.capacity() * sizeof(TSceneVertex) + VertexLine.capacity() * sizeof(int32_t);
    }
};

// A highlight line that matches no program line: the path built with it
// carries only the move colours (the view draws the highlight over it).
constexpr int32_t NoHighlightLine = INT32_MIN;

// Walks the program's vertices (its own executor context, so a run walking
// the same program on its thread is neither seen nor disturbed). stop: a
// flag another thread may raise (a newer program, the view closing); the
// walk looks at it every PathStopEvery vertices and gives up, the path then
// marked Stopped.
constexpr uint32_t PathStopEvery = 4096;
TPathGeometry BuildPath(const TGCodeProgram& program, int32_t highlightLine, const TViewColors& colors,
                        const std::atomic<bool>* stop = nullptr);

// About how many vertices the walk of the program gives, counted no further
// than `enough`: one a record, or its expansion's blocks (an expansion inside
// an expansion counts as one block). The view takes it to choose where to
// build a path; it reads a record's flag and at most one lookup a record.
int64_t PathVerticesAbout(const TGCodeProgram& program, int64_t enough);

// ---- the grid ---------------------------------------------------------------------------

struct TGridInput
{
    double MinX = 0.0;  // the program's bounds
    double MaxX = 0.0;
    double MinY = 0.0;
    double MaxY = 0.0;
    bool Inch = false;  // inch display: a quarter-inch grid
    double GridStep = 10.0;  // mm, without inch display
    double TableWidth = 300.0;  // mm
    double TableHeight = 400.0;
    TRgba Grid;
    TRgba Grid10;
};

// Where the lines go. Lines are counted by integer index, line i at i ×
// Step, so that the axis lines (index 0) and the major lines (every
// MajorEvery-th index) are found exactly for any step, inch steps included.
struct TGridLayout
{
    double Step = 10.0;  // mm between lines
    double Margin = 20.0;  // added beyond a program that leaves the table
    double Tick = 5.0;  // lines overhang their ends by this; ticks sit this far past a line
    int32_t MajorEvery = 10;  // every this many lines in the x10 colour
    int64_t LowX = 0;  // first and last line index along X and Y
    int64_t HighX = 0;
    int64_t LowY = 0;
    int64_t HighY = 0;
};

// Most lines along one axis: more (a program reaching 1e9 mm) coarsens the
// step tenfold until they fit, instead of building billions of lines.
constexpr int64_t MaxGridLinesPerAxis = 100001;

TGridLayout GridLayoutFor(const TGridInput& input);

// Fixed colours of the axis lines.
TRgba GridAxisXColor();  // the line y = 0: red, alpha 0.3
TRgba GridAxisYColor();  // the line x = 0: green, alpha 0.3

TSceneGeometry BuildGrid(const TGridInput& input);

// ---- work box, tool, gizmo, rack ---------------------------------------------------------

// The soft-limit box of X, Y, Z (whether or not the limits are on), machine coordinates.
TSceneGeometry BuildWorkBox(const TAxisSizeRows& sizes, TRgba color);

// The 3-D tool (tip at the origin, along +Z) and the flat cross.
TSceneGeometry BuildToolModel();
TSceneGeometry BuildToolCross(TRgba selected);
// The axis gizmo: X red, Y green, Z blue, arrows and letters.
TSceneGeometry BuildGizmo();
// A tool holder of the rack, and the three-axis cross of the current tool's place.
TSceneGeometry BuildRackHolder();
TSceneGeometry BuildRackCross(TRgba selected);

// Where each tool of the rack stands (machine coordinates, mm), for the
// rack as it is drawn: nothing without automatic tool change. A tool without
// its own X (or Y) takes the common change position's when that is used,
// else it is not drawn; its Z is its own, else the change position's when it
// used at least one of its own X and Y and the change position has a Z, else
// it is not drawn.
struct TRackPlace
{
    int Tool = 0;
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    bool Current = false;  // drawn with the cross instead of a holder

    bool operator==(const TRackPlace&) const = default;
};
std::vector<TRackPlace> RackPlaces(const TToolSettings& settings, int currentTool);

// ---- quadrics ---------------------------------------------------------------------------

// Where a quadric stands: its origin and the model directions of its own X,
// Y and Z (a quadric is built along its own +Z).
struct TQuadricFrame
{
    std::array<double, 3> Origin{0.0, 0.0, 0.0};
    std::array<double, 3> AxisX{1.0, 0.0, 0.0};
    std::array<double, 3> AxisY{0.0, 1.0, 0.0};
    std::array<double, 3> AxisZ{0.0, 0.0, 1.0};
};

enum class TQuadricStyle
{
    Fill,  // triangles
    Lines,  // the edges of its facets
};

// A cylinder (or cone) of `slices` facets and one stack from radius base at
// z 0 to radius top at z height.
void AddCylinder(TSceneGeometry& geometry, double base, double top, double height, int slices, TRgba color,
                 TQuadricStyle style, const TQuadricFrame& frame = {});
// A flat ring (a disk when inner is 0) at z 0 facing +Z.
void AddDisk(TSceneGeometry& geometry, double inner, double outer, int slices, TRgba color, TQuadricStyle style,
             const TQuadricFrame& frame = {});

// ---- what one paint needs from the machine ------------------------------------------------

// The travel line from the tool to the start of the path: while the program
// has no run, or its run is still on line 0.
bool ShowTravelLine(bool hasFirstVertex, int32_t runState, int32_t runLine);

// Motor steps (axis order) as millimetres; a pulses-per-unit value of 0 counts as 1.
std::array<double, 3> StepsToMm(const std::array<int32_t, AxisCount>& steps);
