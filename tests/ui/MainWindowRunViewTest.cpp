// The main window with every frame on a simulated board: a program loaded,
// running and paused, with the listing following the run, the run times and
// the pause sign; screenshots of each state. And the 3-D view in its column.

#include <gtest/gtest.h>

#include "MainWindowTestSupport.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/ProgramListing.h"
#include "ui/view/FrameModel.h"

namespace {

using mainwintest::SaveScreenshot;
using mainwintest::TMainWindowTest;
using mainwintest::WaitWithEvents;

TEST_F(TMainWindowTest, ConnectedWindowLoadedRunningAndPaused)
{
    ASSERT_TRUE(CreateConnectedWindow());
    std::vector<std::string> lines = {"(listing sample)", "G21 G90 G1 F30", "M3 S12000"};
    for (int i = 0; i < 300; ++i)
        lines.push_back(i % 2 == 0 ? "X0.1 Y0.05" : "X0 Y0 ; back");
    lines.push_back("M5");
    lines.push_back("M30");
    LoadProgram(lines);
    Window->TimerPosTimer();
    EXPECT_FALSE(Window->LinesOpenShown());
    EXPECT_EQ(Window->CompletionTimeLabelText(), QString());
    EXPECT_NE(Window->FrameCoords().Row(axX).ValueText(), QStringLiteral("---"));
    SaveScreenshot(*Window, QStringLiteral("main_window_connected_loaded"));

    Window->ActionStartExecute();
    ASSERT_TRUE(Loaded());
    ASSERT_TRUE(WaitWithEvents([&] {
        Window->TimerPosTimer();
        return GetProgramRunState(&Window->Program()) == 1 && GetProgramRunLine(&Window->Program()) > 3;
    }));
    Window->TimerPosTimer();
    const int line = Window->Listing().FocusedRow();
    EXPECT_GT(line, 3);
    EXPECT_FALSE(Window->Listing().PausedShown());
    EXPECT_FALSE(Window->CompletionTimeLabelText().isEmpty());
    SaveScreenshot(*Window, QStringLiteral("main_window_running"));

    PauseRun();
    ASSERT_TRUE(WaitWithEvents([] { return GetRunState() == 2 && !IsRunning(); }));
    Window->TimerPosTimer();
    EXPECT_TRUE(Window->Listing().PausedShown());
    SaveScreenshot(*Window, QStringLiteral("main_window_paused"));

    // Resuming removes the sign at the next tick.
    RunProgram(Window->Program());
    ASSERT_TRUE(WaitWithEvents([&] { return GetProgramRunState(&Window->Program()) == 1; }));
    Window->TimerPosTimer();
    EXPECT_FALSE(Window->Listing().PausedShown());
    StopAllRuns("");
    ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));
    Window->TimerPosTimer();
    EXPECT_EQ(Window->CompletionTimeLabelText(), QString());
}

TEST_F(TMainWindowTest, TheToolPathViewStandsInItsColumnWithOrWithoutOpenGL)
{
    CreateWindow();
    auto* view = Window->findChild<TFrameModel*>(QStringLiteral("FrameModelN"));
    ASSERT_NE(view, nullptr);
    // Offscreen without an X display there is no OpenGL: the view stays a
    // panel and the window works.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        EXPECT_FALSE(view->IsGLReady());
    }
    LoadProgram({"G0 X1", "G1 Y2 F100"});
    Window->Listing().SetFocusedRow(1);
    Window->Action(QStringLiteral("ActionZoomIn"))->trigger();
    Window->Action(QStringLiteral("ActionModelXZ"))->trigger();
    EXPECT_EQ(Window->Listing().FocusedRow(), 1);
}

}  // namespace
