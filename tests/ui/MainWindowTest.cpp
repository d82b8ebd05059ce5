// The main window offscreen over the simulated HID backend: start-up and
// shut-down, closing while a program runs, the enabling of the actions in
// every run state, Start and its refusals, Start from here, action requests
// from worker threads and the GUI thread, keyboard jogging, the frame
// arrangement and the screenshots.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <QAction>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QWindow>

#include "MainWindowTestSupport.h"
#include "gcode/GCodeProgram.h"
#include "machine/io/MachineIO.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/LogBox.h"
#include "ui/main/ProgramListing.h"

namespace {

using mainwintest::HeldJogs;
using mainwintest::TMainWindowTest;
using mainwintest::WaitMs;
using mainwintest::WaitWithEvents;

constexpr int StampLength = 13;  // "hh:mm:ss.zzz "

QString TopLogLine(TFormMain& window) { return window.LogBox().document()->firstBlock().text().mid(StampLength); }

bool Enabled(TFormMain& window, const char* name) { return window.Action(QString::fromLatin1(name))->isEnabled(); }

// The enabling of every run and file action, in one string: S(tart),
// H(ere), O(pen), E(dit), L(ast), C (settings), P(ause), T (stop); "-" disabled.
std::string Enabling(TFormMain& window)
{
    window.UpdateActions();
    std::string text;
    const std::pair<const char*, char> actions[] = {
        {"ActionStart", 'S'},     {"ActionStartHere", 'H'},    {"ActionOpen", 'O'},  {"ActionEdit", 'E'},
        {"ActionLastGCode", 'L'}, {"ActionShowSettings", 'C'}, {"ActionPause", 'P'}, {"ActionStop", 'T'}};
    for (const auto& [name, letter] : actions)
        text += Enabled(window, name) ? letter : '-';
    return text;
}

void SendKey(TFormMain& window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QKeyEvent event(type, key, modifiers, QString(), autoRepeat);
    QCoreApplication::sendEvent(window.windowHandle(), &event);
}

TEST_F(TMainWindowTest, WithoutABoardTheWindowOpensAndAsksForTheDevice)
{
    sim::TLogCapture log;
    CreateWindow();
    EXPECT_EQ(Window->windowTitle(), QStringLiteral("Millrune"));
    EXPECT_GE(Window->minimumWidth(), 790);
    EXPECT_GE(Window->minimumHeight(), 430);
    EXPECT_FALSE(HidConnected.load());
    Window->TimerPosTimer();
    bool asked = false;
    for (QTextBlock block = Window->LogBox().document()->firstBlock(); block.isValid(); block = block.next())
        asked |= block.text().mid(StampLength) ==
            QStringLiteral("Please connect the device, and select it in the settings.");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(Window->LinesOpenShown());
    EXPECT_EQ(Enabling(*Window), "SHOELC--");
    // The settings applied at start-up set the jog speed to the default rapid speed.
    EXPECT_EQ(GetJogSpeed(), static_cast<int32_t>(GeneralSettings.RapidSpeed));
    mainwintest::SaveScreenshot(*Window, QStringLiteral("main_window_empty"));
}

TEST_F(TMainWindowTest, StartWithoutADeviceIsRefusedAtOnceInRed)
{
    CreateWindow();
    LoadProgram({"G0 X1"});
    // The start-up's request to connect a board waits in the log queue until
    // the status timer moves it; move it now, or it lands above the refusal.
    Window->TimerPosTimer();
    Window->Action(QStringLiteral("ActionStart"))->trigger();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(TopLogLine(*Window), QStringLiteral("The device is not connected. Running is impossible!"));
    QTextCharFormat format;
    for (QTextBlock::iterator it = Window->LogBox().document()->firstBlock().begin(); !it.atEnd(); ++it)
        format = it.fragment().charFormat();  // the last fragment: the text after the stamp
    EXPECT_EQ(format.foreground().color(), QColor(255, 0, 0));
    EXPECT_NE(format.fontWeight(), QFont::Bold);
    EXPECT_EQ(GetRunStackCount(), 0);

    Window->Listing().SetFocusedRow(0);
    Window->Action(QStringLiteral("ActionStartHere"))->trigger();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(TopLogLine(*Window), QStringLiteral("The device is not connected. Running is impossible!"));
    EXPECT_EQ(GetRunStackCount(), 0);
}

TEST_F(TMainWindowTest, StartDuringAnEmergencyStopIsRefused)
{
    ASSERT_TRUE(CreateConnectedWindow());
    InputPortDefs[ifEmergencyStop].Assigned = 1;
    InputPortDefs[ifEmergencyStop].Pin = 1;
    InputPortDefs[ifEmergencyStop].Inverted = 1;  // pin 1 reads 0: active
    ASSERT_TRUE(IsInputFunctionActive(ifEmergencyStop));
    LoadProgram(ShortMoves(4));
    Window->ActionStartExecute();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(TopLogLine(*Window), QStringLiteral("Emergency stop activated"));
    EXPECT_EQ(GetRunStackCount(), 0);
    Window->TimerPosTimer();
    EXPECT_TRUE(Window->EStopShownActive());
}

TEST_F(TMainWindowTest, EnablingFollowsTheRunStateAndCloseOnlyWhileNotRunning)
{
    ASSERT_TRUE(CreateConnectedWindow());
    LoadProgram(ShortMoves(400));
    EXPECT_EQ(Enabling(*Window), "SHOELC--");
    EXPECT_TRUE(Window->FormCloseQuery());

    sim::TLogCapture log;
    Window->ActionStartExecute();
    ASSERT_TRUE(Loaded());
    ASSERT_EQ(GetProgramRunState(&Window->Program()), 1);
    EXPECT_EQ(Enabling(*Window), "------PT");
    Window->TimerPosTimer();
    EXPECT_TRUE(Window->SleepInhibitor().Held());
    EXPECT_TRUE(Window->SleepInhibitor().ShutdownHeld());  // a shut-down waits while a run is on the stack

    // The run's thread announces itself when it gets to it: let that line go
    // by first, so that what close() logs is all that follows.
    // (The window's status timer moves it into the log box.)
    ASSERT_TRUE(WaitWithEvents([&] {
        Window->TimerPosTimer();
        for (QTextBlock block = Window->LogBox().document()->firstBlock(); block.isValid(); block = block.next())
            if (block.text().mid(StampLength) == QStringLiteral("Starting execution"))
                return true;
        return false;
    }));
    log.Take();
    EXPECT_FALSE(Window->close());
    EXPECT_TRUE(Window->isVisible());
    std::vector<sim::TLogLine> lines = log.Take();
    // A loaded test machine may make the run late, which it says once.
    std::erase_if(lines, [](const sim::TLogLine& line) {
        return line.Text.starts_with("The motion queue ran dry") || line.Text.starts_with("The motion thread woke up");
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Text, "The control program has been launched! To exit, stop its execution.");
    EXPECT_EQ(lines[0].Kind, lkError);
    EXPECT_TRUE(lines[0].Attention);

    // Paused: Start resumes, Stop stops; closing is allowed.
    Window->Action(QStringLiteral("ActionPause"))->trigger();
    ASSERT_TRUE(WaitWithEvents([] { return !IsRunning(); }));
    EXPECT_EQ(GetRunState(), 2);
    EXPECT_EQ(Enabling(*Window), "S------T");
    EXPECT_TRUE(Window->FormCloseQuery());

    // Start resumes the paused run: no reload, the start line kept.
    Window->Program().StartLine = 3;
    Window->ActionStartExecute();
    ASSERT_TRUE(Loaded());
    ASSERT_TRUE(WaitWithEvents([] { return IsRunning(); }));
    EXPECT_EQ(Window->Program().StartLine, 3);
    EXPECT_EQ(GetRunStackCount(), 1);

    Window->Action(QStringLiteral("ActionStop"))->trigger();
    ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));
    EXPECT_EQ(Enabling(*Window), "SHOELC--");
    Window->TimerPosTimer();
    EXPECT_TRUE(Window->SleepInhibitor().Held());  // awake as long as the program runs
    EXPECT_FALSE(Window->SleepInhibitor().ShutdownHeld());
}

