// The view frame: OpenGL start-up, the request and throttle wiring, the
// mouse, and the rebuild rules of the scene's parts:
//
//   path      the program's block count changed since the last build (or
//             the build under way), or a rebuild was requested; a large path
//             on the path worker, taken over at the paint after it is done
//   grid      never built, the inch display changed, after every path build
//             (the program's bounds may have changed) and after new view settings
//   work box  after new view settings and ResetWorkBox
//   tool      after new view settings
//   gizmo, rack holder   once

#include "ui/view/FrameModel.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <string>

#include <QEnterEvent>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLWidget>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QOpenGLFunctions_2_0>
#include <QOpenGLVersionFunctionsFactory>
#include <QPalette>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include "gcode/GCodeProgram.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"
#include "platform/qt/Colors.h"
#include "platform/qt/Prompter.h"
#include "ui/view/SceneRenderer.h"
#include "ui/view/ViewMachine.h"

namespace {

constexpr int DepthBits = 24;
constexpr int DesignWidth = 320;
constexpr int DesignHeight = 240;

QSurfaceFormat ViewFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 0);
    format.setDepthBufferSize(DepthBits);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

}  // namespace

// The OpenGL surface inside the frame. It draws what the frame tells it and
// leaves every mouse and wheel event to the frame (an event a widget does
// not take goes on to its parent). Two kinds: an OpenGL widget where the
// window system composes them (X11, Wayland), else a plain widget that
// draws into an off-screen framebuffer of its own context and shows the
// picture it reads back (Qt's offscreen platform, which makes contexts when
// it reaches an X display but composes no OpenGL widgets).
class TModelCanvas
{
public:
    virtual ~TModelCanvas() = default;
    virtual QWidget* Widget() = 0;
    virtual QOpenGLContext* Context() = 0;
    virtual void MakeCurrent() = 0;
    virtual void DoneCurrent() = 0;
    // The framebuffer a paint draws into (its context current).
    virtual unsigned Target() = 0;
};

class TGLWidgetCanvas final : public QOpenGLWidget, public TModelCanvas
{
public:
    explicit TGLWidgetCanvas(TFrameModel& frame) : QOpenGLWidget(&frame), FFrame(frame) { setFormat(ViewFormat()); }

    QWidget* Widget() override { return this; }
    QOpenGLContext* Context() override { return context(); }
    void MakeCurrent() override { makeCurrent(); }
    void DoneCurrent() override { doneCurrent(); }
    unsigned Target() override { return defaultFramebufferObject(); }

protected:
    void initializeGL() override { FFrame.CanvasInitialized(); }
    void resizeGL(int, int) override { FFrame.CanvasResized(); }
    void paintGL() override { FFrame.CanvasPaint(); }

private:
    TFrameModel& FFrame;
};

class TImageCanvas final : public QWidget, public TModelCanvas
{
public:
    explicit TImageCanvas(TFrameModel& frame) : QWidget(&frame), FFrame(frame)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        FContext.setFormat(ViewFormat());
        FSurface.setFormat(ViewFormat());
        FSurface.create();
    }
    ~TImageCanvas() override
    {
        if (FContext.isValid() && FTarget) {
            FContext.makeCurrent(&FSurface);
            FTarget.reset();
            FContext.doneCurrent();
        }
    }

    // Makes the context and leaves it current; false when none can be made.
    bool Start() { return FContext.create() && FSurface.isValid() && FContext.makeCurrent(&FSurface); }

    QWidget* Widget() override { return this; }
    QOpenGLContext* Context() override { return &FContext; }
    void MakeCurrent() override { FContext.makeCurrent(&FSurface); }
    void DoneCurrent() override { FContext.doneCurrent(); }
    unsigned Target() override
    {
        const qreal ratio = devicePixelRatioF();
        const QSize size(std::max(1, static_cast<int>(width() * ratio)),
                         std::max(1, static_cast<int>(height() * ratio)));
        if (!FTarget || FTarget->size() != size)
            FTarget = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        return FTarget->handle();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        MakeCurrent();
        Target();
        FTarget->bind();
        FFrame.CanvasPaint();
        const QImage image = FTarget->toImage();
        DoneCurrent();
        QPainter painter(this);
        painter.drawImage(rect(), image);
    }
    void resizeEvent(QResizeEvent*) override { FFrame.CanvasResized(); }

