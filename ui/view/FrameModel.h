#pragma once
// TFrameModel: the 3-D view of the loaded program's tool path, with the grid,
// the machine's work box, the tool-change rack, the tool at the controller's
// position, a travel line to the start of the path and an axis gizmo.
//
// A self-contained widget. InitGL checks that an OpenGL context can be made
// (compatibility profile, fixed-function drawing, 24-bit depth buffer) and
// only then puts an OpenGL canvas inside the frame (a QOpenGLWidget, or on
// platforms that compose no OpenGL widgets, such as Qt's offscreen one, a
// widget showing what its own context drew off-screen): a window holding an
// OpenGL widget on a platform without OpenGL cannot even be shown, so
// without OpenGL the frame stays a plain widget in the background colour. The main window places one in its layout and calls the entry
// points below; the settings dialog calls ApplyViewSettings and
// ResetWorkBox. Everything runs on the GUI thread but the build of a large
// path (the path worker, below).
//
// Entry points:
//   InitGL(program)         once, after creating the frame: binds the main
//                           window's program object and sets up OpenGL (the
//                           canvas draws from its first showing). When no
//                           context can be made the frame reports it once
//                           ("OpenGL init error!", or "OpenGL is init error!
//                           Please install video driver!" when the context
//                           lacks the fixed-function calls) and stays inert:
//                           every paint, resize and request is ignored, and
//                           the rest of the window works.
//   RequestRepaint(rebuild, line)
//                           after loading a program (true, 0) and from the
//                           main window's own paint (false, 0): rebuild the
//                           path with `line` highlighted (a large program's
//                           on the path worker, see below). Throttled: paints
//                           at once when more than 50 ms passed since the
//                           last throttled paint, else 100 ms later. Requests
//                           made before the deferred paint are merged: a
//                           pending rebuild is kept by a later request
//                           without one.
//   HighlightLine(line)     when the listing's focused line changes: that
//                           line is drawn over the path in the selected
//                           colour, through the same throttle; the path is
//                           not rebuilt.
//   ApplyViewSettings()     after the settings dialog changed ViewSettings:
//                           colours, grid, zoom extents; rebuilds what they touch.
//   ResetWorkBox()          after every apply of the settings dialog: the work
//                           box is rebuilt at the next paint (no repaint).
//   Zoom(n)                 +1 zoom in, -1 zoom out; paints at once.
//   SetScale(s)             scale 1 or 10 from the main window; paints at once.
//   ViewXY/ViewXZ/ViewYZ/ViewXYZ()
//                           the four standard views; pan and scale stay.
//   SetGridVisible(on)      the main window's grid toggle; paints at once.
//
// The mouse: any button pressed and dragged pans, the right button rotates;
// the wheel zooms; a double click resets scale and pan. While the camera
// moves (a drag, the wheel) the scene is drawn at half the resolution,
// unsmoothed, and a big path at a coarser level; the exact picture follows
// once the camera has rested for SettleMs.
//
// The path of a program of WorkerPathVertices vertices or more is built on
// a worker thread (ui/view/PathBuilder.h): the frame goes on drawing the
// path it has, the grid and the tool (the window stays live) until the
// worker hands the finished lists over; then only their upload into OpenGL
// is left for the window's thread. A smaller path is built in the paint, so
// that it shows in that very paint. A newer program, a newer rebuild and
// StopPathBuild stop the build under way and wait for its worker (it looks
// at its stop flag every few thousand vertices): afterwards nothing of the
// frame reads the program it was building, which may then be changed or
// freed. SetProgram with another program does the same.
//
// Painting: the entry points above only say what to draw and ask the canvas
// for an update; the drawing itself happens in the canvas' paintGL, where Qt
// expects it (drawn elsewhere, Qt's own composition clears it). The scene is
// kept off-screen between camera changes, so the tool marker, which follows
// the machine (the frame looks at the controller position every
// MotionPollMs and asks for a throttled repaint when it moved), costs only a
// copy and the tool.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QImage>
#include <QWidget>
#include <QTimer>

#include "ui/view/Camera.h"
#include "ui/view/PathBuilder.h"
#include "ui/view/SceneBuilder.h"

