// The tool-path view with a large program: MILLRUNE_BENCH_LINES lines
// (1,000,000 by default) of short moves, a Z step now and then and an arc
// every few dozen lines.
//   - SceneBuild: the path's vertex walk with its colours, and the grid (what
//     a rebuild does on the CPU; target: under 1 s for a million lines);
//   - FrameTime: one paint of the whole scene (path from its vertex buffer,
//     grid, tool, gizmo) into an 800 x 600 framebuffer, finished on the GPU,
//     on whatever OpenGL the display offers (Mesa's llvmpipe under xvfb-run);
//     skipped when no context can be made.
// Counters: vertices; bytes per vertex of the path as built on the CPU
// (capacity included) and in the vertex buffer (target: under 64).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_2_0>
#include <QOpenGLVersionFunctionsFactory>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "platform/NumText.h"
#include "ui/view/SceneBuilder.h"
#include "ui/view/SceneRenderer.h"

namespace {

constexpr int64_t DefaultLines = 1000000;
constexpr int ArcEvery = 37;
constexpr int ZStepEvery = 200;
constexpr int FrameWidth = 800;
constexpr int FrameHeight = 600;

int64_t BenchLines()
{
    if (const char* text = std::getenv("MILLRUNE_BENCH_LINES")) {
        const long long lines = std::atoll(text);
        if (lines > 0)
            return lines;
    }
    return DefaultLines;
}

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
        p->Lines = MakeProgram(BenchLines());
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

void FrameTime(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench_view";
    static char* argv[] = {name, nullptr};
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    if (platform != nullptr && std::string(platform) == "xcb" && (display == nullptr || *display == '\0')) {
        state.SkipWithError("no X display for OpenGL (run under xvfb-run with Mesa)");
        return;
    }
    if (QGuiApplication::instance() == nullptr)
        new QGuiApplication(argc, argv);  // lives until the process ends
    QOpenGLContext context;
    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 0);
    format.setDepthBufferSize(24);
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL context (run under xvfb-run with Mesa)");
        return;
    }
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_0>(&context);
    if (gl == nullptr) {
        state.SkipWithError("the OpenGL context offers no fixed-function drawing");
        return;
    }
    QOpenGLFramebufferObject target(FrameWidth, FrameHeight, QOpenGLFramebufferObject::Depth);
    target.bind();

    TGCodeProgram& program = Program();
    const TViewParams params = ViewParamsFromSettings(ViewSettings);
    int64_t bufferBytes = 0;
    int64_t vertices = 0;
    {
        TSceneRenderer renderer(*gl);
        TPathGeometry path = BuildPath(program, 1000, params.Colors);
        renderer.SetPath(path, BuildPathLevels(path.Strip));
        renderer.SetGrid(BuildGrid(GridFor(program, params)));
        renderer.SetWorkBox(BuildWorkBox(AxisSizeSettings, params.Colors.LimitsBox));
        renderer.SetTool(BuildToolModel(), BuildToolCross(params.Colors.Selected));
        renderer.SetGizmo(BuildGizmo());
        renderer.SetRack(BuildRackHolder(), BuildRackCross(params.Colors.Selected));
        vertices = renderer.PathVertexCount();
        bufferBytes = renderer.PathBufferBytes();

        TScenePaint paint;
        paint.Width = FrameWidth;
        paint.Height = FrameHeight;
        paint.Camera.RotX = 250;  // the turned view, the tool as its 3-D model
        paint.Camera.RotY = -250;
        paint.Camera.RotZ = 50;
        paint.Tool = TToolShape::Model;
        int frame = 0;
        for (auto _ : state) {
            paint.Camera.RotZ = 50 + (frame++ % 100);  // rotating, as a drag does
            renderer.Paint(paint, params.ClearColor, target.handle());
            gl->glFinish();
        }
    }
    state.SetLabel(reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)));
    target.release();
    context.doneCurrent();
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["gpu_bytes_per_vertex"] = static_cast<double>(bufferBytes) / static_cast<double>(vertices);
}
BENCHMARK(FrameTime)->Unit(benchmark::kMillisecond);

}  // namespace