private:
    TFrameModel& FFrame;
    QOpenGLContext FContext;
    QOffscreenSurface FSurface;
    std::unique_ptr<QOpenGLFramebufferObject> FTarget;
};

namespace {

// Platforms whose windows compose OpenGL widgets; on the others the view
// draws off-screen and shows the picture.
bool PlatformShowsOpenGLWidgets()
{
    const QString name = QGuiApplication::platformName();
    return name != QStringLiteral("offscreen") && name != QStringLiteral("minimal") &&
        name != QStringLiteral("linuxfb") && name != QStringLiteral("vnc");
}

}  // namespace

TFrameModel::TFrameModel(QWidget* parent) : QWidget(parent), FMachine(&MachineViewLink())
{
    resize(DesignWidth, DesignHeight);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::WheelFocus);
    FTimerRepaint.setSingleShot(true);
    FTimerRepaint.setInterval(RepaintTimerMs);
    connect(&FTimerRepaint, &QTimer::timeout, this, &TFrameModel::TimerRepaintTimer);
    FTimerMotion.setInterval(MotionPollMs);
    connect(&FTimerMotion, &QTimer::timeout, this, &TFrameModel::PollMachine);
    FTimerSettle.setSingleShot(true);
    FTimerSettle.setInterval(SettleMs);
    connect(&FTimerSettle, &QTimer::timeout, this, &TFrameModel::CameraSettled);
    FParams = ViewParamsFromSettings(ViewSettings);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(ViewSettings.Background));
    setPalette(palette);
}

TFrameModel::~TFrameModel()
{
    // The worker reads the program, which the owner frees after the frame.
    FBuilder.Stop();
    FProgram = nullptr;
    FGLReady = false;
    if (FCanvas == nullptr)
        return;
    // The canvas goes first, while the frame is whole: its context's end
    // must not call back into a frame half destroyed.
    if (QOpenGLContext* ctx = FCanvas->Context()) {
        disconnect(ctx, nullptr, this, nullptr);
        if (FRenderer) {
            FCanvas->MakeCurrent();
            FRenderer.reset();
            FCanvas->DoneCurrent();
        }
    }
    delete FCanvas;
    FCanvas = nullptr;
}

void TFrameModel::SetProgram(TGCodeProgram* program)
{
    if (program != FProgram) {
        FBuilder.Stop();
        FReadyBuild.reset();
    }
    FProgram = program;
}

void TFrameModel::StopPathBuild()
{
    if (!FBuilder.Building())
        return;
    FBuilder.Stop();
    FRebuildPath = true;
}

void TFrameModel::SetMachine(IViewMachine* machine) { FMachine = machine != nullptr ? machine : &MachineViewLink(); }

// ---- start-up ---------------------------------------------------------------------------

void TFrameModel::InitGL(TGCodeProgram* program)
{
    SetProgram(program);
    TakeViewSettings();
    if (FInitCalled)
        return;
    FInitCalled = true;
    if (!ProbeContext())
        return;
    if (PlatformShowsOpenGLWidgets()) {
        FCanvas = new TGLWidgetCanvas(*this);  // starts at its first showing
    } else {
        auto* canvas = new TImageCanvas(*this);
        FCanvas = canvas;
        if (!canvas->Start()) {
            AddLogMessage("The tool-path view: no OpenGL context could be made.", lkError);
            ReportFailure(OpenGLInitError);
            delete FCanvas;
            FCanvas = nullptr;
            return;
        }
        CanvasInitialized();
        canvas->DoneCurrent();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FCanvas->Widget());
    if (isVisible())
        FCanvas->Widget()->show();
}