TEST_F(TMainWindowTest, AMacroAloneCanBeStoppedButNotPaused)
{
    ASSERT_TRUE(CreateConnectedWindow());
    ASSERT_TRUE(RunMacroProgram(ShortMoves(400), "GOTO ZERO"));
    EXPECT_EQ(Enabling(*Window), "-------T");
    StopAllRuns("");
    ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));
}

TEST_F(TMainWindowTest, StartFromHereRunsFromTheFocusedRow)
{
    ASSERT_TRUE(CreateConnectedWindow());
    LoadProgram(ShortMoves(60));
    // Without a focused row nothing at all happens.
    Window->Listing().SetFocusedRow(-1);
    Window->ActionStartHereExecute();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(GetRunStackCount(), 0);

    Window->Listing().SetFocusedRow(41);
    Window->ActionStartHereExecute();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Window->Program().StartLine, 41);
    EXPECT_EQ(GetProgramRunState(&Window->Program()), 1);
    EXPECT_TRUE(WaitWithEvents([&] { return GetProgramRunLine(&Window->Program()) >= 41; }));
    StopAllRuns("");
    ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));

    // Start runs from the first line again.
    Window->ActionStartExecute();
    ASSERT_TRUE(Loaded());
    EXPECT_EQ(Window->Program().StartLine, 0);
    StopAllRuns("");
    ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));
}

