// The main window with every frame on a simulated board: a program loaded,
// running and paused, with the listing following the run, the run times and
// the pause sign; screenshots of each state. And the 3-D view in its column:
// a large program on show while its plan and tick check still run, with
// Start waiting for them and Cancel bringing the program before back.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <QKeyEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QWindow>

#include "MainWindowTestSupport.h"
#include "PathBuildGate.h"
#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/LogBox.h"
#include "ui/main/ProgramListing.h"
#include "ui/main/ToolPathView.h"
#include "ui/view/FrameModel.h"

namespace {

using mainwintest::SaveScreenshot;
using mainwintest::TMainWindowTest;
using mainwintest::WaitWithEvents;
namespace fs = std::filesystem;

// Holds the window's loads at its test hook (the program handed to the
// window, its plan and tick check not begun) until released. The state is
// shared with the hook, so a load that comes by after the gate is gone
// passes at once.
class TCheckGate
{
public:
    explicit TCheckGate(TFormMain& window)
    {
        window.SetLoadCheckHook([state = FState] {
            state->Reached.store(true);
            state->Released.wait();
        });
    }
    ~TCheckGate() { Release(); }
    TCheckGate(const TCheckGate&) = delete;
    TCheckGate& operator=(const TCheckGate&) = delete;

    bool Reached() const { return FState->Reached.load(); }
    void Release()
    {
        if (!FState->Done) {
            FState->Done = true;
            FState->Open.set_value();
        }
    }

private:
    struct TState
    {
        std::atomic<bool> Reached{false};
        std::promise<void> Open;
        std::shared_future<void> Released = Open.get_future().share();
        bool Done = false;  // the test's thread only
    };
    std::shared_ptr<TState> FState = std::make_shared<TState>();
};

// A zigzag of `count` G1 lines at depth z (mm) over a 60 x 40 mm field, in
// the file `name` of the folder.
std::string WriteZigzagAt(const fs::path& folder, const char* name, int count, double z)
{
    const fs::path path = folder / name;
    std::ofstream file(path, std::ios::binary);
    file << "G21 G90 G1 Z" << z << " F3000\n";
    for (int i = 1; i < count; ++i)
        file << "X" << (i % 2 == 0 ? 0 : 60) << " Y" << (i % 400) * 0.1 << "\n";
    return path.string();
}

// A zigzag of `count` G1 lines 1 mm deep over a 60 x 40 mm field.
std::string WriteZigzag(const fs::path& folder, int count) { return WriteZigzagAt(folder, "zigzag.nc", count, -1.0); }

// The cut's colour, not used by anything else in the view.
constexpr TColorBytes CutColour{0, 255, 255, 255};

// Pixels inside the view's frame that `wanted` picks, in a grab of the window.
int FramePixels(TFormMain& window, TFrameModel& frame, const std::function<bool(QRgb)>& wanted)
{
    const QRect area(frame.mapTo(&window, QPoint(0, 0)), frame.size());
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(area);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (wanted(image.pixel(x, y)))
                ++count;
    return count;
}

// Pixels of the cut's colour inside the view's frame, in a grab of the window.
int CutPixels(TFormMain& window, TFrameModel& frame)
{
    return FramePixels(window, frame, [](QRgb p) { return qRed(p) < 80 && qGreen(p) > 170 && qBlue(p) > 170; });
}

bool LogShows(TFormMain& window, const QString& text)
{
    window.LogBox().DrainLogQueue();
    return window.LogBox().document()->toPlainText().contains(text);
}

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

// A large program shows its listing and path as soon as it is compiled,
// while its plan and tick check still run (held at the window's test hook):
// the estimate says it is being checked, Start waits for the check and says
// so, and the run begins once the check is done.
TEST_F(TMainWindowTest, ALargeProgramShowsItsPathBeforeItsCheckEnds)
{
    ASSERT_TRUE(CreateConnectedWindow());
    ViewSettings.FeedBelow = CutColour;
    Window->View().ApplyViewSettings();
    auto* frame = Window->findChild<TFrameModel*>(QStringLiteral("FrameModelN"));
    ASSERT_NE(frame, nullptr);
    const bool drawn = frame->IsGLReady();
    if (drawn) {
        ASSERT_TRUE(WaitWithEvents([&] { return frame->CanvasPaintCount() > 0 && !frame->CanvasUpdatePending(); }));
        EXPECT_LT(CutPixels(*Window, *frame), 10) << "the empty view shows the cut's colour";
    }
    const int64_t builds = frame->PathBuildCount();
    const int64_t paints = frame->CanvasPaintCount();

    constexpr int LineCount = 100000;
    TCheckGate gate(*Window);
    Window->OpenFile(QString::fromStdString(WriteZigzag(Folder.Path(), LineCount)));
    ASSERT_TRUE(WaitWithEvents([&] { return gate.Reached() && Window->ProgramChecking(); }));
    EXPECT_TRUE(Window->ProgramLoading());
    EXPECT_EQ(Window->Listing().RowCount(), LineCount);
    EXPECT_FALSE(Window->LinesOpenShown());
    Window->TimerPosTimer();
    EXPECT_EQ(Window->ProcessTimeText(), QStringLiteral("being checked..."));
    if (drawn) {
        ASSERT_TRUE(WaitWithEvents([&] {
            return frame->PathBuildCount() > builds && frame->CanvasPaintCount() > paints &&
                !frame->CanvasUpdatePending();
        }));
        QApplication::processEvents();
        EXPECT_GT(CutPixels(*Window, *frame), 500) << "the path is not on show";
    }
    SaveScreenshot(*Window, QStringLiteral("main_window_path_while_checking"));
    EXPECT_TRUE(gate.Reached()) << "the check went on";

    // Start waits for the check, and says so.
    EXPECT_TRUE(Window->Action(QStringLiteral("ActionStart"))->isEnabled());
    Window->Action(QStringLiteral("ActionStart"))->trigger();
    EXPECT_TRUE(LogShows(*Window, QStringLiteral("The program is still being checked")));
    EXPECT_EQ(GetRunStackCount(), 0);

    gate.Release();
    ASSERT_TRUE(WaitWithEvents([&] { return GetProgramRunState(&Window->Program()) == 1; }, 120000));
    EXPECT_EQ(Window->Program().LineCount(), LineCount);
    EXPECT_GT(Window->TotalTimeMs(), 0u);
    StopAllRuns("");
    ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));
}

