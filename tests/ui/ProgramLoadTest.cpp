// Loading programs off the GUI thread: a million lines load while the window,
// STOP and the emergency-stop key stay live, with a progress bar; Start waits
// for the program and starts at once when the loaded program still fits;
// the emergency-stop button's style sheet is set only when it changes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

#include "MainWindowTestSupport.h"
#include "gcode/GCodeProgram.h"
#include "ui/main/LogBox.h"
#include "ui/main/ProgramListing.h"

namespace {

using mainwintest::TMainWindowTest;
namespace fs = std::filesystem;

class ProgramLoadTest : public TMainWindowTest
{
protected:
    // A program of `count` short G1 lines in a file of the test's folder.
    std::string WriteLongProgram(int count)
    {
        const fs::path path = Folder.Path() / "long.nc";
        std::ofstream file(path, std::ios::binary);
        file << "G21 G90 G1 F600\n";
        for (int i = 1; i < count; ++i)
            file << "X" << (i % 200) * 0.05 << " Y" << (i % 7) * 0.1 << "\n";
        return path.string();
    }

    bool LogShows(const QString& text) { return Window->LogBox().document()->toPlainText().contains(text); }

    // Posts the event to the window's queue: it is handled only when the GUI
    // thread gets back to its event loop.
    void PostKeyPress(int key, const QString& text)
    {
        QCoreApplication::postEvent(Window->windowHandle(), new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(Window->windowHandle(),
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }

    QPushButton& EStopButton() { return *Window->findChild<QPushButton*>(QStringLiteral("ButtonEStop")); }
};

// The GUI thread serves STOP and the emergency-stop key while the million
// lines are parsed: each reaction shows in the log while the load is still
// under way, and Start stays refused until the program is ready.
TEST_F(ProgramLoadTest, AMillionLinesLoadWhileStopAndTheEmergencyKeyReact)
{
    ASSERT_TRUE(CreateConnectedWindow());
    constexpr int LineCount = 1000000;
    const std::string path = WriteLongProgram(LineCount);

    Window->OpenFile(QString::fromStdString(path));
    ASSERT_TRUE(Window->ProgramLoading());
    EXPECT_TRUE(Window->LoadProgressShown());
    EXPECT_FALSE(Window->Action(QStringLiteral("ActionStart"))->isEnabled());
    EXPECT_FALSE(Window->Action(QStringLiteral("ActionOpen"))->isEnabled());
    EXPECT_FALSE(Window->Action(QStringLiteral("ActionEdit"))->isEnabled());

    // The on-screen STOP, clicked through the event loop.
    QTimer::singleShot(0, &EStopButton(), &QAbstractButton::click);
    ASSERT_TRUE(mainwintest::WaitWithEvents([&] { return LogShows(QStringLiteral("Emergency stop pressed.")); }));
    EXPECT_TRUE(Window->ProgramLoading()) << "the load ended before STOP was served";

    // The emergency-stop key (` by default).
    PostKeyPress(Qt::Key_QuoteLeft, QStringLiteral("`"));
    ASSERT_TRUE(
        mainwintest::WaitWithEvents([&] { return LogShows(QStringLiteral("Emergency stop button pressed.")); }));
    EXPECT_TRUE(Window->ProgramLoading()) << "the load ended before the key was served";

    // Start during the load: neither a run nor a second load.
    Window->ActionStartExecute();
    EXPECT_EQ(GetRunStackCount(), 0);

    Window->TimerPosTimer();
    auto* bar = Window->findChild<QProgressBar*>(QStringLiteral("ProgressBarLoad"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    mainwintest::SaveScreenshot(*Window, QStringLiteral("main_window_loading"));

    // A million lines take a while under the sanitizers on a busy machine.
    ASSERT_TRUE(Loaded(240000));
    EXPECT_EQ(Window->Program().LineCount(), LineCount);
    EXPECT_EQ(Window->Listing().RowCount(), LineCount);
    EXPECT_GT(Window->TotalTimeMs(), 0u);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(Window->Action(QStringLiteral("ActionOpen"))->isEnabled());
}

// A program loaded at the machine's present position starts at once; after
// a run, or with the machine moved, Start reloads it first and the run
// begins when the program is ready.
TEST_F(ProgramLoadTest, StartReloadsOnlyWhatNoLongerFits)
{
    ASSERT_TRUE(CreateConnectedWindow());
    // Set until it shows: the connection's restore of the saved position
    // may still arrive after the first setting.
    TAxisValues values{};
    ASSERT_TRUE(mainwintest::WaitWithEvents([&] {
        if (GetCoordinates(values, csWork) && values == TAxisValues{})
            return true;
        SetCoordinates(TAxisValues{}, csWork);
        return false;
    }));
    LoadProgram(ShortMoves(400));

    Window->ActionStartExecute();
    EXPECT_FALSE(Window->ProgramLoading());
    EXPECT_EQ(GetProgramRunState(&Window->Program()), 1);
    StopAllRuns("");
    ASSERT_TRUE(mainwintest::WaitWithEvents([] { return GetRunStackCount() == 0; }));

    // After the run: reloaded first.
    Window->ActionStartExecute();
    EXPECT_TRUE(Window->ProgramLoading());
    EXPECT_EQ(GetRunStackCount(), 0);
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(GetProgramRunState(&Window->Program()), 1);
    StopAllRuns("");
    ASSERT_TRUE(mainwintest::WaitWithEvents([] { return GetRunStackCount() == 0; }));

    // Freshly loaded, then the work position changes: reloaded first.
    LoadProgram(ShortMoves(400));
    ASSERT_TRUE(GetCoordinates(values, csWork));
    values[axX] += 1000;
    ASSERT_TRUE(SetCoordinates(values, csWork));
    ASSERT_TRUE(mainwintest::WaitWithEvents([&] {
        TAxisValues now{};
        return GetCoordinates(now, csWork) && now == values;
    }));
    Window->ActionStartExecute();
    EXPECT_TRUE(Window->ProgramLoading());
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(GetProgramRunState(&Window->Program()), 1);
    StopAllRuns("");
    ASSERT_TRUE(mainwintest::WaitWithEvents([] { return GetRunStackCount() == 0; }));
}

// A disconnect while Start's reload runs: the run does not start, and the
// operator is told why.
TEST_F(ProgramLoadTest, AReloadThatEndsWithoutABoardDoesNotRun)
{
    ASSERT_TRUE(CreateConnectedWindow());
    LoadProgram(ShortMoves(400));
    Window->Listing().SetFocusedRow(10);
    Window->ActionStartHereExecute();
    ASSERT_TRUE(Window->ProgramLoading());
    DisconnectDevice();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(GetRunStackCount(), 0);
    EXPECT_TRUE(LogShows(QStringLiteral("The device is not connected. Running is impossible!")));
}

// The button's style sheet is set when the emergency stop changes, not at
// every tick: each setting re-polishes and repaints the button.
TEST_F(ProgramLoadTest, TheEmergencyStopButtonIsRestyledOnlyWhenItChanges)
{
    ASSERT_TRUE(CreateConnectedWindow());
    struct TStyleCounter : QObject
    {
        int Changes = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::StyleChange)
                ++Changes;
            return false;
        }
    } counter;
    EStopButton().installEventFilter(&counter);
    const QString idleStyle = EStopButton().styleSheet();
    for (int i = 0; i < 20; ++i)
        Window->TimerPosTimer();
    EXPECT_EQ(counter.Changes, 0);

    InputPortDefs[ifEmergencyStop].Assigned = 1;
    InputPortDefs[ifEmergencyStop].Pin = 1;
    InputPortDefs[ifEmergencyStop].Inverted = 1;  // pin 1 reads 0: active
    ASSERT_TRUE(IsInputFunctionActive(ifEmergencyStop));
    for (int i = 0; i < 20; ++i)
        Window->TimerPosTimer();
    EXPECT_TRUE(Window->EStopShownActive());
    EXPECT_NE(EStopButton().styleSheet(), idleStyle);
    EXPECT_EQ(counter.Changes, 1);

    InputPortDefs[ifEmergencyStop] = {};
    for (int i = 0; i < 20; ++i)
        Window->TimerPosTimer();
    EXPECT_FALSE(Window->EStopShownActive());
    EXPECT_EQ(EStopButton().styleSheet(), idleStyle);
    EXPECT_EQ(counter.Changes, 2);
    EStopButton().removeEventFilter(&counter);
}

// The editor's lines are loaded like a file's: off the GUI thread, then shown.
TEST_F(ProgramLoadTest, TheEditorsLinesAreLoadedInTheBackground)
{
    MainWindowLinks().ShowEditGCode = [](QWidget*, std::vector<std::string>& lines) {
        lines.push_back("G0 X9");
        return true;
    };
    CreateWindow();
    LoadProgram({"G21 G90", "G0 X1"});
    Window->ActionEditExecute();
    EXPECT_TRUE(Window->ProgramLoading());
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Window->Program().Lines, (std::vector<std::string>{"G21 G90", "G0 X1", "G0 X9"}));
    EXPECT_EQ(Window->Listing().RowCount(), 3);
}

}  // namespace
