#pragma once
// Shared pieces of the tool-path view tests: the one QApplication (offscreen
// for the logic and failure tests, xcb for the drawing tests, which need an
// OpenGL context), whether such a context can be made, a machine with
// settable answers, and sample programs.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "ui/view/ViewMachine.h"

// The application of this test program. ctest runs the drawing tests with
// QT_QPA_PLATFORM=xcb; without an X display that platform cannot start, so
// the application falls back to offscreen and those tests skip. The
// application lives until the process ends and is never destroyed: torn down
// among the other statics at exit, Qt's input devices outlive the data they
// are removed from and crash.
inline QApplication& ViewTestApp()
{
    static int argc = 1;
    static char name[] = "test_ui_view";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        const char* display = std::getenv("DISPLAY");
        if (platform != nullptr && std::string(platform) == "xcb" && (display == nullptr || *display == '\0'))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static QApplication* const app = new QApplication(argc, argv);
    return *app;
}

// Whether an OpenGL context can be made current here (the offscreen
// platform makes one when it reaches an X display).
inline bool CanMakeGLContext()
{
    QOpenGLContext context;
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return false;
    context.doneCurrent();
    return true;
}

// The machine as the view sees it, every answer settable.
class TFakeViewMachine final : public IViewMachine
{
public:
    bool ControllerSteps(std::array<int32_t, AxisCount>& steps) override
    {
        steps = Controller;
        return true;
    }
    void MachineOffsetSteps(std::array<int32_t, AxisCount>& steps) override { steps = MachineOffset; }
    int32_t RunState(const TGCodeProgram*) override { return State; }
    int32_t RunLine(const TGCodeProgram*) override { return Line; }

    std::array<int32_t, AxisCount> Controller{};
    std::array<int32_t, AxisCount> MachineOffset{};
    int32_t State = 0;
    int32_t Line = -1;
};

// A program loaded from the origin (steps 0).
inline std::unique_ptr<TGCodeProgram> LoadProgram(const std::vector<std::string>& lines)
{
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = lines;
    const TDevicePosition start{};
    program->Load(&program->Lines, &start, true, false);
    return program;
}
