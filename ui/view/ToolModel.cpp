// The solid and line models of the view: a cylinder and disk generator, the
// tool (tip at the origin, shank up along +Z), the flat tool cross, the axis
// gizmo and the rack's tool holder and cross.
//
// A cylinder of n slices has n facets around its axis, vertex k at angle
// 2 pi k / n counter-clockwise from +X seen from +Z; its facets wind
// counter-clockwise seen from outside, a disk's seen from +Z, so back faces
// can be culled. Facets of zero area (the tip of a cone, the centre of a
// disk) are left out.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/view/SceneBuilder.h"

namespace {

constexpr double Pi = std::numbers::pi;
constexpr int ModelSlices = 13;
constexpr int ArrowSlices = 4;
constexpr float GizmoLineWidth = 1.5f;

TRgba Grey(double level) { return FloatColor(level, level, level); }

TSceneVertex Place(const TQuadricFrame& f, double x, double y, double z, TRgba color)
{
    const double px = f.Origin[0] + f.AxisX[0] * x + f.AxisY[0] * y + f.AxisZ[0] * z;
    const double py = f.Origin[1] + f.AxisX[1] * x + f.AxisY[1] * y + f.AxisZ[1] * z;
    const double pz = f.Origin[2] + f.AxisX[2] * x + f.AxisY[2] * y + f.AxisZ[2] * z;
    return {static_cast<float>(px), static_cast<float>(py), static_cast<float>(pz), color};
}

void AddTriangle(TSceneGeometry& g, const TSceneVertex& a, const TSceneVertex& b, const TSceneVertex& c)
{
    g.Triangles.push_back(a);
    g.Triangles.push_back(b);
    g.Triangles.push_back(c);
}

void AddEdge(TSceneGeometry& g, const TSceneVertex& a, const TSceneVertex& b)
{
    if (a.X == b.X && a.Y == b.Y && a.Z == b.Z)
        return;
    g.Lines.push_back(a);
    g.Lines.push_back(b);
}

// A coaxial part of a model: a disk (height 0, radius Inner..Outer) or a
// cylinder (radius Inner at Z to Outer at Z + Height).
struct TModelPart
{
    double Z;
    double Height;
    double Inner;  // a cylinder's base radius
    double Outer;  // a cylinder's top radius
    double Grey;
};

void AddPart(TSceneGeometry& g, const TModelPart& part)
{
    TQuadricFrame frame;
    frame.Origin = {0.0, 0.0, part.Z};
    if (part.Height == 0.0)
        AddDisk(g, std::min(part.Inner, part.Outer), std::max(part.Inner, part.Outer), ModelSlices, Grey(part.Grey),
                TQuadricStyle::Fill, frame);
    else
        AddCylinder(g, part.Inner, part.Outer, part.Height, ModelSlices, Grey(part.Grey), TQuadricStyle::Fill, frame);
}

// The tool, bottom up: the cutter's cone and body, the collar, the holder.
constexpr TModelPart ToolParts[] = {
    {0.0, 8.0, 0.0, 4.0, 0.8},  // cone from the tip
    {8.0, 0.1, 4.0, 4.0, 0.48},  // band
    {8.1, 7.9, 4.0, 4.0, 0.8},  // shank
    {16.0, 0.0, 4.0, 8.0, 0.4},  // ring under the holder
    {16.0, 0.1, 8.0, 8.0, 0.48},  // band
    {16.1, 3.9, 8.0, 8.0, 0.4},  // holder
    {20.0, 0.0, 0.0, 8.0, 0.4},  // top
    {20.0, 0.0, 7.8, 8.0, 0.48},  // top rim
};

// The rack's tool holder, bottom up.
constexpr TModelPart RackParts[] = {
    {-10.0, 0.0, 0.0, 0.9, 0.8}, {-10.0, 0.0, 0.9, 1.0, 0.48}, {-10.0, 0.1, 1.0, 1.0, 0.48},
    {-9.9, 4.9, 1.0, 1.0, 0.8},  {-4.9, 0.0, 0.0, 7.9, 0.48},  {-4.9, 0.0, 7.9, 8.0, 0.8},
    {-4.9, 0.1, 8.0, 8.0, 0.8},  {-4.8, 2.9, 8.0, 8.0, 0.48},  {-1.9, 1.0, 8.0, 6.0, 0.8},
    {-0.9, 0.1, 6.0, 6.0, 0.48}, {-0.8, 1.5, 6.0, 6.0, 0.8},   {0.7, 0.1, 6.0, 6.0, 0.48},
    {0.8, 1.0, 6.0, 8.0, 0.8},   {1.8, 2.9, 8.0, 8.0, 0.48},   {4.7, 0.1, 8.0, 8.0, 0.8},
    {4.8, 0.1, 8.0, 6.0, 0.48},  {4.9, 0.1, 6.0, 6.0, 0.8},    {5.0, 7.7, 6.0, 4.0, 0.48},
    {12.7, 0.1, 4.0, 4.0, 0.8},  {12.8, 0.0, 3.9, 4.0, 0.8},   {12.8, 0.0, 0.0, 3.9, 0.48},
};

}  // namespace

