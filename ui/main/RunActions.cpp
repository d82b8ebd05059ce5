// The main window's actions and their enabling, Start and Start from here,
// action requests, keyboard jogging and dropped files.
//
// Enabling follows the run state s (GetRunState: 0 no run, 1 running, 2
// pause requested or paused): Start while s != 1; Start from here, Open,
// Edit, Open last and Settings while s == 0; Pause while the main program's
// own run runs; Stop while s != 0. A load under way holds back Start from
// here, Edit and Settings, and Start until the new program is on show (Start
// then waits for its check); Open and Open last cancel it; Stop also
// withdraws a start that waits. It is recomputed by the status timer and
// after every handler.

#include "ui/main/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "gcode/GCodeProgram.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/MachineIO.h"
#include "machine/jog/OperatorCommands.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"
#include "platform/Clock.h"
#include "platform/qt/Prompter.h"
#include "ui/main/CncActionBridge.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/LogBox.h"
#include "ui/main/ProgramListing.h"
#include "ui/main/ToolPathView.h"
#include "ui/main/WindowLinks.h"

namespace {
const char* const NotConnectedText = "The device is not connected. Running is impossible!";
const char* const EStopActiveText = "Emergency stop activated";
const char* const StartWaitsText = "The program is still being checked: it starts when the check is done.";

struct TActionDef
{
    const char* Name;
    const char* Caption;
    const char* Hint;
    const char* Shortcut;
};

constexpr TActionDef ActionDefs[] = {
    {"ActionStart", "Start", "Start", ""},
    {"ActionStartHere", "Start from here", "Start from here", ""},
    {"ActionPause", "Pause", "Pause", ""},
    {"ActionStop", "Stop", "The smooth stop", ""},
    {"ActionEStop", "", "EMERGENCY STOP", ""},
    {"ActionOpen", "Open file", "Open file", "Ctrl+O"},
    {"ActionEdit", "Edit", "Edit program", "Ctrl+E"},
    {"ActionLastGCode", "Open last G-Code", "Open last G-Code", "Ctrl+L"},
    {"ActionShowSettings", "Settings", "Show settings", ""},
    {"ActionAbout", "About", "About the program", ""},
    {"ActionZoomIn", "Zoom in", "Zoom in", ""},
    {"ActionZoomOut", "Zoom out", "Zoom out", ""},
    {"ActionSize1x1", "Zoom 1x1", "Zoom 1x1", ""},
    {"ActionSize1x10", "Zoom x10", "Zoom x10", ""},
    {"ActionModelXY", "XY plane", "XY plane", ""},
    {"ActionModelXZ", "XZ plane", "XZ plane", ""},
    {"ActionModelYZ", "YZ plane", "YZ plane", ""},
    {"ActionModelXYZ", "The plane XYZ", "The plane XYZ", ""},
    {"ActionShowGrid", "Show grid", "Show grid", ""},
    {"ActionHideGrid", "Hide grid", "Hide grid", ""},
};

// The jog keys of the window: axis and direction.
struct TJogKey
{
    int QtKey;
    int Axis;
    int Direction;
};
constexpr TJogKey JogKeys[] = {
    {Qt::Key_PageUp, axZ, 1}, {Qt::Key_PageDown, axZ, -1}, {Qt::Key_Left, axX, -1},
    {Qt::Key_Right, axX, 1},  {Qt::Key_Up, axY, 1},        {Qt::Key_Down, axY, -1},
};

const TJogKey* FindJogKey(int qtKey)
{
    for (const TJogKey& key : JogKeys)
        if (key.QtKey == qtKey)
            return &key;
    return nullptr;
}
}  // namespace