class QOpenGLFunctions_2_0;
class IViewMachine;
class TSceneRenderer;
class TGCodeProgram;
class TModelCanvas;

// Message texts and caption of the start-up failures.
inline constexpr const char* OpenGLErrorCaption = "OpenGL error!";
inline constexpr const char* OpenGLInitError = "OpenGL init error!";
inline constexpr const char* OpenGLDriverError = "OpenGL is init error! Please install video driver!";

// Gap before a throttled paint after a request, and after a resize, ms.
constexpr int RequestRepaintLimitMs = 50;
constexpr int ResizeRepaintLimitMs = 10;
// How often the frame looks whether the machine moved, and how long the
// camera rests before the exact picture is drawn, ms.
constexpr int MotionPollMs = 50;
constexpr int SettleMs = 150;
// Paths of about this many vertices or more are built on the path worker;
// smaller ones take a few milliseconds in the paint.
constexpr int64_t WorkerPathVertices = 20000;

class TFrameModel : public QWidget
{
    Q_OBJECT

public:
    explicit TFrameModel(QWidget* parent = nullptr);
    ~TFrameModel() override;

    // ---- entry points (see above) ----
    void InitGL(TGCodeProgram* program);
    // Another program takes the bound one's place (a finished load); the
    // next rebuild draws it. A path build of the former one is stopped and
    // waited for.
    void SetProgram(TGCodeProgram* program);
    // The path build under way on the worker stops and is waited for:
    // afterwards the frame does not read the program until the next paint
    // (which builds its path anew). The path on show stays.
    void StopPathBuild();
    void RequestRepaint(bool rebuild, int32_t line);
    void HighlightLine(int32_t line);
    void ApplyViewSettings();
    void ResetWorkBox();
    void Zoom(int n);
    void SetScale(float scale);
    void ViewXY();
    void ViewXZ();
    void ViewYZ();
    void ViewXYZ();
    void SetGridVisible(bool on);

    // The throttle: paints at once when more than `limitMs` passed since the
    // last throttled paint (plus the last paint's duration when that took
    // longer), else (re)starts the 100 ms timer.
    void RepaintThrottled(int limitMs);
    // One paint now, outside the throttle (swap: show it; without swap the
    // scene is only drawn into the frame's buffer).
    void Paint(bool swap = true);
    // The deferred paint (the repaint timer's handler): carries out the
    // pending request; when the throttle still holds it back (a slow last
    // paint), the timer runs again rather than dropping it.
    void TimerRepaintTimer();
    // The motion poll (the poll timer's handler): a throttled repaint when
    // the controller position, the run state or the run line changed since
    // the last look.
    void PollMachine();
    // The camera has rested (the settle timer's handler): the exact picture.
    void CameraSettled();

    // ---- state, for the main window and tests ----
    bool IsGLReady() const { return FGLReady; }
    bool HasFailed() const { return FFailed; }
    const TModelCamera& Camera() const { return FCamera; }
    const TViewPan& Pan() const { return FPan; }
    bool GridVisible() const { return FGridVisible; }
    bool RepaintPending() const { return FTimerRepaint.isActive(); }
    bool RebuildPending() const { return FRebuildPath; }
    int32_t HighlightLine() const { return FHighlightLine; }
    // The line drawn highlighted now (-1 before the first build).
    int32_t ShownHighlightLine() const { return FShownHighlight; }
    bool CameraMoving() const { return FMoving; }
    // Paints carried out through Paint (throttled or at once).
    int64_t PaintCount() const { return FPaintCount; }
    // Path builds so far (counted when their path takes its place), and the
    // vertices and buffer bytes of the current path.
    int64_t PathBuildCount() const { return FPathBuilds; }
    // A path is being built on the worker (the previous path is on show).
    bool PathBuilding() const { return FBuilder.Building(); }
    // Tests: called on the path worker before each build walks the program
    // (TPathBuilder::SetBuildHook).
    void SetPathBuildHook(std::function<void(const std::atomic<bool>& stop)> hook)
    {
        FBuilder.SetBuildHook(std::move(hook));
    }
    int64_t PathVertexCount() const;
    int64_t PathBufferBytes() const;
    // The canvas' paints (paintGL), the scene's draws into its off-screen
    // copy, and the path level and vertices in that copy.
    int64_t CanvasPaintCount() const { return FCanvasPaints; }
    // The frame asked the canvas for a paint that has not happened yet (what
    // was last built is not on screen yet).
    bool CanvasUpdatePending() const { return FUpdateAsked; }
    int64_t SceneDrawCount() const;
    size_t DrawnPathLevel() const;
    size_t DrawnPathVertices() const;
    size_t PathLevelCount() const;
    // The frame as the window shows it (a grab of the widget, through Qt's
    // own composition); a null image while OpenGL is not ready.
    QImage Screenshot();