void AddCylinder(TSceneGeometry& geometry, double base, double top, double height, int slices, TRgba color,
                 TQuadricStyle style, const TQuadricFrame& frame)
{
    if (slices < 3)
        slices = 3;
    for (int k = 0; k < slices; ++k) {
        const double a0 = 2.0 * Pi * k / slices;
        const double a1 = 2.0 * Pi * (k + 1) / slices;
        const TSceneVertex b0 = Place(frame, base * std::cos(a0), base * std::sin(a0), 0.0, color);
        const TSceneVertex b1 = Place(frame, base * std::cos(a1), base * std::sin(a1), 0.0, color);
        const TSceneVertex t0 = Place(frame, top * std::cos(a0), top * std::sin(a0), height, color);
        const TSceneVertex t1 = Place(frame, top * std::cos(a1), top * std::sin(a1), height, color);
        if (style == TQuadricStyle::Fill) {
            if (base != 0.0)
                AddTriangle(geometry, b0, b1, t1);
            if (top != 0.0)
                AddTriangle(geometry, b0, t1, t0);
        } else {
            AddEdge(geometry, b0, t0);  // along the side
            AddEdge(geometry, b0, b1);  // around the base
            AddEdge(geometry, t0, t1);  // around the top
        }
    }
}

void AddDisk(TSceneGeometry& geometry, double inner, double outer, int slices, TRgba color, TQuadricStyle style,
             const TQuadricFrame& frame)
{
    if (slices < 3)
        slices = 3;
    for (int k = 0; k < slices; ++k) {
        const double a0 = 2.0 * Pi * k / slices;
        const double a1 = 2.0 * Pi * (k + 1) / slices;
        const TSceneVertex i0 = Place(frame, inner * std::cos(a0), inner * std::sin(a0), 0.0, color);
        const TSceneVertex i1 = Place(frame, inner * std::cos(a1), inner * std::sin(a1), 0.0, color);
        const TSceneVertex o0 = Place(frame, outer * std::cos(a0), outer * std::sin(a0), 0.0, color);
        const TSceneVertex o1 = Place(frame, outer * std::cos(a1), outer * std::sin(a1), 0.0, color);
        if (style == TQuadricStyle::Fill) {
            AddTriangle(geometry, i0, o0, o1);
            if (inner != 0.0)
                AddTriangle(geometry, i0, o1, i1);
        } else {
            AddEdge(geometry, i0, o0);
            AddEdge(geometry, o0, o1);
            AddEdge(geometry, i0, i1);
        }
    }
}

TSceneGeometry BuildToolModel()
{
    TSceneGeometry tool;
    for (const TModelPart& part : ToolParts)
        AddPart(tool, part);
    return tool;
}

TSceneGeometry BuildToolCross(TRgba selected)
{
    TSceneGeometry cross;
    cross.AddLine(-10, 0, 0, 10, 0, 0, selected);
    cross.AddLine(0, -10, 0, 0, 10, 0, selected);
    return cross;
}

TSceneGeometry BuildGizmo()
{
    TSceneGeometry gizmo;
    gizmo.LineWidth = GizmoLineWidth;
    const TRgba red = FloatColor(1, 0, 0);
    const TRgba green = FloatColor(0, 1, 0);
    const TRgba blue = FloatColor(0, 0, 1);

    // X: the arrow turned 90 degrees about Y (its +Z along +X).
    gizmo.AddLine(0, 0, 0, 50, 0, 0, red);
    TQuadricFrame headX;
    headX.Origin = {42, 0, 0};
    headX.AxisX = {0, 0, -1};
    headX.AxisZ = {1, 0, 0};
    AddCylinder(gizmo, 4, 0, 8, ArrowSlices, red, TQuadricStyle::Lines, headX);
    gizmo.AddLine(58, 14, 14, 52, 8, 8, red);
    gizmo.AddLine(58, 8, 8, 52, 14, 14, red);

    // Y: turned -90 degrees about X (its +Z along +Y).
    gizmo.AddLine(0, 0, 0, 0, 50, 0, green);
    TQuadricFrame headY;
    headY.Origin = {0, 42, 0};
    headY.AxisY = {0, 0, -1};
    headY.AxisZ = {0, 1, 0};
    AddCylinder(gizmo, 4, 0, 8, ArrowSlices, green, TQuadricStyle::Lines, headY);
    gizmo.AddLine(14, 58, 14, 8, 52, 8, green);
    gizmo.AddLine(8, 58, 8, 11, 55, 11, green);

    // Z: along +Z as built.
    gizmo.AddLine(0, 0, 0, 0, 0, 50, blue);
    TQuadricFrame headZ;
    headZ.Origin = {0, 0, 42};
    AddCylinder(gizmo, 4, 0, 8, ArrowSlices, blue, TQuadricStyle::Lines, headZ);
    gizmo.AddLine(8, 8, 58, 14, 14, 58, blue);
    gizmo.AddLine(14, 14, 58, 8, 8, 52, blue);
    gizmo.AddLine(8, 8, 52, 14, 14, 52, blue);
    return gizmo;
}

TSceneGeometry BuildRackHolder()
{
    TSceneGeometry holder;
    for (const TModelPart& part : RackParts)
        AddPart(holder, part);
    return holder;
}

TSceneGeometry BuildRackCross(TRgba selected)
{
    TSceneGeometry cross;
    cross.AddLine(-10, 0, 0, 10, 0, 0, selected);
    cross.AddLine(0, -10, 0, 0, 10, 0, selected);
    cross.AddLine(0, 0, -10, 0, 0, 10, selected);
    return cross;
}
