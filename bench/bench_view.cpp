// The tool-path view with a large program: MILLRUNE_BENCH_LINES lines
// (1,000,000 by default) of short moves, a Z step now and then and an arc
// every few dozen lines.
//   - SceneBuild: the path's vertex walk with its colours, and the grid (what
//     a rebuild does on the CPU; target: under 1 s for a million lines);
//   - PathLevels: the path's levels of detail built from its strip;
//   - Rotate/0, /1, /2: turning the view, every frame drawn anew into an
//     800 x 600 framebuffer, finished and one pixel read back: every vertex
//     of the path, smoothed (0); a drag's frame, at half the resolution,
//     unsmoothed, at the drag's level (1); the exact level, smoothed (2);
//     side by side in one run (target for the drag: 30 frames per second
//     under llvmpipe);
//   - FirstFrame: from the program's text to its first frame (target: 3 s);
//   - ToolRepaint: the tool moving over a still camera (target: 10 ms);
//   - RotateHuge/1, /2: a path of 10 million vertices turned while dragging
//     and at rest;
//   - ShowStall/0, /1, /2: the program shown in the view's frame inside a
//     window, from the request to the path on screen: the longest the
//     window's thread was held at once (longest_stall_ms; target: under
//     1 s with every core busy), on a quiet machine (0) and with one (1) or
//     two (2) spinning threads a core (a load average of about twice the
//     cores), as the load's plan and check and other programs keep them;
//     the frame builds the path on its worker;
//   - InPaintStall/0, /1, /2: the same build and upload done on the
//     window's thread in one go (what the paint did before the worker took
//     it over), for comparison; upload_ms is the upload alone, the part
//     that stays on the window's thread.
// The drawing benchmarks use whatever OpenGL the display offers (Mesa's
// llvmpipe under xvfb-run) and skip when no context can be made.
// Counters: vertices; bytes per vertex of the path as built on the CPU
// (capacity included); frames per second and the vertices drawn.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>
#include <QOpenGLVersionFunctionsFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "bench_env.h"
#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "platform/NumText.h"
#include "ui/view/FrameModel.h"
#include "ui/view/PathBuilder.h"
#include "ui/view/PathLevels.h"
#include "ui/view/SceneBuilder.h"
#include "ui/view/SceneRenderer.h"