// Makes a context of the view's format once, apart from any window: without
// one the canvas is never created.
bool TFrameModel::ProbeContext()
{
    QOpenGLContext context;
    context.setFormat(ViewFormat());
    QOffscreenSurface surface;
    surface.setFormat(ViewFormat());
    surface.create();
    if (!context.create() || !surface.isValid() || !context.makeCurrent(&surface)) {
        AddLogMessage("The tool-path view: no OpenGL context could be made.", lkError);
        ReportFailure(OpenGLInitError);
        return false;
    }
    const bool fixedFunction = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_0>(&context) != nullptr;
    context.doneCurrent();
    if (!fixedFunction) {
        AddLogMessage("The tool-path view: the OpenGL context offers no fixed-function drawing.", lkError);
        ReportFailure(OpenGLDriverError);
        return false;
    }
    return true;
}

void TFrameModel::CanvasInitialized()
{
    try {
        QOpenGLContext* ctx = FCanvas->Context();
        FGl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_0>(ctx);
        if (FGl == nullptr)
            throw std::runtime_error("the context offers no OpenGL 2.0 compatibility functions");
        FRenderer = std::make_unique<TSceneRenderer>(*FGl);
        connect(ctx, &QOpenGLContext::aboutToBeDestroyed, this, &TFrameModel::ReleaseGL, Qt::DirectConnection);
        FContextReady = true;
        FGLReady = !FFailed;
        if (FGLReady)
            FTimerMotion.start();
    } catch (const std::exception& error) {
        AddLogMessage(std::string("OpenGL start of the tool-path view: ") + error.what(), lkError);
        FRenderer.reset();
        FGl = nullptr;
        ReportFailure(OpenGLDriverError);
    }
}

void TFrameModel::ReleaseGL()
{
    FCanvas->MakeCurrent();
    FRenderer.reset();
    FCanvas->DoneCurrent();
    FGl = nullptr;
    FContextReady = false;
    FGLReady = false;
    FTimerMotion.stop();
    // A new context (the frame moved to another window) builds everything anew.
    FPathBuilt = FGridBuilt = FToolBuilt = FWorkBoxBuilt = FHighlightBuilt = false;
}

void TFrameModel::ReportFailure(const char* text)
{
    if (FFailed)
        return;
    FFailed = true;
    FGLReady = false;
    FTimerRepaint.stop();
    FTimerMotion.stop();
    // Shown once the current event is done, not inside it.
    const QString message = QString::fromUtf8(text);
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            Prompter().Message(this, QString::fromUtf8(OpenGLErrorCaption), message, TPromptIcon::Error, pbOk);
        },
        Qt::QueuedConnection);
}

// ---- settings ---------------------------------------------------------------------------

void TFrameModel::TakeViewSettings()
{
    FParams = ViewParamsFromSettings(ViewSettings);
    FCamera.DepthFactor = FParams.ZoomWidth;
    FCamera.ProjHigh = FParams.ZoomHeight;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(ViewSettings.Background));
    setPalette(palette);
    FGridVisible = FParams.ShowGrid;
}

void TFrameModel::ApplyViewSettings()
{
    TakeViewSettings();
    FGridBuilt = false;
    FWorkBoxBuilt = false;
    FToolBuilt = false;
    FrameResize();
}

void TFrameModel::ResetWorkBox() { FWorkBoxBuilt = false; }

// ---- requests and the throttle ----------------------------------------------------------

void TFrameModel::RequestRepaint(bool rebuild, int32_t line)
{
    if (!FGLReady)
        return;
    // Merged with a request not yet painted: a later request without a
    // rebuild must not cancel the rebuild, or the path would go stale.
    if (rebuild || !FRebuildPath)
        FHighlightLine = line;
    FRebuildPath = FRebuildPath || rebuild;
    RepaintThrottled(RequestRepaintLimitMs);
}

void TFrameModel::HighlightLine(int32_t line)
{
    if (!FGLReady)
        return;
    FHighlightLine = line;
    if (line != FShownHighlight || !FHighlightBuilt) {
        FShownHighlight = line;
        FHighlightBuilt = false;  // new segments at the next paint; the path stays
    }
    RepaintThrottled(RequestRepaintLimitMs);
}

