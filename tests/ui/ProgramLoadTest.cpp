// Loading programs off the GUI thread: a million lines load while the window,
// STOP and the emergency-stop key stay live, with a progress bar; Start waits
// for the program and starts at once when the loaded program still fits;
// the emergency-stop button's style sheet is set only when it changes. A
// load is cancelled by the progress' Cancel, Escape, opening another file
// and closing the window, and leaves the program before as it was.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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

// Holds the window's first load in the read of its file, once its first
// piece is read, until that load is cancelled (the hook gets the load's
// flag); counts each load's looks between pieces.
class TReadGate
{
public:
    explicit TReadGate(TFormMain& window)
    {
        window.SetLoadReadHook([state = FState](const TLoadCancel& flag) {
            bool hold = false;
            {
                const std::lock_guard<std::mutex> lock(state->Lock);
                const int looks = ++state->Looks[&flag];
                hold = state->Held == nullptr && looks == 2;
                if (hold)
                    state->Held = &flag;
            }
            if (!hold)
                return;
            state->Reached.store(true);
            // A safety bound only: the test cancels within its own wait.
            for (int slice = 0; slice < 6000 && !flag.Requested(); ++slice)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }

    bool Reached() const { return FState->Reached.load(); }
    // The looks of the held load.
    int HeldLooks() const
    {
        const std::lock_guard<std::mutex> lock(FState->Lock);
        return FState->Held == nullptr ? 0 : FState->Looks.at(FState->Held);
    }

private:
    struct TState
    {
        mutable std::mutex Lock;
        std::map<const TLoadCancel*, int> Looks;
        const TLoadCancel* Held = nullptr;
        std::atomic<bool> Reached{false};
    };
    std::shared_ptr<TState> FState = std::make_shared<TState>();
};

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

    QProgressBar& LoadBar() { return *Window->findChild<QProgressBar*>(QStringLiteral("ProgressBarLoad")); }
    QPushButton& CancelButton() { return *Window->findChild<QPushButton*>(QStringLiteral("ButtonCancelLoad")); }

    // Waits until the load's worker has read the file and parses it: the bar
    // turns from the reading's share to busy.
    bool Parsing()
    {
        return mainwintest::WaitWithEvents(
                   [&] {
                       Window->TimerPosTimer();
                       return !Window->ProgramLoading() || LoadBar().maximum() == 0;
                   },
                   120000) &&
            Window->ProgramLoading();
    }

    static std::string ReadFile(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    fs::path CopyPath() const { return Folder.Path() / "gcodefile.mrun"; }

    const std::vector<std::string> Previous = {"G21 G90", "G1 X10 Y5 F300", "G0 X0 Y0"};
    static constexpr const char* PreviousCopy = "G21 G90\nG1 X10 Y5 F300\nG0 X0 Y0\n";

    // The program before is loaded, shown, estimated and kept as the copy.
    void ExpectPrevious(int64_t previousTime)
    {
        EXPECT_FALSE(Window->ProgramLoading());
        // (Compared whole: a failure must not print ten million lines.)
        EXPECT_TRUE(Window->Program().Lines == Previous);
        EXPECT_EQ(Window->Program().LineCount(), 3);
        EXPECT_EQ(Window->Listing().RowCount(), 3);
        EXPECT_EQ(Window->TotalTimeMs(), previousTime);
        EXPECT_EQ(Window->ProcessTimeText(), TFormMain::FormatDuration(previousTime));
        EXPECT_TRUE(ReadFile(CopyPath()) == PreviousCopy);
        Window->LogBox().DrainLogQueue();
        EXPECT_TRUE(LogShows(QStringLiteral("Loading cancelled.")));
        EXPECT_FALSE(LoadBar().isVisible());
        EXPECT_FALSE(CancelButton().isVisible());
        EXPECT_TRUE(Window->Action(QStringLiteral("ActionStart"))->isEnabled());
        EXPECT_TRUE(Window->Action(QStringLiteral("ActionEdit"))->isEnabled());
        EXPECT_TRUE(Window->Action(QStringLiteral("ActionShowSettings"))->isEnabled());
    }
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
    // Opening another file cancels the load.
    EXPECT_TRUE(Window->Action(QStringLiteral("ActionOpen"))->isEnabled());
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

// Cancel pressed once ten million lines are being parsed: the program
// loaded before is on show and stays as it was, the log says so, and no
// copy of the cancelled program is written.
TEST_F(ProgramLoadTest, CancelDuringATenMillionLineLoadKeepsThePreviousProgram)
{
    CreateWindow();
    LoadProgram(Previous);
    const int64_t previousTime = Window->TotalTimeMs();
    ASSERT_GT(previousTime, 0u);
    ASSERT_EQ(ReadFile(CopyPath()), PreviousCopy);

    Window->OpenFile(QString::fromStdString(WriteLongProgram(10000000)));
    ASSERT_TRUE(Parsing());
    ASSERT_TRUE(CancelButton().isVisible());
    mainwintest::SaveScreenshot(*Window, QStringLiteral("main_window_loading_cancel"));
    CancelButton().click();
    // Nothing of the new program was on show.
    EXPECT_EQ(Window->Listing().RowCount(), 3);
    ASSERT_TRUE(Loaded(120000));
    ExpectPrevious(previousTime);
}

// Escape cancels as the Cancel button does; opening another file cancels
// the load under way and loads the other one.
TEST_F(ProgramLoadTest, EscapeAndOpeningAnotherFileCancelALoad)
{
    CreateWindow();
    LoadProgram(Previous);
    const int64_t previousTime = Window->TotalTimeMs();
    const QString longProgram = QString::fromStdString(WriteLongProgram(1000000));

    Window->OpenFile(longProgram);
    ASSERT_TRUE(Parsing());
    PostKeyPress(Qt::Key_Escape, QStringLiteral("\x1b"));
    ASSERT_TRUE(Loaded(120000));
    ExpectPrevious(previousTime);

    const fs::path other = Folder.Path() / "other.nc";
    std::ofstream(other, std::ios::binary) << "G0 X7\nG1 Y7 F100\n";
    Window->OpenFile(longProgram);
    ASSERT_TRUE(Parsing());
    Window->OpenFile(QString::fromStdString(other.string()));
    ASSERT_TRUE(Loaded(120000));
    EXPECT_TRUE(Window->Program().Lines == (std::vector<std::string>{"G0 X7", "G1 Y7 F100"}));
    EXPECT_EQ(Window->Listing().RowCount(), 2);
    EXPECT_GT(Window->TotalTimeMs(), 0u);
    EXPECT_TRUE(ReadFile(CopyPath()) == "G0 X7\nG1 Y7 F100\n");
}

// Closing the window during a load does not wait for the load: the
// shut-down cancels it, and no copy of it is written.
TEST_F(ProgramLoadTest, ClosingTheWindowCancelsALoad)
{
    CreateWindow();
    LoadProgram(Previous);
    Window->OpenFile(QString::fromStdString(WriteLongProgram(1000000)));
    ASSERT_TRUE(Parsing());
    EXPECT_TRUE(Window->close());
    Window.reset();
    EXPECT_TRUE(ReadFile(CopyPath()) == PreviousCopy);
}

// Each way of ending a load, taken while the file is being read (its first
// piece read, the rest not): the read ends at the next look between pieces,
// and the load with it. Cancel and Escape leave the program before on show
// with the bar, Cancel and the greyed actions gone; another file loads in
// its place; closing the window ends it without waiting for the read. No
// copy of the file is written.
TEST_F(ProgramLoadTest, EveryWayOfEndingALoadEndsTheFilesRead)
{
    enum class TWay
    {
        Cancel,
        Escape,
        AnotherFile,
        Close,
    };
    const std::pair<const char*, TWay> ways[] = {
        {"Cancel", TWay::Cancel},
        {"Escape", TWay::Escape},
        {"another file", TWay::AnotherFile},
        {"closing the window", TWay::Close},
    };
    CreateWindow();
    // Thirteen megabytes: more than three pieces of the read.
    const QString longProgram = QString::fromStdString(WriteLongProgram(1300000));
    const fs::path other = Folder.Path() / "other.nc";
    std::ofstream(other, std::ios::binary) << "G0 X7\nG1 Y7 F100\n";
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        if (Window == nullptr)
            CreateWindow();
        LoadProgram(Previous);
        const uint32_t previousTime = Window->TotalTimeMs();
        TReadGate gate(*Window);
        Window->OpenFile(longProgram);
        ASSERT_TRUE(mainwintest::WaitWithEvents([&] { return gate.Reached(); }));
        Window->TimerPosTimer();
        EXPECT_TRUE(LoadBar().isVisible());
        EXPECT_TRUE(CancelButton().isVisible());
        EXPECT_FALSE(Window->Action(QStringLiteral("ActionEdit"))->isEnabled());
        EXPECT_FALSE(Window->Action(QStringLiteral("ActionShowSettings"))->isEnabled());
        if (way == TWay::Cancel)
            mainwintest::SaveScreenshot(*Window, QStringLiteral("main_window_reading_cancel"));
        switch (way) {
        case TWay::Cancel: CancelButton().click(); break;
        case TWay::Escape: PostKeyPress(Qt::Key_Escape, QStringLiteral("\x1b")); break;
        case TWay::AnotherFile: Window->OpenFile(QString::fromStdString(other.string())); break;
        case TWay::Close:
            EXPECT_TRUE(Window->close());
            Window.reset();
            break;
        }
        if (way != TWay::Close) {
            ASSERT_TRUE(Loaded(120000));
        }
        // Not one piece read after the cancel was seen.
        EXPECT_EQ(gate.HeldLooks(), 2);
        if (way == TWay::AnotherFile) {
            EXPECT_TRUE(Window->Program().Lines == (std::vector<std::string>{"G0 X7", "G1 Y7 F100"}));
            EXPECT_EQ(Window->Listing().RowCount(), 2);
            EXPECT_FALSE(LoadBar().isVisible());
            EXPECT_TRUE(ReadFile(CopyPath()) == "G0 X7\nG1 Y7 F100\n");
        } else if (way == TWay::Close) {
            EXPECT_TRUE(ReadFile(CopyPath()) == PreviousCopy);
        } else {
            ExpectPrevious(previousTime);
        }
    }
}

// A reload (Start after a run, a change of the work position) compiles the
// lines on show without a copy of them: the program that takes the place
// of the one before holds the very strings it showed, in the listing too;
// a reload cancelled leaves them with the program before.
TEST_F(ProgramLoadTest, AReloadTakesOverTheLinesOnShowWithoutACopy)
{
    CreateWindow();
    const std::vector<std::string> lines = {"G21 G90 (a comment long enough to live on the heap)",
                                            "G1 X10 Y5 F300 (another line held on the heap)", "G0 X0 Y0"};
    LoadProgram(lines);
    const TGCodeProgram* before = &Window->Program();
    const char* first = Window->Program().Lines[0].data();

    Window->ReloadProgram();
    ASSERT_TRUE(Loaded());
    ASSERT_NE(&Window->Program(), before) << "no new program took the place of the old one";
    EXPECT_TRUE(Window->Program().Lines == lines);
    EXPECT_EQ(Window->Program().Lines[0].data(), first) << "the lines were copied";
    EXPECT_EQ(Window->Program().LineCount(), 3);
    EXPECT_EQ(Window->Listing().RowCount(), 3);
    // The listing paints the lines where they are now (under AddressSanitizer
    // a listing left on the old program's vector would read freed memory).
    mainwintest::SaveScreenshot(*Window, QStringLiteral("main_window_reloaded"));

    Window->ReloadProgram();
    Window->CancelLoad();
    ASSERT_TRUE(Loaded());
    EXPECT_TRUE(Window->Program().Lines == lines);
    EXPECT_EQ(Window->Program().Lines[0].data(), first);
    EXPECT_EQ(Window->Listing().RowCount(), 3);
    Window->Listing().grab();
}

}  // namespace