TEST_F(TMainWindowTest, ClosingWhilePausedStopsTheRunAndEndsEveryThread)
{
    ASSERT_TRUE(CreateConnectedWindow());
    LoadProgram(ShortMoves(400));
    Window->ActionStartExecute();
    ASSERT_TRUE(Loaded());
    PauseRun();
    ASSERT_TRUE(WaitWithEvents([] { return GetRunState() == 2 && !IsRunning(); }));
    EXPECT_TRUE(Window->close());
    sim::TLogCapture log;
    Window.reset();
    EXPECT_EQ(GetRunStackCount(), 0);
    EXPECT_FALSE(IsHidReaderRunning());
    EXPECT_FALSE(HidConnected.load());
    EXPECT_FALSE(MainLogQueue().IsOpen());
    EXPECT_FALSE(GetMachineWindow().SendCncAction);
}

TEST_F(TMainWindowTest, CncActionFromAWorkerWaitsForTheGuiThread)
{
    CreateWindow();
    std::atomic<bool> sent{false};
    std::atomic<bool> result{false};
    std::thread worker([&] {
        result = GetMachineWindow().SendCncAction(CncActionSpeedX100);
        sent = true;
    });
    ASSERT_TRUE(WaitWithEvents([&] { return sent.load(); }));
    worker.join();
    EXPECT_TRUE(result.load());
    EXPECT_EQ(Window->FrameMnCntrl().ShownMultiplier(), 3);

    // On the GUI thread the action runs at once.
    EXPECT_TRUE(GetMachineWindow().SendCncAction(CncActionSpeedX1));
    EXPECT_EQ(Window->FrameMnCntrl().ShownMultiplier(), 1);
}

TEST_F(TMainWindowTest, StartFromAWorkerStartsTheProgramAndIsIgnoredWhileRunning)
{
    ASSERT_TRUE(CreateConnectedWindow());
    LoadProgram(ShortMoves(400));
    std::atomic<int> done{0};
    std::thread first([&] {
        GetMachineWindow().SendCncAction(CncActionStart);
        done = 1;
    });
    ASSERT_TRUE(WaitWithEvents([&] { return done.load() == 1; }));
    first.join();
    EXPECT_EQ(GetProgramRunState(&Window->Program()), 1);

    std::thread second([&] {
        GetMachineWindow().SendCncAction(CncActionStart);
        done = 2;
    });
    ASSERT_TRUE(WaitWithEvents([&] { return done.load() == 2; }));
    second.join();
    EXPECT_EQ(GetRunStackCount(), 1);  // not asked to stop, no second run
    EXPECT_EQ(GetProgramRunState(&Window->Program()), 1);
    StopAllRuns("");
    ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));
}