void TFrameModel::PollMachine()
{
    if (!FGLReady || FProgram == nullptr)
        return;
    std::array<int32_t, AxisCount> steps{};
    FMachine->ControllerSteps(steps);
    const int32_t state = FMachine->RunState(FProgram);
    const int32_t line = FMachine->RunLine(FProgram);
    if (steps == FSeenSteps && state == FSeenRunState && line == FSeenRunLine)
        return;
    FSeenSteps = steps;
    FSeenRunState = state;
    FSeenRunLine = line;
    RepaintThrottled(RequestRepaintLimitMs);
}

void TFrameModel::CameraMoved()
{
    FMoving = true;
    FTimerSettle.start();
}

void TFrameModel::CameraSettled()
{
    FTimerSettle.stop();
    if (!FMoving)
        return;
    FMoving = false;
    if (FGLReady && FCanvas != nullptr)
        UpdateCanvas();  // the exact picture, when the level differs
}

void TFrameModel::RepaintThrottled(int limitMs)
{
    if (!FGLReady)
        return;
    if (FThrottle.Request(limitMs)) {
        Paint(true);
        FTimerRepaint.stop();
    } else {
        FTimerRepaint.start();
    }
}

void TFrameModel::TimerRepaintTimer()
{
    FTimerRepaint.stop();
    if (FGLReady)
        RepaintThrottled(RequestRepaintLimitMs);
}

void TFrameModel::FrameResize()
{
    if (!FGLReady || width() == 0 || height() == 0)
        return;
    // The viewport and projection are set by every paint from the frame's size.
    RepaintThrottled(ResizeRepaintLimitMs);
}

void TFrameModel::CanvasResized() { FrameResize(); }

// ---- camera entry points ----------------------------------------------------------------

void TFrameModel::Zoom(int n)
{
    FCamera.Scale = ZoomScale(FCamera.Scale, n);
    Paint(true);
}

void TFrameModel::SetScale(float scale)
{
    FCamera.Scale = scale < MinScale ? MinScale : scale;
    Paint(true);
}

void TFrameModel::ViewXY()
{
    const auto r = StandardViewRotation(TStandardView::XY);
    FCamera.RotX = r[0];
    FCamera.RotY = r[1];
    FCamera.RotZ = r[2];
    Paint(true);
}

void TFrameModel::ViewXZ()
{
    const auto r = StandardViewRotation(TStandardView::XZ);
    FCamera.RotX = r[0];
    FCamera.RotY = r[1];
    FCamera.RotZ = r[2];
    Paint(true);
}

void TFrameModel::ViewYZ()
{
    const auto r = StandardViewRotation(TStandardView::YZ);
    FCamera.RotX = r[0];
    FCamera.RotY = r[1];
    FCamera.RotZ = r[2];
    Paint(true);
}

void TFrameModel::ViewXYZ()
{
    const auto r = StandardViewRotation(TStandardView::XYZ);
    FCamera.RotX = r[0];
    FCamera.RotY = r[1];
    FCamera.RotZ = r[2];
    Paint(true);
}

void TFrameModel::SetGridVisible(bool on)
{
    FGridVisible = on;
    Paint(true);
}

// ---- mouse ------------------------------------------------------------------------------

void TFrameModel::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    FMouse.Press(p.x(), p.y());
}

void TFrameModel::mouseReleaseEvent(QMouseEvent*)
{
    FMouse.Release();
    if (FMoving)
        FTimerSettle.start(0);  // the drag is over: the exact picture soon
}

void TFrameModel::leaveEvent(QEvent*) { FMouse.Leave(); }

void TFrameModel::enterEvent(QEnterEvent*)
{
    setFocus(Qt::MouseFocusReason);  // so that the wheel reaches the frame
}