void TFormMain::BuildActions()
{
    for (const TActionDef& def : ActionDefs) {
        auto* action = new QAction(QString::fromLatin1(def.Caption), this);
        action->setObjectName(QString::fromLatin1(def.Name));
        action->setToolTip(QString::fromLatin1(def.Hint));
        action->setStatusTip(QString::fromLatin1(def.Hint));
        if (def.Shortcut[0] != '\0') {
            action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        addAction(action);
    }
    auto on = [this](const char* name, auto handler) {
        connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, [this, handler] {
            handler();
            UpdateActions();
        });
    };
    on("ActionStart", [this] { ActionStartExecute(); });
    on("ActionStartHere", [this] { ActionStartHereExecute(); });
    on("ActionPause", [] { PauseRun(); });
    on("ActionStop", [this] {
        DropWaitingStart();
        StopRunsAndOutputs("Stop button pressed.");
    });
    on("ActionEStop", [this] {
        DropWaitingStart();
        EmergencyStop("Emergency stop pressed.", true);
    });
    on("ActionOpen", [this] { ActionOpenExecute(); });
    on("ActionEdit", [this] { ActionEditExecute(); });
    on("ActionLastGCode", [this] { ActionLastGCodeExecute(); });
    on("ActionShowSettings", [this] {
        if (const auto& show = MainWindowLinks().ShowSettings)
            show(this);
    });
    on("ActionAbout", [this] {
        if (const auto& show = MainWindowLinks().ShowAbout)
            show(this);
        else
            ShowMessage(this, QStringLiteral("Millrune %1").arg(QApplication::applicationVersion()));
    });
    on("ActionZoomIn", [this] { FView->Zoom(1); });
    on("ActionZoomOut", [this] { FView->Zoom(-1); });
    on("ActionSize1x1", [this] { FView->SetScale(1); });
    on("ActionSize1x10", [this] { FView->SetScale(10); });
    on("ActionModelXY", [this] { FView->SetViewPlane(IToolPathView::vpXY); });
    on("ActionModelXZ", [this] { FView->SetViewPlane(IToolPathView::vpXZ); });
    on("ActionModelYZ", [this] { FView->SetViewPlane(IToolPathView::vpYZ); });
    on("ActionModelXYZ", [this] { FView->SetViewPlane(IToolPathView::vpXYZ); });
    on("ActionShowGrid", [this] { FView->SetGridVisible(true); });
    on("ActionHideGrid", [this] { FView->SetGridVisible(false); });
}

QAction* TFormMain::Action(const QString& objectName) const
{
    return findChild<QAction*>(objectName, Qt::FindDirectChildrenOnly);
}

void TFormMain::UpdateActions()
{
    const int32_t state = GetRunState();
    // A program being loaded is not ready to run, and nothing may change it.
    const bool loading = ProgramLoading();
    Action(QStringLiteral("ActionStart"))->setEnabled(state != 1 && (!loading || ProgramChecking()));
    for (const char* name : {"ActionStartHere", "ActionEdit", "ActionShowSettings"})
        Action(QString::fromLatin1(name))->setEnabled(state == 0 && !loading);
    for (const char* name : {"ActionOpen", "ActionLastGCode"})
        Action(QString::fromLatin1(name))->setEnabled(CanOpen());
    Action(QStringLiteral("ActionPause"))->setEnabled(GetProgramRunState(FGCodeProgram.get()) == 1);
    Action(QStringLiteral("ActionStop"))->setEnabled(state != 0 || FWaitingStart != TWaitingStart::None);
}

void TFormMain::DropWaitingStart() { FWaitingStart = TWaitingStart::None; }

// ---- Start ----------------------------------------------------------------------------

void TFormMain::WriteRefusal(const QString& text)
{
    FLogBox->AppendLogLine(QDateTime::currentMSecsSinceEpoch(), text, lkError, false, true);
}

bool TFormMain::RefuseRunNow()
{
    if (!HidConnected.load()) {
        WriteRefusal(QString::fromLatin1(NotConnectedText));
        return true;
    }
    if (IsInputFunctionActive(ifEmergencyStop)) {
        WriteRefusal(QString::fromLatin1(EStopActiveText));
        return true;
    }
    return false;
}

void TFormMain::StartRun(bool fromFocusedRow)
{
    if (RefuseRunNow())
        return;
    if (ProgramLoading()) {
        // The new program is on show but its plan and check still run:
        // Start waits for them. Before it is on show, Start is refused.
        if (!fromFocusedRow && ProgramChecking()) {
            if (FWaitingStart == TWaitingStart::None)
                FWaitingStart = TWaitingStart::Start;
            FLogBox->AppendLogLine(QDateTime::currentMSecsSinceEpoch(), QString::fromLatin1(StartWaitsText),
                                   lkInformation, false, true);
        }
        return;
    }
    if (GetProgramRunState(FGCodeProgram.get()) == 0) {
        int32_t startLine = 0;
        if (fromFocusedRow) {
            startLine = FListing->FocusedRow();
            if (startLine < 0)
                return;
        }
        // A program compiled from this line at this position starts at
        // once; any other is reloaded first and starts when it is ready.
        if (!ProgramReadyFor(startLine)) {
            TLoadRequest request;
            request.CurrentLines = true;
            request.StartLine = startLine;
            request.RunAfter = true;
            BeginLoad(std::move(request));
            return;
        }
        FGCodeProgram->StartLine = startLine;
    }
    RunLoadedProgram();
}