// Cancel while the new program is on show and being checked: the program
// loaded before is on show again at once, the start that waited for the
// check does not come, no copy of the new program is written, and its
// worker frees it while the window no longer looks at it.
TEST_F(TMainWindowTest, ACancelDuringTheCheckBringsBackThePreviousProgram)
{
    ASSERT_TRUE(CreateConnectedWindow());
    const std::vector<std::string> previous = {"G21 G90", "G1 X10 Y5 F300", "G0 X0 Y0"};
    LoadProgram(previous);
    const int64_t previousTime = Window->TotalTimeMs();
    ASSERT_GT(previousTime, 0u);
    const fs::path copy = Folder.Path() / "gcodefile.mrun";
    ASSERT_TRUE(fs::exists(copy));
    const auto copyTime = fs::last_write_time(copy);

    TCheckGate gate(*Window);
    Window->OpenFile(QString::fromStdString(WriteZigzag(Folder.Path(), 2000)));
    ASSERT_TRUE(WaitWithEvents([&] { return gate.Reached() && Window->ProgramChecking(); }));
    EXPECT_EQ(Window->Listing().RowCount(), 2000);
    Window->Action(QStringLiteral("ActionStart"))->trigger();
    auto* cancel = Window->findChild<QPushButton*>(QStringLiteral("ButtonCancelLoad"));
    ASSERT_NE(cancel, nullptr);
    ASSERT_TRUE(cancel->isVisible());
    cancel->click();
    // On show again before the worker has ended.
    EXPECT_TRUE(Window->ProgramLoading());
    EXPECT_EQ(Window->Listing().RowCount(), 3);
    EXPECT_EQ(Window->ProcessTimeText(), TFormMain::FormatDuration(previousTime));

    gate.Release();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Window->Program().Lines, previous);
    EXPECT_EQ(Window->Program().LineCount(), 3);
    EXPECT_EQ(Window->Listing().RowCount(), 3);
    EXPECT_EQ(Window->TotalTimeMs(), previousTime);
    EXPECT_EQ(fs::last_write_time(copy), copyTime);
    EXPECT_TRUE(LogShows(*Window, QStringLiteral("Loading cancelled.")));
    EXPECT_FALSE(cancel->isVisible());
    for (int tick = 0; tick < 5; ++tick)
        Window->TimerPosTimer();
    EXPECT_EQ(GetRunStackCount(), 0);
}