void TFrameModel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const bool right = (event->buttons() & Qt::RightButton) != 0;
    if (FMouse.Move(p.x(), p.y(), right, width(), height(), FCamera, FPan)) {
        CameraMoved();
        RepaintThrottled(RequestRepaintLimitMs);
    }
}

void TFrameModel::wheelEvent(QWheelEvent* event)
{
    const int n = WheelSteps(event->angleDelta().y());
    FCamera.Scale = ZoomScale(FCamera.Scale, n);
    if (n != 0)
        CameraMoved();
    Paint(true);
    event->accept();
}

void TFrameModel::mouseDoubleClickEvent(QMouseEvent*)
{
    FCamera.Scale = 1.0f;
    FPan = TViewPan{};
    Paint(true);
}

// ---- painting ---------------------------------------------------------------------------

void TFrameModel::Paint(bool swap)
{
    if (!FGLReady || FProgram == nullptr || FInPaint)
        return;
    ++FPaintCount;
    // The lists are brought up to date now (so a rebuild happens once, at
    // the request); the drawing is the canvas' paintGL's, at Qt's next
    // composition of the window.
    FCanvas->MakeCurrent();
    BuildLists();
    FCanvas->DoneCurrent();
    if (swap)
        UpdateCanvas();
}

void TFrameModel::UpdateCanvas()
{
    FUpdateAsked = true;
    FCanvas->Widget()->update();
}