    // The machine the paint asks for positions and the run (the machine
    // layer unless a test installs another; not owned).
    void SetMachine(IViewMachine* machine);

signals:
    // The canvas has painted (after CanvasPaintCount went up).
    void CanvasPainted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class TGLWidgetCanvas;
    friend class TImageCanvas;
    // From the canvas, its context current.
    void CanvasInitialized();
    void CanvasPaint();
    void CanvasResized();

    void FrameResize();
    bool ProbeContext();
    void ReportFailure(const char* text);
    void ReleaseGL();
    void TakeViewSettings();
    void PaintScene();
    void BuildLists();
    void StartPathBuild(const TGCodeProgram& program);
    void InstallPath(std::unique_ptr<TPathBuild> build);
    // The worker's lists are ready (queued to the frame's thread).
    void PathBuildFinished();
    void CameraMoved();
    void UpdateCanvas();

    TModelCamera FCamera;
    TViewPan FPan;
    TViewMouse FMouse;
    TRepaintThrottle FThrottle;
    QTimer FTimerRepaint;
    QTimer FTimerMotion;
    QTimer FTimerSettle;
    TViewParams FParams;
    IViewMachine* FMachine;

    TGCodeProgram* FProgram = nullptr;
    TModelCanvas* FCanvas = nullptr;  // owned by the frame as its child
    QOpenGLFunctions_2_0* FGl = nullptr;
    std::unique_ptr<TSceneRenderer> FRenderer;
    bool FInitCalled = false;
    bool FContextReady = false;
    bool FGLReady = false;
    bool FFailed = false;
    bool FInPaint = false;
    bool FMoving = false;  // the camera moved and has not rested yet

    // The pending request.
    bool FRebuildPath = false;
    int32_t FHighlightLine = 0;

    // The path as last built.
    bool FPathBuilt = false;
    int32_t FPathBlockCount = 0;
    double FPathMinX = 0.0;  // the extent of the program it was built from, for the grid
    double FPathMaxX = 0.0;
    double FPathMinY = 0.0;
    double FPathMaxY = 0.0;
    bool FHasFirstVertex = false;
    TGCodeBlock FFirstVertex;
    TPathGeometry FPath;  // the CPU copy, for the highlight
    int32_t FShownHighlight = -1;
    bool FHighlightBuilt = false;

    // What the motion poll saw last.
    std::array<int32_t, AxisCount> FSeenSteps{};
    int32_t FSeenRunState = 0;
    int32_t FSeenRunLine = 0;

    bool FGridVisible = true;
    bool FGridBuilt = false;
    bool FGridInch = false;
    bool FToolBuilt = false;
    bool FWorkBoxBuilt = false;

    int64_t FPaintCount = 0;
    int64_t FCanvasPaints = 0;
    bool FUpdateAsked = false;
    int64_t FPathBuilds = 0;

    // The path worker (its finished call is queued to this frame, which
    // Qt drops once the frame is gone; the builder is destroyed, and its
    // worker waited for, before the frame's other members).
    int32_t FBuildBlockCount = 0;  // the block count of the program being built
    std::unique_ptr<TPathBuild> FReadyBuild;  // handed over, not yet uploaded
    TPathBuilder FBuilder{[this] {
        QMetaObject::invokeMethod(
            this, [this] { PathBuildFinished(); }, Qt::QueuedConnection);
    }};
};