// A program on show whose tick check runs out of the load's work budget is
// refused at its line like any program the loader refuses, and the program
// loaded before comes back on show, as after a Cancel: its listing, path,
// estimate and saved copy; the log says why. The start that waited for the
// refused program does not run the one before. The records stay until the
// load has ended, as the view may be walking them until then
// (ThreadSanitizer watches this test).
TEST_F(TMainWindowTest, AProgramTheCheckRefusesWhileOnShowBringsBackThePreviousProgram)
{
    ASSERT_TRUE(CreateConnectedWindow());
    const std::vector<std::string> previous = {"G21 G90", "G1 X10 Y5 F300", "G0 X0 Y0"};
    LoadProgram(previous);
    const uint32_t previousTime = Window->TotalTimeMs();
    ASSERT_GT(previousTime, 0u);
    const fs::path copy = Folder.Path() / "gcodefile.mrun";
    ASSERT_TRUE(fs::exists(copy));
    const auto copyTime = fs::last_write_time(copy);

    // Straight lines spend nothing while they compile; their ticks are more
    // than this budget holds.
    struct TSmallBudget
    {
        TSmallBudget() { LoadWorkBudget = 5000; }
        ~TSmallBudget() { LoadWorkBudget = MaxLoadWork; }
    } budget;
    TCheckGate gate(*Window);
    Window->OpenFile(QString::fromStdString(WriteZigzag(Folder.Path(), 500)));
    ASSERT_TRUE(WaitWithEvents([&] { return gate.Reached() && Window->ProgramChecking(); }));
    EXPECT_EQ(Window->Listing().RowCount(), 500);
    EXPECT_EQ(Window->ProcessTimeText(), QStringLiteral("being checked..."));
    Window->Action(QStringLiteral("ActionStart"))->trigger();
    EXPECT_TRUE(LogShows(*Window, QStringLiteral("The program is still being checked")));

    gate.Release();
    ASSERT_TRUE(Loaded());
    EXPECT_TRUE(LogShows(*Window, QStringLiteral("more work than one load may do")));
    EXPECT_TRUE(LogShows(*Window, QStringLiteral("the program loaded before is shown again")));
    EXPECT_EQ(Window->Program().Lines, previous);
    EXPECT_EQ(Window->Program().LineCount(), 3);
    EXPECT_EQ(Window->Listing().RowCount(), 3);
    EXPECT_EQ(Window->TotalTimeMs(), previousTime);
    EXPECT_EQ(Window->ProcessTimeText(), TFormMain::FormatDuration(previousTime));
    EXPECT_EQ(fs::last_write_time(copy), copyTime);
    EXPECT_FALSE(Window->findChild<QPushButton*>(QStringLiteral("ButtonCancelLoad"))->isVisible());
    SaveScreenshot(*Window, QStringLiteral("main_window_refused_previous_back"));
    for (int tick = 0; tick < 5; ++tick)
        Window->TimerPosTimer();
    EXPECT_EQ(GetRunStackCount(), 0);
}

// Stop, the emergency-stop button and its key withdraw a start that waits
// for the check: the program loads, and no run begins.
TEST_F(TMainWindowTest, StopAndTheEmergencyStopWithdrawAStartThatWaitsForTheCheck)
{
    ASSERT_TRUE(CreateConnectedWindow());
    const std::string path = WriteZigzag(Folder.Path(), 500);
    auto click = [this](const char* name) {
        auto* button = Window->findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->click();
    };
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Stop", [&] { click("ButtonStop"); }},
        {"emergency-stop button", [&] { click("ButtonEStop"); }},
        {"emergency-stop key",
         [&] {
             // ` by default, through the window's event queue.
             for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                 QCoreApplication::postEvent(
                     Window->windowHandle(),
                     new QKeyEvent(type, Qt::Key_QuoteLeft, Qt::NoModifier, QStringLiteral("`")));
             QApplication::processEvents();
         }},
    };
    for (const auto& [way, withdraw] : ways) {
        SCOPED_TRACE(way);
        TCheckGate gate(*Window);
        Window->OpenFile(QString::fromStdString(path));
        ASSERT_TRUE(WaitWithEvents([&] { return gate.Reached() && Window->ProgramChecking(); }));
        EXPECT_EQ(Window->Listing().RowCount(), 500);
        ASSERT_TRUE(Window->Action(QStringLiteral("ActionStart"))->isEnabled());
        Window->Action(QStringLiteral("ActionStart"))->trigger();
        ASSERT_TRUE(Window->Action(QStringLiteral("ActionStop"))->isEnabled()) << "no start waits";
        withdraw();
        gate.Release();
        ASSERT_TRUE(Loaded());
        EXPECT_EQ(Window->Program().LineCount(), 500);
        for (int tick = 0; tick < 5; ++tick)
            Window->TimerPosTimer();
        EXPECT_EQ(GetRunStackCount(), 0);
        // The next way starts from no run, whatever this one did.
        StopAllRuns("");
        ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));
    }
}

