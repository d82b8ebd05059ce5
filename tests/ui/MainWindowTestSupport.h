#pragma once
// What the main-window tests share: a fresh window over the simulated HID
// backend (with or without a simulated STB4100 board plugged in), settings in
// a private folder, a fake prompter, a look at the jog targets the keys and
// buttons set, and screenshots into the build folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakePrompter.h"
#include "QtTestApp.h"
#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/jog/JogEngine.h"
#include "machine/LayerWiring.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "machine/reactions/HotKeys.h"
#include "machine/MachineTestSupport.h"
#include "machine/jog/JogState.h"
#include "machine/run/ToolZero.h"
#include "machine/run/RunStack.h"
#include "machine/connection/StatusPoll.h"
#include "sim/SimHidBackend.h"
#include "sim/SimHost.h"
#include "sim/SimSTB4100.h"
#include "sim/SimWait.h"
#include "ui/main/MainWindow.h"
#include "ui/main/WindowLinks.h"
#include "ui/view/FrameModel.h"

namespace mainwintest {

// Real milliseconds a test waits for a thread before it fails.
constexpr int WaitMs = 20000;

inline void SaveScreenshot(QWidget& widget, const QString& name)
{
    const QString folder = QStringLiteral(MILLRUNE_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
}

// Polls pred while the GUI thread keeps serving its events.
template <class TPred>
bool WaitWithEvents(TPred pred, int timeoutMs = WaitMs)
{
    return sim::WaitUntil(
        [&] {
            QApplication::processEvents();
            return pred();
        },
        timeoutMs);
}

using machinetest::HeldJogs;

class TMainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QtTestApp();
        RestoreDefaultSettings();
        ResetHotKeyState();
        FPreviousHost = GetDeviceHost();
        SetHidBackend(&Backend);
        // Wired as the program's window wires it (again, at its start).
        WireMachineLayers();
    }

    void TearDown() override
    {
        if (FJogWithoutBoard)
            HidConnected.store(false);
        StopToolZero();
        EXPECT_TRUE(WaitForToolZeroEnded(WaitMs));
        Window.reset();
        EXPECT_TRUE(WaitForRunsEnded(WaitMs));
        StopManualControl();
        EXPECT_TRUE(WaitForManualControlEnded(WaitMs));
        EXPECT_FALSE(IsHidReaderRunning());
        EXPECT_FALSE(IsStatusPollRunning());
        SetHidBackend(nullptr);
        SetDeviceHost(FPreviousHost);
        SetInterpreterMachine(nullptr);
        SetInitCoordHooks({});
        SetMachineWindow({});
        ResetJogState();
        MainWindowLinks() = {};
        ResetHotKeyState();
        RestoreDefaultSettings();
    }

    void PlugBoard() { Sim.PlugInto(Backend, "/dev/hidraw-stb4100"); }

    // Lets the operator's jogs reach the jog state with no board plugged in,
    // as they do with one connected (no jog thread runs without a board, so
    // nothing turns the targets into motion): the tests look at the targets.
    void JogWithoutBoard()
    {
        FJogWithoutBoard = true;
        HidConnected.store(true);
    }

    void CreateWindow()
    {
        Window = std::make_unique<TFormMain>();
        Window->resize(1100, 720);
        Window->show();
        QApplication::processEvents();
        // The saved copy may be on its way in (the resume at start-up).
        EXPECT_TRUE(Loaded());
        // The offscreen platform has no OpenGL: the view says so once, and
        // the tests look only at what comes after.
        std::erase_if(Prompter.Asked, [](const TPromptRecord& record) {
            return record.Title == QString::fromLatin1(OpenGLErrorCaption);
        });
    }

    // Creates the window with the board plugged in and waits until the board
    // reports positions.
    bool CreateConnectedWindow()
    {
        PlugBoard();
        CreateWindow();
        TAxisValues values{};
        return HidConnected.load() && WaitWithEvents([&] { return GetCoordinates(values, csWork); });
    }

    // Puts the lines into the main program and reloads it.
    void LoadProgram(const std::vector<std::string>& lines)
    {
        Window->Program().Lines = lines;
        Window->ReloadProgram();
        EXPECT_TRUE(Loaded());
    }

    // Waits (serving the GUI's events) until no load is under way: the
    // program asked for has taken its place or the load has failed.
    bool Loaded(int timeoutMs = WaitMs)
    {
        return WaitWithEvents([this] { return !Window->ProgramLoading(); }, timeoutMs);
    }

    static std::vector<std::string> ShortMoves(int count)
    {
        std::vector<std::string> lines{"G21 G90 G1 F30"};
        for (int i = 1; i < count; ++i)
            lines.push_back(i % 2 == 0 ? "X0" : "X0.1");
        return lines;
    }

    TFakePrompter Prompter;
    machinetest::TConfigFolder Folder{"millrune_mainwin_"};
    sim::TSimHidBackend Backend;
    sim::TSimSTB4100 Sim;
    std::unique_ptr<TFormMain> Window;

private:
    IDeviceHost* FPreviousHost = nullptr;
    bool FJogWithoutBoard = false;
};

}  // namespace mainwintest