void TFrameModel::CanvasPaint()
{
    ++FCanvasPaints;
    FUpdateAsked = false;
    if (!FGLReady || FProgram == nullptr || !FRenderer) {
        if (FGl != nullptr) {
            SetOpaqueClearColor(*FGl, FParams.ClearColor);
            FGl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
    } else {
        PaintScene();
    }
    emit CanvasPainted();
}

void TFrameModel::BuildLists()
{
    const TGCodeProgram& program = *FProgram;
    if (FReadyBuild)
        InstallPath(std::move(FReadyBuild));
    const int32_t blocks = program.BlockCount();
    const bool stale = FBuilder.Building() ? blocks != FBuildBlockCount : !FPathBuilt || blocks != FPathBlockCount;
    if (FRebuildPath || stale) {
        FRebuildPath = false;
        StartPathBuild(program);
    }
    const bool inch = WorkState.InchDisplay != 0;
    if (!FGridBuilt || FGridInch != inch) {
        // Around the path on show (a newer program's may still be on the worker).
        TGridInput grid;
        grid.MinX = FPathMinX;
        grid.MaxX = FPathMaxX;
        grid.MinY = FPathMinY;
        grid.MaxY = FPathMaxY;
        grid.Inch = inch;
        grid.GridStep = FParams.GridStep;
        grid.TableWidth = FParams.TableWidth;
        grid.TableHeight = FParams.TableHeight;
        grid.Grid = FParams.Colors.Grid;
        grid.Grid10 = FParams.Colors.Grid10;
        FRenderer->SetGrid(BuildGrid(grid));
        FGridBuilt = true;
        FGridInch = inch;
    }
    if (!FWorkBoxBuilt) {
        FRenderer->SetWorkBox(BuildWorkBox(AxisSizeSettings, FParams.Colors.LimitsBox));
        FWorkBoxBuilt = true;
    }
    if (!FToolBuilt) {
        FRenderer->SetTool(BuildToolModel(), BuildToolCross(FParams.Colors.Selected));
        FToolBuilt = true;
    }
    if (!FRenderer->HasGizmo())
        FRenderer->SetGizmo(BuildGizmo());
    if (!FRenderer->HasRack())
        FRenderer->SetRack(BuildRackHolder(), BuildRackCross(FParams.Colors.Selected));
    if (!FHighlightBuilt) {
        FRenderer->SetHighlight(HighlightSegments(FPath, FShownHighlight, FParams.Colors.Selected));
        FHighlightBuilt = true;
    }
}

void TFrameModel::StartPathBuild(const TGCodeProgram& program)
{
    if (PathVerticesAbout(program, WorkerPathVertices) >= WorkerPathVertices) {
        FBuildBlockCount = program.BlockCount();
        FBuilder.Start(program, FParams.Colors);
        return;
    }
    FBuilder.Stop();
    InstallPath(BuildPathLists(program, FParams.Colors));
}

// With the canvas' context current.
void TFrameModel::InstallPath(std::unique_ptr<TPathBuild> build)
{
    // The highlight is drawn over the path, so the path carries only the move colours.
    FPath = std::move(build->Path);
    FPathBlockCount = FPath.BlockCount;
    FPathMinX = build->MinX;
    FPathMaxX = build->MaxX;
    FPathMinY = build->MinY;
    FPathMaxY = build->MaxY;
    FHasFirstVertex = FPath.HasFirstVertex;
    FFirstVertex = FPath.FirstVertex;
    FRenderer->SetPath(FPath, build->Levels);
    FPathBuilt = true;
    FShownHighlight = FHighlightLine;
    FHighlightBuilt = false;
    FGridBuilt = false;  // the program's bounds may have changed
    ++FPathBuilds;
}

void TFrameModel::PathBuildFinished()
{
    std::unique_ptr<TPathBuild> build = FBuilder.Take();
    if (!build)
        return;  // overtaken by a newer build, or stopped
    FReadyBuild = std::move(build);
    if (!FGLReady || FProgram == nullptr)
        return;  // taken at the next paint
    // Its own paint, outside the throttle: the path has waited long enough.
    Paint(true);
}

void TFrameModel::PaintScene()
{
    TClock& clock = GetClock();
    const int64_t start = clock.Now();
    FInPaint = true;

    BuildLists();

    TScenePaint paint;
    paint.Camera = FCamera;
    paint.Pan = FPan;
    QWidget* canvas = FCanvas->Widget();
    const qreal ratio = canvas->devicePixelRatioF();
    paint.Width = static_cast<int>(canvas->width() * ratio);
    paint.Height = static_cast<int>(canvas->height() * ratio);
    paint.ShowGrid = FGridVisible;
    paint.ShowLimits = FParams.ShowLimits;
    std::array<int32_t, AxisCount> steps{};
    FMachine->ControllerSteps(steps);
    paint.Controller = StepsToMm(steps);
    std::array<int32_t, AxisCount> offset{};
    FMachine->MachineOffsetSteps(offset);
    paint.MachineOffset = StepsToMm(offset);
    paint.TravelLine = ShowTravelLine(FHasFirstVertex, FMachine->RunState(FProgram), FMachine->RunLine(FProgram));
    paint.TravelEnd = {FFirstVertex.Coord[axX], FFirstVertex.Coord[axY], FFirstVertex.Coord[axZ]};
    paint.Rack = RackPlaces(ToolSettings, GetCurrentTool());
    paint.Tool = ToolShapeFor(FCamera);
    paint.Moving = FMoving;
    FRenderer->Paint(paint, FParams.ClearColor, FCanvas->Target());

    FInPaint = false;
    const int64_t ticksPerMs = std::max<int64_t>(clock.Frequency() / 1000, 1);
    FThrottle.SetLastPaintDuration((clock.Now() - start) / ticksPerMs);
}

// ---- state ------------------------------------------------------------------------------

int64_t TFrameModel::PathVertexCount() const { return FRenderer ? FRenderer->PathVertexCount() : 0; }

int64_t TFrameModel::PathBufferBytes() const { return FRenderer ? FRenderer->PathBufferBytes() : 0; }

int64_t TFrameModel::SceneDrawCount() const { return FRenderer ? FRenderer->SceneDraws() : 0; }

size_t TFrameModel::DrawnPathLevel() const { return FRenderer ? FRenderer->DrawnLevel() : 0; }

size_t TFrameModel::DrawnPathVertices() const { return FRenderer ? FRenderer->DrawnPathVertices() : 0; }

size_t TFrameModel::PathLevelCount() const { return FRenderer ? FRenderer->LevelCount() : 0; }

QImage TFrameModel::Screenshot()
{
    if (!FGLReady)
        return {};
    return grab().toImage();
}
