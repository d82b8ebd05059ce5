#pragma once
// Draws the scene of the tool-path view with OpenGL's fixed-function
// pipeline (a compatibility-profile context): the path from a vertex buffer,
// everything else from display lists compiled once from the CPU geometry of
// SceneBuilder.h. The frame decides what to rebuild and when; the renderer
// only holds the GPU copies and paints them in the view's order:
//
//   1. clear, depth test, model-view := identity
//   2. pan, then the rotations about X, Y and Z
//   3. scaled by the camera: the work box and the rack (shifted by minus the
//      machine system's offset), the grid, the travel line, the path
//   4. scaled, at the controller position: the tool (3-D model or flat cross)
//   5. unscaled: the axis gizmo
//
// Every call needs the renderer's context current.

#include <array>
#include <cstdint>
#include <vector>

#include "ui/view/Camera.h"
#include "ui/view/SceneBuilder.h"

class QOpenGLFunctions_2_0;

// What one paint draws besides the lists.
struct TScenePaint
{
    TModelCamera Camera;
    TViewPan Pan;
    int Width = 1;  // device pixels
    int Height = 1;
    bool ShowGrid = true;
    bool ShowLimits = true;  // the work box (only with the grid)
    std::array<double, 3> Controller{};  // tool position, mm
    std::array<double, 3> MachineOffset{};  // the machine system's offset, mm
    bool TravelLine = false;
    std::array<double, 3> TravelEnd{};  // the path's first vertex
    std::vector<TRackPlace> Rack;  // machine coordinates
    TToolShape Tool = TToolShape::Cross;
};

class TSceneRenderer
{
public:
    explicit TSceneRenderer(QOpenGLFunctions_2_0& gl);
    ~TSceneRenderer();
    TSceneRenderer(const TSceneRenderer&) = delete;
    TSceneRenderer& operator=(const TSceneRenderer&) = delete;

    // Moves the path's strip into the vertex buffer (the CPU copy is freed).
    void SetPath(TPathGeometry& path);
    void SetGrid(const TSceneGeometry& grid);
    void SetWorkBox(const TSceneGeometry& box);
    void SetTool(const TSceneGeometry& model, const TSceneGeometry& cross);
    void SetGizmo(const TSceneGeometry& gizmo);
    void SetRack(const TSceneGeometry& holder, const TSceneGeometry& cross);

    bool HasGizmo() const { return FHasGizmo; }
    bool HasRack() const { return FHasRack; }
    int64_t PathVertexCount() const { return FPathVertices; }
    // Bytes the path takes in the vertex buffer.
    int64_t PathBufferBytes() const { return FPathVertices * static_cast<int64_t>(sizeof(TSceneVertex)); }

    // One paint into the current framebuffer (viewport and projection included).
    void Paint(const TScenePaint& paint, const TRgba& clearColor);

private:
    enum TList : int
    {
        lGrid,
        lToolModel,
        lToolCross,
        lGizmo,
        lWorkBox,
        lRackHolder,
        lRackCross,
        ListCount,
    };

    void Compile(TList list, const TSceneGeometry& geometry);
    void Call(TList list);
    void Draw(const TSceneGeometry& geometry);

    QOpenGLFunctions_2_0& FGl;
    unsigned FListBase = 0;
    std::array<bool, ListCount> FCompiled{};
    unsigned FPathBuffer = 0;
    int64_t FPathVertices = 0;
    bool FHasGizmo = false;
    bool FHasRack = false;
};