namespace {

constexpr int64_t DefaultLines = 1000000;
constexpr int ArcEvery = 37;
constexpr int ZStepEvery = 200;
constexpr int FrameWidth = 800;
constexpr int FrameHeight = 600;

std::string Coord(char axis, double value) { return std::string(1, axis) + FormatFixed(value, 4); }

// A wandering cut inside a 200 mm square.
std::vector<std::string> MakeProgram(int64_t count)
{
    std::mt19937 random(7654321);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines = {"G21 G90 G17", "G0 Z5", "G0 X0 Y0", "G1 Z-0.5 F300"};
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;
    for (int64_t n = 1; static_cast<int64_t>(lines.size()) < count; ++n) {
        heading += (unit(random) - 0.5) * 0.6;
        if (std::fabs(x) > 100 || std::fabs(y) > 100)
            heading = std::atan2(-y, -x);
        if (n % ArcEvery == 0) {
            const double r = 0.5 + 2.5 * unit(random);
            const double cx = x - r * std::sin(heading);
            const double cy = y + r * std::cos(heading);
            const double i = cx - x;
            const double j = cy - y;
            heading += 1.5707963267948966;
            x = cx + r * std::sin(heading);
            y = cy - r * std::cos(heading);
            lines.push_back("G3 " + Coord('X', x) + " " + Coord('Y', y) + " " + Coord('I', i) + " " + Coord('J', j));
            continue;
        }
        const double length = 0.05 + 1.45 * unit(random) * unit(random);
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        std::string line = "G1 " + Coord('X', x) + " " + Coord('Y', y);
        if (n % ZStepEvery == 0)
            line += " " + Coord('Z', -0.2 - 2.0 * unit(random));
        lines.push_back(line);
    }
    lines.push_back("G0 Z5");
    return lines;
}

TGCodeProgram& Program()
{
    static std::unique_ptr<TGCodeProgram> program = [] {
        auto p = std::make_unique<TGCodeProgram>();
        p->Lines = MakeProgram(BenchLines(DefaultLines));
        const TDevicePosition start{};
        p->ParseAndCompile(&p->Lines, &start, true);
        return p;
    }();
    return *program;
}

TGridInput GridFor(const TGCodeProgram& program, const TViewParams& params)
{
    TGridInput grid;
    grid.MinX = program.MinX;
    grid.MaxX = program.MaxX;
    grid.MinY = program.MinY;
    grid.MaxY = program.MaxY;
    grid.GridStep = params.GridStep;
    grid.TableWidth = params.TableWidth;
    grid.TableHeight = params.TableHeight;
    grid.Grid = params.Colors.Grid;
    grid.Grid10 = params.Colors.Grid10;
    return grid;
}

void SceneBuild(benchmark::State& state)
{
    TGCodeProgram& program = Program();
    const TViewParams params = ViewParamsFromSettings(ViewSettings);
    int64_t vertices = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        TPathGeometry path = BuildPath(program, 1000, params.Colors);
        TSceneGeometry grid = BuildGrid(GridFor(program, params));
        vertices = static_cast<int64_t>(path.Strip.size());
        bytes = path.MemoryBytes();
        benchmark::DoNotOptimize(path.Strip.data());
        benchmark::DoNotOptimize(grid.Lines.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["cpu_bytes_per_vertex"] = static_cast<double>(bytes) / static_cast<double>(vertices);
    state.counters["lines"] = static_cast<double>(program.BlockCount());
}
BENCHMARK(SceneBuild)->Unit(benchmark::kMillisecond);

// The OpenGL context of the drawing benchmarks and an 800 x 600 target.
struct TGLTarget
{
    QOpenGLContext Context;
    QOffscreenSurface Surface;
    QOpenGLFunctions_2_0* Gl = nullptr;
    std::unique_ptr<QOpenGLFramebufferObject> Target;
};

std::unique_ptr<TGLTarget> MakeTarget(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_view";
    static char* argv[] = {name, nullptr};
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if (platform != nullptr && std::string(platform) == "xcb" && (display == nullptr || *display == '\0')) {
        state.SkipWithError("no X display for OpenGL (run under xvfb-run with Mesa)");
        return nullptr;
    }
    if (QGuiApplication::instance() == nullptr)
        new QApplication(argc, argv);  // lives until the process ends; widgets for ShowStall
    auto target = std::make_unique<TGLTarget>();
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 0);
    format.setDepthBufferSize(24);
    target->Context.setFormat(format);
    target->Surface.setFormat(format);
    target->Surface.create();
    if (!target->Context.create() || !target->Context.makeCurrent(&target->Surface)) {
        state.SkipWithError("no OpenGL context (run under xvfb-run with Mesa)");
        return nullptr;
    }
    target->Gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_0>(&target->Context);
    if (target->Gl == nullptr) {
        state.SkipWithError("the OpenGL context offers no fixed-function drawing");
        return nullptr;
    }
    target->Target =
        std::make_unique<QOpenGLFramebufferObject>(FrameWidth, FrameHeight, QOpenGLFramebufferObject::Depth);
    return target;
}

// Waits until the frame is really drawn: the renderer may queue work and
// draw it at the next read, so one pixel is read back after the finish.
void FinishFrame(TGLTarget& target)
{
    target.Gl->glFinish();
    GLubyte pixel[4] = {};
    target.Gl->glReadPixels(FrameWidth / 2, FrameHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel[0]);
}

// The whole scene of the program, as the view loads it.
void LoadScene(TSceneRenderer& renderer, TGCodeProgram& program, const TViewParams& params)
{
    TPathGeometry path = BuildPath(program, NoHighlightLine, params.Colors);
    renderer.SetPath(path, BuildPathLevels(path.Strip));
    renderer.SetHighlight(HighlightSegments(path, 1000, params.Colors.Selected));
    renderer.SetGrid(BuildGrid(GridFor(program, params)));
    renderer.SetWorkBox(BuildWorkBox(AxisSizeSettings, params.Colors.LimitsBox));
    renderer.SetTool(BuildToolModel(), BuildToolCross(params.Colors.Selected));
    renderer.SetGizmo(BuildGizmo());
    renderer.SetRack(BuildRackHolder(), BuildRackCross(params.Colors.Selected));
}

TScenePaint TurnedView()
{
    TScenePaint paint;
    paint.Width = FrameWidth;
    paint.Height = FrameHeight;
    paint.Camera.RotX = 250;  // the turned view, the tool as its 3-D model
    paint.Camera.RotY = -250;
    paint.Camera.RotZ = 50;
    paint.Tool = TToolShape::Model;
    return paint;
}

// Turning the view with the right button held: every frame a new camera, so
// the scene is drawn anew each time. Arg 0: every vertex of the path; 1: a
// drag's frame (what the view draws while the camera moves); 2: the exact
// level (what the view shows once the camera rests). Counters: frames per
// second, the path vertices drawn, the level and how far it strays from the
// path in window pixels.
void Rotate(benchmark::State& state)
{
    std::unique_ptr<TGLTarget> target = MakeTarget(state);
    if (!target)
        return;
    TGCodeProgram& program = Program();
    const TViewParams params = ViewParamsFromSettings(ViewSettings);
    size_t drawn = 0;
    size_t level = 0;
    double tolerance = 0.0;
    double pixel = 1.0;
    int64_t frames = 0;
    {
        TSceneRenderer renderer(*target->Gl);
        LoadScene(renderer, program, params);
        TScenePaint paint = TurnedView();
        paint.FullDetail = state.range(0) == 0;
        paint.Moving = state.range(0) == 1;
        for (auto _ : state) {
            paint.Camera.RotZ = 50 + static_cast<int32_t>(frames++ % 100);  // one pixel of drag per frame
            renderer.Paint(paint, params.ClearColor, target->Target->handle());
            FinishFrame(*target);
        }
        drawn = renderer.DrawnPathVertices();
        level = renderer.DrawnLevel();
        tolerance = renderer.Level(level).Tolerance;
        pixel = MillimetresPerPixel(paint.Camera.ProjLow, paint.Camera.ProjHigh, paint.Camera.Scale, paint.Width,
                                    paint.Height);
    }
    std::string renderer;
    for (const GLubyte* c = target->Gl->glGetString(GL_RENDERER); c != nullptr && *c != 0; ++c)
        renderer.push_back(char(*c));
    state.SetLabel(renderer);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["drawn_vertices"] = static_cast<double>(drawn);
    state.counters["level"] = static_cast<double>(level);
    state.counters["error_px"] = tolerance / pixel;  // the most the drawn path strays, pixels
    state.counters["blocks"] = static_cast<double>(Program().BlockCount());
}
BENCHMARK(Rotate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the program's text to its first frame: parse and compile, the path
// with its levels, the grid and the models into OpenGL, one paint, finished
// on the GPU. (Reading the file from disk is not included.)
void FirstFrame(benchmark::State& state)
{
    std::unique_ptr<TGLTarget> target = MakeTarget(state);
    if (!target)
        return;
    const std::vector<std::string>& lines = Program().Lines;
    const TViewParams params = ViewParamsFromSettings(ViewSettings);
    for (auto _ : state) {
        TGCodeProgram program;
        program.Lines = lines;
        const TDevicePosition start{};
        program.ParseAndCompile(&program.Lines, &start, true);
        TSceneRenderer renderer(*target->Gl);
        LoadScene(renderer, program, params);
        renderer.Paint(TurnedView(), params.ClearColor, target->Target->handle());
        FinishFrame(*target);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
}
BENCHMARK(FirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The tool marker following the machine: the camera stands still, the tool
// moves every frame; the scene comes from its off-screen copy.
void ToolRepaint(benchmark::State& state)
{
    std::unique_ptr<TGLTarget> target = MakeTarget(state);
    if (!target)
        return;
    TGCodeProgram& program = Program();
    const TViewParams params = ViewParamsFromSettings(ViewSettings);
    int64_t sceneDraws = 0;
    {
        TSceneRenderer renderer(*target->Gl);
        LoadScene(renderer, program, params);
        TScenePaint paint = TurnedView();
        renderer.Paint(paint, params.ClearColor, target->Target->handle());
        FinishFrame(*target);
        int frame = 0;
        for (auto _ : state) {
            paint.Controller = {0.01 * (frame % 1000), 0.02 * (frame % 500), -0.5};
            ++frame;
            renderer.Paint(paint, params.ClearColor, target->Target->handle());
            FinishFrame(*target);
        }
        sceneDraws = renderer.SceneDraws();
    }
    state.counters["scene_draws"] = static_cast<double>(sceneDraws);
}
BENCHMARK(ToolRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// A path of MILLRUNE_BENCH_VERTICES vertices (10 million by default) made
// directly, without G-code: a wandering cut of short moves in a 200 mm
// square. Turning it as a drag does (Arg 1) and at rest (Arg 2); the levels'
// build time is reported as level_build_ms.
void RotateHuge(benchmark::State& state)
{
    std::unique_ptr<TGLTarget> target = MakeTarget(state);
    if (!target)
        return;
    const int64_t count = std::max<int64_t>(2, EnvNumber("MILLRUNE_BENCH_VERTICES", 10000000));
    const TViewParams params = ViewParamsFromSettings(ViewSettings);
    TPathGeometry path;
    path.Strip.reserve(static_cast<size_t>(count));
    std::mt19937 random(24680);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    double x = 0.0;
    double y = 0.0;
    double heading = 0.0;
    for (int64_t i = 0; i < count; ++i) {
        heading += (unit(random) - 0.5) * 0.6;
        if (std::fabs(x) > 100 || std::fabs(y) > 100)
            heading = std::atan2(-y, -x);
        const double length = 0.02 + 0.5 * unit(random) * unit(random);
        x += length * std::cos(heading);
        y += length * std::sin(heading);
        path.Strip.push_back({static_cast<float>(x), static_cast<float>(y), -0.5f, params.Colors.FeedBelow});
    }
    const auto started = std::chrono::steady_clock::now();
    const std::vector<TPathLevel> levels = BuildPathLevels(path.Strip);
    const double levelMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    size_t drawn = 0;
    int64_t frames = 0;
    {
        TSceneRenderer renderer(*target->Gl);
        renderer.SetPath(path, levels);
        renderer.SetGrid(BuildGrid(GridFor(Program(), params)));
        renderer.SetTool(BuildToolModel(), BuildToolCross(params.Colors.Selected));
        renderer.SetGizmo(BuildGizmo());
        TScenePaint paint = TurnedView();
        paint.Moving = state.range(0) == 1;
        for (auto _ : state) {
            paint.Camera.RotZ = 50 + static_cast<int32_t>(frames++ % 100);
            renderer.Paint(paint, params.ClearColor, target->Target->handle());
            FinishFrame(*target);
        }
        drawn = renderer.DrawnPathVertices();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["drawn_vertices"] = static_cast<double>(drawn);
    state.counters["path_vertices"] = static_cast<double>(count);
    state.counters["level_build_ms"] = levelMs;
}
BENCHMARK(RotateHuge)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The simplification alone (part of a path build).
void PathLevels(benchmark::State& state)
{
    TPathGeometry path = BuildPath(Program(), NoHighlightLine, ViewParamsFromSettings(ViewSettings).Colors);
    size_t levels = 0;
    size_t coarsest = 0;
    for (auto _ : state) {
        const std::vector<TPathLevel> built = BuildPathLevels(path.Strip);
        levels = built.size();
        coarsest = built.back().VertexCount;
        benchmark::DoNotOptimize(built.data());
    }
    state.counters["levels"] = static_cast<double>(levels);
    state.counters["coarsest_vertices"] = static_cast<double>(coarsest);
}
BENCHMARK(PathLevels)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// ---- the window's thread while a path is built ---------------------------------------------

// `perCore` spinning threads a core while it stands.
class TBusyCores
{
public:
    explicit TBusyCores(int64_t perCore)
    {
        const int64_t threads = perCore * std::max(1u, std::thread::hardware_concurrency());
        for (int64_t i = 0; i < threads; ++i)
            FThreads.emplace_back([this] {
                double x = 1.0;
                while (!FStop.load(std::memory_order_relaxed))
                    benchmark::DoNotOptimize(x = x * 1.0000001 + 1e-9);
            });
    }
    ~TBusyCores()
    {
        FStop.store(true);
        for (std::thread& thread : FThreads)
            thread.join();
    }

private:
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void ShowStall(benchmark::State& state)
{
    if (!MakeTarget(state))
        return;
    TGCodeProgram& program = Program();
    TGCodeProgram empty;
    empty.Load(&empty.Lines, nullptr, true, false);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* frame = new TFrameModel(&window);
    layout->addWidget(frame);
    frame->InitGL(&empty);
    window.resize(FrameWidth, FrameHeight);
    window.show();
    for (int i = 0; i < 200 && !(frame->IsGLReady() && frame->CanvasPaintCount() > 0); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!frame->IsGLReady()) {
        state.SkipWithError("the view's frame got no OpenGL context (run under xvfb-run with Mesa)");
        return;
    }
    const TBusyCores busy(state.range(0));
    double longest = 0.0;
    for (auto _ : state) {
        // From the empty program to the large one, as a load shows it.
        frame->SetProgram(&empty);
        frame->RequestRepaint(true, 0);
        QCoreApplication::processEvents();
        const int64_t builds = frame->PathBuildCount();
        QEventLoop loop;
        QTimer tick;
        tick.setInterval(1);
        auto last = std::chrono::steady_clock::now();
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, Milliseconds(now - last));
            last = now;
            if (frame->PathBuildCount() > builds && !frame->PathBuilding() && !frame->CanvasUpdatePending())
                loop.quit();
        });
        QTimer::singleShot(0, frame, [&] {
            frame->SetProgram(&program);
            frame->RequestRepaint(true, 0);
        });
        tick.start();
        loop.exec();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["vertices"] = static_cast<double>(frame->PathVertexCount());
    frame->SetProgram(&empty);
}
BENCHMARK(ShowStall)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void InPaintStall(benchmark::State& state)
{
    std::unique_ptr<TGLTarget> target = MakeTarget(state);
    if (!target)
        return;
    TGCodeProgram& program = Program();
    const TViewParams params = ViewParamsFromSettings(ViewSettings);
    const TBusyCores busy(state.range(0));
    TSceneRenderer renderer(*target->Gl);
    double upload = 0.0;
    for (auto _ : state) {
        std::unique_ptr<TPathBuild> build = BuildPathLists(program, params.Colors);
        const auto start = std::chrono::steady_clock::now();
        renderer.SetPath(build->Path, build->Levels);
        FinishFrame(*target);
        upload = std::max(upload, Milliseconds(std::chrono::steady_clock::now() - start));
    }
    state.counters["vertices"] = static_cast<double>(renderer.PathVertexCount());
    // The part left on the window's thread with the worker: the upload into OpenGL's buffers.
    state.counters["upload_ms"] = upload;
}
BENCHMARK(InPaintStall)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