// The tool-zero action measures with the height typed in the tool-zero
// frame, read in the panel's unit: on the board, the point where the probe
// opens reads that height afterwards.
TEST_F(TMainWindowTest, ToolZeroActionTakesTheHeightInMillimetres)
{
    constexpr int ProbePin = 10;
    constexpr int32_t SensorTop = -64;  // steps: the probe is closed below 0.2 mm under the start
    ASSERT_TRUE(CreateConnectedWindow());
    InputPortDefs[ifProbe].Assigned = 1;
    InputPortDefs[ifProbe].Pin = ProbePin;
    InputPortDefs[ifProbe].Inverted = 0;
    // The panel's unit switch converts the height text; the text typed after it counts.
    Window->FrameCoords().SetUnits(true);
    Window->FrameToolZero().SetHeightText(QStringLiteral("0.05"));  // 1.27 mm
    Window->HandleCncAction(CncActionStartToolZero);
    ASSERT_TRUE(WaitWithEvents([this] {
        Sim.SetInput(ProbePin, Sim.Counters()[axZ] <= SensorTop);
        return !IsToolZeroRunning();
    }));
    ASSERT_TRUE(WaitWithEvents([] { return GetRunStackCount() == 0; }));
    EXPECT_TRUE(Window->LogBox().document()->toPlainText().contains(QStringLiteral("Zero tool found")));
    // Back at the start, SensorTop steps above the opening point, which reads
    // 1.27 mm. The test opens the probe from its own polling loop, a few
    // steps late under load: 0.1 mm of room still tells 1.27 mm from the
    // 0.05 mm an unconverted height would give.
    TAxisValues work{};
    ASSERT_TRUE(GetCoordinates(work, csWork));
    EXPECT_NEAR(work[axZ], 1.27 * AxisSettings[axZ].PulsesPerMm - SensorTop, 0.1 * AxisSettings[axZ].PulsesPerMm);
    Window->FrameCoords().SetUnits(false);
}

TEST_F(TMainWindowTest, KeyboardJoggingWithTheWindowFocused)
{
    HotKeySettings.UseDefaultKeys = 0;  // the arrows are the window's own then
    CreateWindow();
    JogWithoutBoard();
    Window->activateWindow();
    Window->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Window.get());

    struct TCase
    {
        int Key;
        int Axis;
        int Direction;
    };
    for (const TCase c : {TCase{Qt::Key_PageUp, axZ, 1}, TCase{Qt::Key_PageDown, axZ, -1}, TCase{Qt::Key_Left, axX, -1},
                          TCase{Qt::Key_Right, axX, 1}, TCase{Qt::Key_Up, axY, 1}, TCase{Qt::Key_Down, axY, -1}}) {
        SCOPED_TRACE(c.Key);
        const std::vector<std::pair<int, int>> held{{c.Axis, c.Direction}};
        SendKey(*Window, QEvent::KeyPress, c.Key, Qt::NoModifier, false);
        EXPECT_EQ(HeldJogs(), held);
        SendKey(*Window, QEvent::KeyPress, c.Key, Qt::NoModifier, true);
        EXPECT_EQ(HeldJogs(), held);
        SendKey(*Window, QEvent::KeyRelease, c.Key, Qt::NoModifier, true);  // the repeat's release is no release
        EXPECT_EQ(HeldJogs(), held);
        SendKey(*Window, QEvent::KeyRelease, c.Key, Qt::NoModifier, false);
        EXPECT_TRUE(HeldJogs().empty());
    }

    // With the focus in the listing the key only moves the cursor; its
    // release still stops (X jogged from the window's button meanwhile).
    Window->Listing().setFocus();
    EXPECT_FALSE(Window->FormKeyDown(Qt::Key_Left));
    EXPECT_TRUE(HeldJogs().empty());
    Window->FrameMnCntrl().JogKey(axX, 1);
    ASSERT_EQ(HeldJogs(), (std::vector<std::pair<int, int>>{{axX, 1}}));
    Window->FormKeyUp(Qt::Key_Left);
    EXPECT_TRUE(HeldJogs().empty());
}