// ---- the path built on the view's worker ---------------------------------------------------

// Colours of the programs below, nothing else in the view is drawn in them.
constexpr TColorBytes SquareColour{255, 255, 0, 255};  // rapids above Z 0
constexpr TColorBytes AboveColour{255, 0, 255, 255};  // feed above Z 0
// Around the zigzags' field.
const std::vector<std::string> SquareLines = {"G21 G90", "G0 X60 Y0", "G0 X60 Y40", "G0 X0 Y40", "G0 X0 Y0"};
// Above the view's worker threshold: the path of these is built on its worker.
constexpr int LargeLines = 3 * static_cast<int>(WorkerPathVertices) / 2;

// A zigzag of `count` feed moves over 60 x 40 mm at depth z, as `name`.
// Pixels within a few steps of the colour inside the view's frame, in a grab of the window.
int ColourPixels(TFormMain& window, TFrameModel& frame, const TColorBytes& colour)
{
    return FramePixels(window, frame, [&colour](QRgb p) {
        return std::abs(qRed(p) - colour.Red) < 60 && std::abs(qGreen(p) - colour.Green) < 60 &&
            std::abs(qBlue(p) - colour.Blue) < 60;
    });
}

// Far above what the grid, the tool or the gizmo leave in these colours
// (none), far below what any of the paths leaves.
constexpr int PathPixels = 100;
constexpr int NoPathPixels = 5;

// Waits until a path build after `builds` has been taken and painted.
bool PathDrawn(TFrameModel& frame, int64_t builds)
{
    return WaitWithEvents([&] {
        return frame.PathBuildCount() > builds && !frame.PathBuilding() && frame.CanvasPaintCount() > 0 &&
            !frame.CanvasUpdatePending();
    });
}

// The window's view in the colours above with the square loaded and on
// show; null when the view has no OpenGL (it draws nothing then).
TFrameModel* ShowSquare(TFormMain& window)
{
    ViewSettings.RapidAbove = SquareColour;
    ViewSettings.FeedBelow = CutColour;
    ViewSettings.FeedAbove = AboveColour;
    ViewSettings.SelectedLine = {255, 255, 255, 255};
    window.View().ApplyViewSettings();
    auto* frame = window.findChild<TFrameModel*>(QStringLiteral("FrameModelN"));
    if (frame == nullptr || !frame->IsGLReady())
        return nullptr;
    window.Program().Lines = SquareLines;
    window.ReloadProgram();
    EXPECT_TRUE(WaitWithEvents([&] { return !window.ProgramLoading(); }));
    EXPECT_TRUE(PathDrawn(*frame, 0));
    EXPECT_GE(ColourPixels(window, *frame, SquareColour), PathPixels) << "the square is not on show";
    return frame;
}

