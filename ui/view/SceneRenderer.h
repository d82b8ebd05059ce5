#pragma once
// Draws the scene of the tool-path view with OpenGL's fixed-function
// pipeline (a compatibility-profile context): the path from a vertex buffer
// (with index buffers for its coarser levels, PathLevels.h), everything else
// from display lists compiled once from the CPU geometry of SceneBuilder.h.
// The frame decides what to rebuild and when; the renderer only holds the
// GPU copies and paints them in the view's order:
//
//   1. clear, depth test, model-view := identity
//   2. pan, then the rotations about X, Y and Z
//   3. scaled by the camera: the work box and the rack (shifted by minus the
//      machine system's offset), the grid
//   4. unscaled: the axis gizmo
//   5. scaled: the path, over the grid and the gizmo (neither leaves depth)
//   6. over that picture, scaled: the travel line, the highlighted line and,
//      at the controller position, the tool (3-D model or flat cross)
//
// Steps 1 to 5 depend only on the camera, the window size and the geometry;
// they are drawn into an off-screen buffer, which later paints only copy as
// long as none of that changed. The tool moving with the machine, the travel
// line and the highlight are drawn over the copy, so they cost a few hundred
// vertices whatever the size of the program.
//
// The path's segments are drawn smoothed, with the depth test GL_LEQUAL and
// without depth writes: arcs of 0.1 mm chords are half a pixel per chord at
// the usual zoom, and each chord adds its share of the colour instead of
// hiding the next one's.
//
// Every call needs the renderer's context current.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/view/Camera.h"
#include "ui/view/PathLevels.h"
#include "ui/view/SceneBuilder.h"

class QOpenGLFunctions_2_0;
class QOpenGLFramebufferObject;

// The colour the view's buffer is cleared to: the background, opaque
// whatever alpha the settings store (Qt composes the widget by its alpha).
void SetOpaqueClearColor(QOpenGLFunctions_2_0& gl, const TRgba& colour);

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
    // The camera is moving: the scene is drawn smaller, unsmoothed, and the path may be coarser.
    bool Moving = false;
    // Every vertex of the path whatever the zoom (to compare with the levels).
    bool FullDetail = false;
};

// While the camera moves, the scene is drawn at 1 / MovingPictureDivisor
// of the window's resolution, unsmoothed, and stretched over the window;
// the path at the coarsest level that strays from it by at most
// MovingPathPixels window pixels (one pixel of that smaller picture), unless
// that level has more than MovingPathBudget vertices: then the finest level
// within the budget. A frame of a million-line program then stays well
// within 33 ms on Mesa's software renderer with two threads.
constexpr int MovingPictureDivisor = 2;
constexpr double MovingPathPixels = 2.0;
constexpr size_t MovingPathBudget = 40000;
// The highlighted line's segment ends are drawn as squares this many
// pixels wide, so the line shows at any zoom.
constexpr float HighlightPointSize = 3.0f;
// The exact picture strays from the path by at most this share of a pixel,
// unless that level has more than RestingPathBudget vertices: then the
// finest level within that budget (a path so dense that half a pixel still
// leaves millions of vertices shows as a filled area anyway, and drawing
// them would hold the window for seconds after every camera move).
constexpr double ExactPathPixels = 0.5;
constexpr size_t RestingPathBudget = 600000;

class TSceneRenderer
{
public:
    explicit TSceneRenderer(QOpenGLFunctions_2_0& gl);
    ~TSceneRenderer();
    TSceneRenderer(const TSceneRenderer&) = delete;
    TSceneRenderer& operator=(const TSceneRenderer&) = delete;

    // Copies the path's strip into the vertex buffer and its levels into the
    // index buffer (the caller keeps its copy, for the highlight).
    void SetPath(const TPathGeometry& path, const std::vector<TPathLevel>& levels);
    // The segments drawn over the path in the selected colour (none: empty).
    void SetHighlight(const TSceneGeometry& segments);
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

    // One paint into the framebuffer `target` (0: the window's own): the
    // scene from the off-screen copy (drawn anew when its inputs changed),
    // then the tool, travel line and highlight over it.
    void Paint(const TScenePaint& paint, const TRgba& clearColor, unsigned target);

    // How often the scene was drawn into the off-screen copy, the level and
    // vertices of the path in the copy as it stands.
    int64_t SceneDraws() const { return FSceneDraws; }
    size_t DrawnLevel() const { return FDrawnLevel; }
    size_t DrawnPathVertices() const { return FDrawnVertices; }
    size_t LevelCount() const { return FLevels.size(); }
    const TPathLevel& Level(size_t i) const { return FLevelInfo[i]; }
    // The level a paint would draw the path at.
    size_t LevelFor(const TScenePaint& paint) const;

private:
    // What the off-screen copy was drawn from.
    struct TSceneKey
    {
        TModelCamera Camera;
        TViewPan Pan;
        int Width = 0;
        int Height = 0;
        bool ShowGrid = false;
        bool ShowLimits = false;
        std::array<double, 3> MachineOffset{};
        std::vector<TRackPlace> Rack;
        TRgba Clear;
        size_t Level = 0;
        int64_t Generation = -1;

        bool operator==(const TSceneKey&) const = default;
    };
    struct TLevelRange
    {
        size_t First = 0;  // first index in the index buffer
        size_t Count = 0;
    };

    void DrawScene(const TScenePaint& paint, const TRgba& clearColor, size_t level);
    void DrawPath(size_t level);
    void DrawOverlay(const TScenePaint& paint);
    void PaintMoving(const TScenePaint& paint, const TRgba& clearColor, unsigned target, size_t level);
    void CopyScene(unsigned texture, int width, int height);
    void DrawHighlightEnds();
    void ModelView(const TScenePaint& paint);
    void SmoothDepthTestedLines();
    void BlendKeepingAlpha();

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
    unsigned FIndexBuffer = 0;
    int64_t FPathVertices = 0;
    std::vector<TLevelRange> FLevels;
    std::vector<TPathLevel> FLevelInfo;  // tolerance and count (no indices)
    TSceneGeometry FHighlight;
    bool FHasGizmo = false;
    bool FHasRack = false;

    std::unique_ptr<QOpenGLFramebufferObject> FScene;
    std::unique_ptr<QOpenGLFramebufferObject> FMovingScene;  // the smaller picture of a moving camera
    TSceneKey FSceneKey;
    int64_t FGeneration = 0;  // bumped by every change of the geometry
    int64_t FSceneDraws = 0;
    size_t FDrawnLevel = 0;
    size_t FDrawnVertices = 0;
};