void TFormMain::RunLoadedProgram()
{
    // Time has passed since Start when the program had to be reloaded.
    if (RefuseRunNow())
        return;
    if (IsRunning())
        return;
    // The run changes the program's walk state and the machine's position.
    FProgramFresh = false;
    RunProgram(*FGCodeProgram);
    FPerfFrequency = GetClock().Frequency();
    UpdateActions();
}

void TFormMain::ActionStartExecute() { StartRun(false); }

void TFormMain::ActionStartHereExecute() { StartRun(true); }

// ---- files ----------------------------------------------------------------------------

void TFormMain::ActionOpenExecute()
{
    if (!CanOpen())
        return;
    const QString filter = QStringLiteral(
        "Any support (*.tap *.ncc *.nc *.gcode *.gc *.ngc *.cnc *.plt *.hgl *.hpgl *.txt *.bmp *.png *.gif *.jpg "
        "*.jpeg);;"
        "G-Code (*.tap *.ncc *.nc *.gcode *.gc *.ngc *.cnc);;"
        "HPGL (*.plt *.hgl *.hpgl);;"
        "TXT file (*.txt);;"
        "Image (*.bmp *.png *.gif *.jpg *.jpeg);;"
        "Any (*)");
    const std::optional<QString> name = Prompter().OpenFileName(this, QStringLiteral("Select file"), QString(), filter);
    if (name)
        OpenFile(*name);
}

void TFormMain::ActionEditExecute()
{
    if (!CanOpen() || ProgramLoading())
        return;
    const auto& edit = MainWindowLinks().ShowEditGCode;
    if (!edit)
        return;
    std::vector<std::string> lines = FGCodeProgram->Lines;
    if (edit(this, lines)) {
        TLoadRequest request;
        request.Lines = std::move(lines);
        request.StartLine = FGCodeProgram->StartLine;
        BeginLoad(std::move(request));
    }
}

void TFormMain::ActionLastGCodeExecute()
{
    if (CanOpen())
        OpenLastProgram();
}

void TFormMain::ShowMissingConverter(const QString& what) { ShowMessage(this, what, TPromptIcon::Information); }

void TFormMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFormMain::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    event->acceptProposedAction();
    OpenFile(urls.first().toLocalFile());  // only the first; refused while a program runs
}

// ---- Action requests --------------------------------------------------------------------

bool TFormMain::SendCncAction(int code) { return FBridge->Send(code); }

void TFormMain::HandleCncAction(int code)
{
    // While the window comes down the calls are only served, never acted on:
    // an input must not start a program the shut-down has just stopped.
    if (FShutDown)
        return;
    switch (code) {
    case CncActionStart: {
        UpdateActions();
        QAction* start = Action(QStringLiteral("ActionStart"));
        if (start->isEnabled())
            start->trigger();
        break;
    }
    case CncActionStartToolZero:
        StartToolZero(ToolZeroHeightMm(FFrameToolZero->HeightText(), FFrameCoords->InchDisplay()));
        break;
    case CncActionSpeedX1:
    case CncActionSpeedX1 + 1:
    case CncActionSpeedX100: FFrameMnCntrl->ShowMultiplier(code - CncActionSpeedX1 + 1); break;
    default: break;
    }
}

// ---- keyboard jogging ------------------------------------------------------------------

bool TFormMain::FormKeyDown(int qtKey)
{
    const TJogKey* key = FindJogKey(qtKey);
    if (key == nullptr)
        return false;
    // Only with the window itself focused: in the listing the arrows move the cursor.
    QWidget* focus = QApplication::focusWidget();
    if ((focus != nullptr && focus != this) || IsRunning())
        return false;
    OperatorJogAxis(key->Axis, key->Direction, false);
    FFrameMnCntrl->RefreshIndicators();
    return true;
}

bool TFormMain::FormKeyUp(int qtKey)
{
    const TJogKey* key = FindJogKey(qtKey);
    if (key == nullptr)
        return false;
    // The release stops the axis whatever has the focus.
    OperatorJogAxis(key->Axis, 0, false);
    FFrameMnCntrl->RefreshIndicators();
    return false;  // the focused control still sees its key-up
}