// While the view's worker builds a large program's path (held at its hook,
// the load itself over), the window serves its events, shows the new
// listing and paints the path it had; let go, the new path is on show.
TEST_F(TMainWindowTest, TheWindowPaintsOnWhileTheViewBuildsALargePath)
{
    CreateWindow();
    TFrameModel* frame = ShowSquare(*Window);
    if (frame == nullptr)
        GTEST_SKIP() << "the view draws nothing without OpenGL (run under xvfb-run)";
    const int64_t builds = frame->PathBuildCount();
    TPathBuildGate gate(*frame);
    Window->OpenFile(QString::fromStdString(WriteZigzagAt(Folder.Path(), "large.nc", LargeLines, -1.0)));
    ASSERT_TRUE(WaitWithEvents([&] { return gate.Reached() && !Window->ProgramLoading(); }));
    EXPECT_NE(gate.Worker(), std::this_thread::get_id());
    EXPECT_EQ(Window->Program().LineCount(), LargeLines);
    EXPECT_EQ(Window->Listing().RowCount(), LargeLines);

    const int64_t paints = frame->CanvasPaintCount();
    Window->TimerPosTimer();
    Window->Action(QStringLiteral("ActionModelXY"))->trigger();
    ASSERT_TRUE(WaitWithEvents([&] { return frame->CanvasPaintCount() > paints && !frame->CanvasUpdatePending(); }));
    EXPECT_TRUE(frame->PathBuilding());
    EXPECT_EQ(frame->PathBuildCount(), builds);
    EXPECT_GE(ColourPixels(*Window, *frame, SquareColour), PathPixels) << "the path before is not on show";
    EXPECT_LE(ColourPixels(*Window, *frame, CutColour), NoPathPixels) << "the new path shows before it is built";
    SaveScreenshot(*Window, QStringLiteral("main_window_path_being_built"));

    gate.Release();
    ASSERT_TRUE(PathDrawn(*frame, builds));
    EXPECT_GE(ColourPixels(*Window, *frame, CutColour), PathPixels) << "the new path is not on show";
    EXPECT_LE(ColourPixels(*Window, *frame, SquareColour), NoPathPixels) << "the path before stayed";
    EXPECT_EQ(frame->PathVertexCount(), LargeLines);
    SaveScreenshot(*Window, QStringLiteral("main_window_path_built"));
}

// A build under way ends when another file is opened (the newer program's
// path shows) or when the load is cancelled during its check (the program
// before comes back, and its worker frees the cancelled one): the ended
// build's path never shows. The held build lets go because it was stopped,
// before the window goes on (ThreadSanitizer and AddressSanitizer watch this
// test: the ended program is freed by the load's worker).
TEST_F(TMainWindowTest, AnotherFileOrACancelEndsThePathBuildUnderWay)
{
    CreateWindow();
    TFrameModel* frame = ShowSquare(*Window);
    if (frame == nullptr)
        GTEST_SKIP() << "the view draws nothing without OpenGL (run under xvfb-run)";
    const QString first = QString::fromStdString(WriteZigzagAt(Folder.Path(), "first.nc", LargeLines, -1.0));
    const QString second = QString::fromStdString(WriteZigzagAt(Folder.Path(), "second.nc", LargeLines + 500, 1.0));

    {
        SCOPED_TRACE("another file");
        const int64_t builds = frame->PathBuildCount();
        TPathBuildGate gate(*frame);
        Window->OpenFile(first);
        ASSERT_TRUE(WaitWithEvents([&] { return gate.Reached() && !Window->ProgramLoading(); }));
        Window->OpenFile(second);
        ASSERT_TRUE(Loaded());
        ASSERT_TRUE(PathDrawn(*frame, builds));
        EXPECT_TRUE(gate.Stopped());
        EXPECT_EQ(frame->PathBuildCount(), builds + 1) << "the ended build was taken";
        EXPECT_EQ(frame->PathVertexCount(), LargeLines + 500);
        EXPECT_GE(ColourPixels(*Window, *frame, AboveColour), PathPixels);
        EXPECT_LE(ColourPixels(*Window, *frame, CutColour), NoPathPixels);
    }
    {
        SCOPED_TRACE("a Cancel during the check");
        const int64_t builds = frame->PathBuildCount();
        TCheckGate check(*Window);
        TPathBuildGate gate(*frame);
        Window->OpenFile(first);
        ASSERT_TRUE(WaitWithEvents([&] { return check.Reached() && Window->ProgramChecking() && gate.Reached(); }));
        Window->CancelLoad();
        EXPECT_TRUE(gate.Stopped()) << "the build still read the cancelled program";
        check.Release();
        ASSERT_TRUE(Loaded());
        ASSERT_TRUE(PathDrawn(*frame, builds));
        EXPECT_EQ(Window->Program().LineCount(), LargeLines + 500);
        EXPECT_EQ(frame->PathVertexCount(), LargeLines + 500);
        EXPECT_GE(ColourPixels(*Window, *frame, AboveColour), PathPixels);
        EXPECT_LE(ColourPixels(*Window, *frame, CutColour), NoPathPixels);
        SaveScreenshot(*Window, QStringLiteral("main_window_path_build_cancelled"));
    }
}

}  // namespace