TEST_F(TMainWindowTest, HotKeysComeBeforeTheWindowAndIgnoreAutoRepeat)
{
    CreateWindow();
    JogWithoutBoard();
    const std::vector<std::pair<int, int>> xPlus{{axX, 1}};
    SendKey(*Window, QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, false);
    EXPECT_EQ(HeldJogs(), xPlus);
    for (int i = 0; i < 3; ++i) {
        SendKey(*Window, QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, true);
        EXPECT_EQ(HeldJogs(), xPlus) << "an auto-repeat's release does not stop";
        SendKey(*Window, QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, true);
    }
    EXPECT_EQ(HotKeyPressCount(ifJogXPlus), 4);
    SendKey(*Window, QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, false);
    EXPECT_TRUE(HeldJogs().empty());

    // Leaving the application releases a held key and stops jogging: a jog
    // the engine is running (Z, from a pendant) gets target 0 as well.
    SendKey(*Window, QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, false);
    EXPECT_EQ(HeldJogs(), (std::vector<std::pair<int, int>>{{axY, 1}}));
    {
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        jog.Motion.Axes[axZ].TargetVelocity = -1.0;
    }
    Window->FormDeactivate();
    EXPECT_EQ(HotKeyPressCount(ifJogYPlus), 0);
    EXPECT_TRUE(HeldJogs().empty()) << "Y and Z stopped";
}

TEST_F(TMainWindowTest, LowWindowMovesToolZeroAndSpindleOntoTabs)
{
    CreateWindow();
    Window->resize(1100, 430);
    QApplication::processEvents();
    Window->ArrangeFrames();
    EXPECT_TRUE(Window->FramesOnTabs());
    Window->resize(1100, 900);
    QApplication::processEvents();
    Window->ArrangeFrames();
    EXPECT_FALSE(Window->FramesOnTabs());
}

TEST_F(TMainWindowTest, ScreenshotWithAProgramLoaded)
{
    CreateWindow();
    std::vector<std::string> lines = {"(engraving sample)", "G21 G90",   "G0 Z5",
                                      "G0 X0 Y0",           "M3 S12000", "G1 Z-0.5 F200"};
    for (int i = 0; i < 40; ++i)
        lines.push_back("G1 X" + std::to_string(i % 2 == 0 ? 20 : 0) + " Y" + std::to_string(i) + " F600");
    lines.push_back("G0 Z5");
    lines.push_back("M5");
    lines.push_back("M30");
    LoadProgram(lines);
    Window->TimerPosTimer();
    EXPECT_FALSE(Window->LinesOpenShown());
    EXPECT_EQ(Window->Listing().RowCount(), static_cast<int>(lines.size()));
    mainwintest::SaveScreenshot(*Window, QStringLiteral("main_window_program"));
}

TEST_F(TMainWindowTest, APausedProgramComesBackAtItsLineAtStartUp)
{
    {
        std::ofstream copy(Folder.Path() / "gcodefile.mrun");
        copy << "G0 X1\nG0 X2\nG0 X3\nG0 X4\n";
    }
    ResumePoint.Paused = 1;
    ResumePoint.Line = 2;
    SaveInitCoord();
    ResumePoint = {};
    CreateWindow();
    EXPECT_EQ(Window->Program().Lines.size(), 4u);
    EXPECT_EQ(Window->Program().StartLine, 2);
}

TEST_F(TMainWindowTest, WithoutTheCopyTheStartLineStaysAtZero)
{
    ResumePoint.Paused = 1;
    ResumePoint.Line = 2;
    SaveInitCoord();
    CreateWindow();
    EXPECT_TRUE(Window->Program().Lines.empty());
    EXPECT_EQ(Window->Program().StartLine, 0);
}

}  // namespace
