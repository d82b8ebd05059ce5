// The main window's life cycle: construction and destruction in their fixed
// order, the layout of the three columns, the status timer, the frame
// arrangement of the middle column, the application's key hook and the
// deactivation handler.

#include "ui/main/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSessionManager>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "machine/reactions/HotKeys.h"
#include "machine/jog/JogState.h"
#include "machine/LayerWiring.h"
#include "machine/io/MachineIO.h"
#include "machine/run/RunStack.h"
#include "machine/connection/StatusPoll.h"
#include "machine/run/ToolZero.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"
#include "platform/qt/Help.h"
#include "tools/gui/HelpKey.h"
#include "platform/qt/Prompter.h"
#include "platform/qt/ScreenRoom.h"
#include "platform/qt/VirtualKeys.h"
#include "platform/qt/WheelRule.h"
#include "ui/main/BackgroundJob.h"
#include "ui/main/CncActionBridge.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/HotKeyInfo.h"
#include "ui/main/LogBox.h"
#include "ui/main/ProgramListing.h"
#include "ui/main/ToolPathView.h"
#include "ui/main/WindowLinks.h"

TFormMain* FormMain = nullptr;

namespace {
constexpr int StatusTimerMs = 100;
constexpr int LeftColumnWidth = 270;
constexpr int MiddleColumnWidth = 215;
constexpr int MinimumWidth = 790;
constexpr int MinimumHeight = 430;
constexpr int DefaultWidth = 1100;
constexpr int DefaultHeight = 720;
constexpr int EStopButtonSize = 104;
// How long the shut-down waits for the runs it stopped, and how often it
// serves action requests meanwhile.
constexpr int RunsEndTimeoutMs = 30000;

const char* const CloseRefusedText = "The control program has been launched! To exit, stop its execution.";
const char* const SessionEndQuestion =
    "A program is running on the machine. Ending the session stops it where it is. End the session anyway?";

// A duration ("1 hour. 2 min. 3 sec. 4 ms.") that wraps, where the column is
// too narrow for it, between its parts and never between a number and its
// unit: it is drawn and measured with each number joined to its unit by a
// no-break space. Its text stays the duration's own.
class TDurationLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QMargins margins = contentsMargins();
        return Shown(width - margins.left() - margins.right()).height() + margins.top() + margins.bottom();
    }
    QSize sizeHint() const override { return minimumSizeHint(); }
    QSize minimumSizeHint() const override
    {
        const QMargins margins = contentsMargins();
        return QSize(0, fontMetrics().height() + margins.top() + margins.bottom());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), int(alignment()) | Qt::TextWordWrap, Joined(text()));
    }

private:
    static QString Joined(QString text)
    {
        for (qsizetype i = 1; i + 1 < text.size(); ++i)
            if (text[i] == QLatin1Char(' ') && text[i - 1].isDigit())
                text[i] = QChar(QChar::Nbsp);
        return text;
    }
    QRect Shown(int width) const
    {
        return fontMetrics().boundingRect(QRect(0, 0, std::max(width, 1), QWIDGETSIZE_MAX),
                                          int(alignment()) | Qt::TextWordWrap, Joined(text()));
    }
};
}  // namespace

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent)
{
    // Lines posted from here on wait in the ring for the first timer ticks.
    FormMain = this;
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Millrune"));
    setMinimumSize(MinimumWidth, MinimumHeight);
    setFocusPolicy(Qt::StrongFocus);
    // On a screen with less room than the window, frame and all, the window
    // shrinks to the room (never below its least size) and moves onto it.
    KeepOnScreen(*this);

    // The message ring opens empty.
    MainLogQueue().Clear();
    MainLogQueue().SetOpen(true);

    // F1 and the wheel rule in every window, then the application's key hook
    // (called first) and deactivation handler.
    SetHelpKeyword(this, "HK_MAIN");
    InstallApplicationHelpKey();
    InstallWheelRule();
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        FGlobalKeys.ApplicationActive(state == Qt::ApplicationActive);
        if (state != Qt::ApplicationActive)
            FormDeactivate();
    });

    FPerfFrequency = GetClock().Frequency();

#ifndef QT_NO_SESSIONMANAGER
    // A logout while a job runs asks first.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!SessionMayEnd(manager.allowsInteraction()))
            manager.cancel();
        manager.release();
    });
#endif

    // The action bridge, before anything may connect (the reader thread sends
    // action requests through it).
    FBridge = new TCncActionBridge([this](int code) { HandleCncAction(code); }, this);

    // The main program exists before the listing and the view that show it.
    FGCodeProgram = std::make_unique<TGCodeProgram>();
    FLoadJob = new TBackgroundJob(this);
    BuildActions();
    BuildLayout();
    FFrameCoords->SetUnitsChanged([this] { CoordsUnitsChanged(); });

    // The machine (layers, driver registry, the four settings files, the hot
    // keys; LayerWiring.h has the order), lent the window's action requests,
    // the pendants' answers from the coordinate panel (values the panel
    // publishes, never its widgets) and the session's global keys, which it
    // opens once the settings say whether they are wanted. Then the settings
    // apply, the device connection first.
    TMachineWindow machineWindow;
    machineWindow.SendCncAction = [this](int code) { return SendCncAction(code); };
    machineWindow.PostCncAction = [this](int code) { return FBridge->Post(code); };
    machineWindow.GetPanelCoordSystem = PanelCoordSystem;
    machineWindow.GetPanelDisplayCoords = PanelDisplayCoords;
    StartMachine(std::move(machineWindow), {.OpenGlobalHotKeys = [this] { FGlobalKeys.Start(); }});
    ApplySettingsSteps();
    // The view was built before the settings were read: it takes the saved
    // colours, grid and zoom now.
    FView->ApplyViewSettings();

    setAcceptDrops(true);
    if (const auto& start = MainWindowLinks().StartCheckUpdate)
        start();

    // A program that was paused when the program ended comes back at its
    // line (set when its load is done).
    if (ResumePoint.Paused != 0)
        OpenLastProgram(ResumePoint.Line);

    FTimerPos = new QTimer(this);
    FTimerPos->setObjectName(QStringLiteral("TimerPos"));
    FTimerPos->setInterval(StatusTimerMs);
    connect(FTimerPos, &QTimer::timeout, this, &TFormMain::TimerPosTimer);
    FTimerPos->start();
    UpdateActions();
    // The window itself has the keyboard at start, so that the hot keys and
    // keyboard jogging act until the operator clicks into a field or the
    // listing (which then keep their navigation keys).
    setFocus(Qt::OtherFocusReason);
}

TFormMain::~TFormMain() { ShutDown(); }

// The machine comes down in a fixed order, and every worker thread is ended
// here, not left to the end of the process: the reader and the status poll
// would otherwise still run while the process's static objects go.
void TFormMain::ShutDown()
{
    if (FShutDown)
        return;
    FShutDown = true;

    FTimerPos->stop();
    // A load under way ends first: its worker reads the program shown.
    EndLoadsForShutDown();
    setAcceptDrops(false);
    qApp->removeEventFilter(this);

    // The machine layer ends, "cncinitcoord.bin" saved first; meanwhile an
    // input reaction may wait for an action request, so the requests are
    // served while the runs end. A run that never ends still walks the
    // program: it must not be freed under it.
    if (!StopMachine("The program is closed.", RunsEndTimeoutMs, [this] { FBridge->ServePending(); }))
        FGCodeProgram.release();

    TMainWindowLinks& links = MainWindowLinks();
    if (links.FreeHPGLGCode)
        links.FreeHPGLGCode();
    if (links.FreeImageGCode)
        links.FreeImageGCode();
    FreeHotKeysInfo();
    if (links.FreeSettingsForm)
        links.FreeSettingsForm();
    UnbindGlobalHotKeys();
    FGlobalKeys.Stop();
    ReleaseAllHotKeys();

    // The machine layer no longer asks this window anything.
    FBridge->Close();
    FSleepInhibitor.Hold(false, false);

    // Lines posted from now on are dropped.
    MainLogQueue().SetOpen(false);
    FormMain = nullptr;
}

// ---- layout ---------------------------------------------------------------------

void TFormMain::BuildLayout()
{
    auto* central = new QWidget(this);
    auto* columns = new QHBoxLayout(central);
    columns->setContentsMargins(2, 2, 2, 2);
    columns->setSpacing(2);
    columns->addWidget(BuildLeftColumn());
    columns->addWidget(BuildMiddleColumn());
    columns->addWidget(BuildRightColumn(), 1);
    setCentralWidget(central);
    // The designed size; where the screen has less room, the window takes
    // the room (KeepOnScreen, when shown).
    resize(DefaultWidth, DefaultHeight);
}

QWidget* TFormMain::BuildLeftColumn()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelLeft"));
    SetHelpKeyword(panel, "HK_MAIN_GCODE");
    panel->setFixedWidth(LeftColumnWidth);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* toolBar = new QToolBar(panel);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    for (const char* name : {"ActionOpen", "ActionEdit", "ActionShowSettings", "ActionAbout"})
        toolBar->addAction(Action(QString::fromLatin1(name)));
    layout->addWidget(toolBar);

    // The listing, with the three pictures on it while it is empty.
    FListing = new TProgramListing(FGCodeProgram->Lines, panel);
    FListing->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FListing, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { FListingMenu->popup(FListing->mapToGlobal(at)); });
    connect(FListing, &TProgramListing::FocusedRowChanged, this, &TFormMain::ListingFocusChanged);
    const struct
    {
        const char* Name;
        const char* Action;
        QStyle::StandardPixmap Icon;
    } pictureButtons[] = {
        {"ImageOpenGCode", "ActionOpen", QStyle::SP_DialogOpenButton},
        {"ImageEditGCode", "ActionEdit", QStyle::SP_FileDialogDetailedView},
        {"ImageLastGCode", "ActionLastGCode", QStyle::SP_BrowserReload},
    };
    for (const auto& picture : pictureButtons) {
        QAction* action = Action(QString::fromLatin1(picture.Action));
        // A disabled action does nothing.
        FListing->AddOpenPicture(QString::fromLatin1(picture.Name), action->text(), style()->standardIcon(picture.Icon),
                                 [action] {
                                     if (action->isEnabled())
                                         action->trigger();
                                 });
    }
    FPanelLinesOpen = FListing->PanelLinesOpen();
    layout->addWidget(FListing, 1);

    FListingMenu = new QMenu(this);
    for (const char* name : {"ActionOpen", "ActionEdit", "ActionLastGCode", "ActionStartHere"})
        FListingMenu->addAction(Action(QString::fromLatin1(name)));

    // Run times.
    auto* times = new QWidget(panel);
    times->setObjectName(QStringLiteral("PanelTimes"));
    auto* timesLayout = new QGridLayout(times);
    timesLayout->setContentsMargins(4, 0, 4, 0);
    FLabelProcessTime = new TDurationLabel(QStringLiteral("0 ms."), times);
    FLabelProcessTime->setObjectName(QStringLiteral("LabelProcessTime"));
    FLabelCompletionTime = new TDurationLabel(QString(), times);
    FLabelCompletionTime->setObjectName(QStringLiteral("LabelCompletionTime"));
    // A duration of days is longer than the column: it goes on in a second line.
    for (QLabel* label : {FLabelProcessTime, FLabelCompletionTime}) {
        label->setWordWrap(true);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    timesLayout->setColumnStretch(1, 1);
    timesLayout->addWidget(new QLabel(QStringLiteral("of the task:"), times), 0, 0);
    timesLayout->addWidget(FLabelProcessTime, 0, 1);
    timesLayout->addWidget(new QLabel(QStringLiteral("to completion:"), times), 1, 0);
    timesLayout->addWidget(FLabelCompletionTime, 1, 1);
    // Shown while a program loads, with its Cancel (Escape does the same).
    auto* loadRow = new QHBoxLayout;
    FProgressLoad = new QProgressBar(times);
    FProgressLoad->setObjectName(QStringLiteral("ProgressBarLoad"));
    FProgressLoad->setTextVisible(false);
    FProgressLoad->setMaximumHeight(12);
    FProgressLoad->hide();
    loadRow->addWidget(FProgressLoad, 1);
    FButtonCancelLoad = new QPushButton(QStringLiteral("Cancel"), times);
    FButtonCancelLoad->setObjectName(QStringLiteral("ButtonCancelLoad"));
    FButtonCancelLoad->setToolTip(QStringLiteral("Cancel loading (Esc)"));
    // The keys stay where they were (keyboard jogging needs the window's focus).
    FButtonCancelLoad->setFocusPolicy(Qt::NoFocus);
    FButtonCancelLoad->hide();
    connect(FButtonCancelLoad, &QPushButton::clicked, this, [this] { CancelLoad(); });
    loadRow->addWidget(FButtonCancelLoad);
    timesLayout->addLayout(loadRow, 2, 0, 1, 2);
    layout->addWidget(times);

    // Start, Pause, Stop beside the emergency stop, then the log box.
    auto* runStop = new QWidget(panel);
    runStop->setObjectName(QStringLiteral("PanelRunStop"));
    auto* runLayout = new QVBoxLayout(runStop);
    runLayout->setContentsMargins(0, 0, 0, 0);
    auto* buttonsRow = new QHBoxLayout;
    auto* runButtons = new QVBoxLayout;
    auto makeButton = [&](const char* name, const char* actionName) {
        auto* button = new QPushButton(runStop);
        button->setObjectName(QString::fromLatin1(name));
        QAction* action = Action(QString::fromLatin1(actionName));
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setEnabled(action->isEnabled());
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
        runButtons->addWidget(button);
        return button;
    };
    QPushButton* start = makeButton("ButtonStart", "ActionStart");
    QFont startFont = start->font();
    startFont.setBold(true);
    startFont.setPixelSize(24);
    start->setFont(startFont);
    start->setMinimumHeight(44);
    makeButton("ButtonPause", "ActionPause");
    makeButton("ButtonStop", "ActionStop");
    buttonsRow->addLayout(runButtons, 1);
    FButtonEStop = new QPushButton(QStringLiteral("STOP"), runStop);
    FButtonEStop->setObjectName(QStringLiteral("ButtonEStop"));
    FButtonEStop->setFixedSize(EStopButtonSize, EStopButtonSize);
    FButtonEStop->setToolTip(Action(QStringLiteral("ActionEStop"))->toolTip());
    connect(FButtonEStop, &QPushButton::clicked, Action(QStringLiteral("ActionEStop")), &QAction::trigger);
    buttonsRow->addWidget(FButtonEStop);
    runLayout->addLayout(buttonsRow);
    FLogBox = new TLogBox(MainLogQueue(), runStop);
    FLogBox->setObjectName(QStringLiteral("RichEditMain"));
    FLogBox->setMinimumHeight(90);
    runLayout->addWidget(FLogBox, 1);
    layout->addWidget(runStop, 1);
    UpdateEStopButton();
    return panel;
}

QWidget* TFormMain::BuildMiddleColumn()
{
    FPanelMiddle = new QWidget(this);
    FPanelMiddle->setObjectName(QStringLiteral("PanelMiddle"));
    SetHelpKeyword(FPanelMiddle, "HK_MAIN_BASE");
    FPanelMiddle->setFixedWidth(MiddleColumnWidth);
    auto* layout = new QVBoxLayout(FPanelMiddle);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    FFrameCoords = new TFrameCoords(FPanelMiddle);
    FFrameMnCntrl = new TFrameMnCntrl(FPanelMiddle);
    FFrameToolZero = new TFrameToolZero(FPanelMiddle);
    FFrameSpindle = new TFrameSpindle(FPanelMiddle);
    SetHelpKeyword(FFrameCoords, "HK_COORDINATES");
    SetHelpKeyword(FFrameMnCntrl, "HK_MANUAL_CONTROL");
    SetHelpKeyword(FFrameToolZero, "HK_TOOL_ZERO");
    SetHelpKeyword(FFrameSpindle, "HK_SPINDLE_CONTROL");

    FGroupBoxTool = new QGroupBox(QStringLiteral("Tool zero"), FPanelMiddle);
    FGroupBoxTool->setObjectName(QStringLiteral("GroupBoxTool"));
    new QVBoxLayout(FGroupBoxTool);
    FGroupBoxSpindle = new QGroupBox(QStringLiteral("Spindle control"), FPanelMiddle);
    FGroupBoxSpindle->setObjectName(QStringLiteral("GroupBoxSpindle"));
    new QVBoxLayout(FGroupBoxSpindle);

    FPageControlTab = new QTabWidget(FPanelMiddle);
    FPageControlTab->setObjectName(QStringLiteral("PageControlTab"));
    FTabSheetTool = new QWidget;
    FTabSheetTool->setObjectName(QStringLiteral("TabSheetTool"));
    new QVBoxLayout(FTabSheetTool);
    FTabSheetSpindle = new QWidget;
    FTabSheetSpindle->setObjectName(QStringLiteral("TabSheetSpindle"));
    new QVBoxLayout(FTabSheetSpindle);
    FPageControlTab->addTab(FTabSheetTool, QStringLiteral("Tool zero"));
    FPageControlTab->addTab(FTabSheetSpindle, QStringLiteral("Spindle control"));

    layout->addWidget(FFrameCoords);
    layout->addWidget(FGroupBoxTool);
    layout->addWidget(FGroupBoxSpindle);
    layout->addWidget(FPageControlTab);
    layout->addStretch(1);
    layout->addWidget(FFrameMnCntrl);

    // On a screen lower than the column, the column scrolls (and widens by
    // the scroll bar meanwhile): every frame stays within reach.
    FScrollMiddle = new QScrollArea(this);
    FScrollMiddle->setObjectName(QStringLiteral("ScrollBoxMiddle"));
    FScrollMiddle->setFrameShape(QFrame::NoFrame);
    FScrollMiddle->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScrollMiddle->setWidgetResizable(true);
    FScrollMiddle->setWidget(FPanelMiddle);
    FScrollMiddle->setFixedWidth(MiddleColumnWidth);
    return FScrollMiddle;
}

QWidget* TFormMain::BuildRightColumn()
{
    auto* panel = new QWidget(this);
    FPanelModel = panel;
    panel->setObjectName(QStringLiteral("PanelModel"));
    SetHelpKeyword(panel, "HK_MAIN_MODEL");
    // The view beside the planes' bar, the zoom bar below both: on a narrow
    // screen (800 x 600) the view is narrow, and the zoom bar under it alone
    // would fold its last buttons away.
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* viewAndBar = new QHBoxLayout;
    FView = CreateToolPathView(*FGCodeProgram, panel);
    viewAndBar->addWidget(FView->Widget(), 1);
    auto* rightBar = new QToolBar(panel);
    rightBar->setOrientation(Qt::Vertical);
    for (const char* name :
         {"ActionModelXY", "ActionModelXZ", "ActionModelYZ", "ActionModelXYZ", "ActionShowGrid", "ActionHideGrid"})
        rightBar->addAction(Action(QString::fromLatin1(name)));
    viewAndBar->addWidget(rightBar);
    outer->addLayout(viewAndBar, 1);

    // The bars stand in the column's layout: no handle (it could move them
    // nowhere), its room left to the buttons.
    rightBar->setMovable(false);
    FZoomBar = new QToolBar(panel);
    FScaleBar = new QToolBar(panel);
    for (const char* name : {"ActionZoomIn", "ActionZoomOut"})
        FZoomBar->addAction(Action(QString::fromLatin1(name)));
    for (const char* name : {"ActionSize1x1", "ActionSize1x10"})
        FScaleBar->addAction(Action(QString::fromLatin1(name)));
    FZoomBars = new QBoxLayout(QBoxLayout::LeftToRight);
    FZoomBars->setSpacing(0);
    for (QToolBar* bar : {FZoomBar, FScaleBar}) {
        bar->setMovable(false);
        FZoomBars->addWidget(bar, 0, Qt::AlignLeft);
    }
    FZoomBars->addStretch(1);
    outer->addLayout(FZoomBars);
    return panel;
}

// ---- settings and frames --------------------------------------------------------------

void TFormMain::ApplySettings() { ApplySettingsSteps(); }

void TFormMain::ApplySettingsSteps()
{
    // The loaded program was compiled with the old settings.
    FProgramFresh = false;
    AutoConnect();
    FFrameCoords->UpdateAxisSet();
    SetJogSpeed(static_cast<int>(GeneralSettings.RapidSpeed));
    FFrameMnCntrl->Refresh();
    ArrangeFrames();
    FFrameToolZero->LoadHeight();
}

void TFormMain::ArrangeFrames()
{
    if (FPanelMiddle == nullptr)
        return;
    const int framesHeight = FFrameCoords->height() + FFrameMnCntrl->height();
    const int middleMinimum = framesHeight + FPageControlTab->sizeHint().height();
    FPanelMiddle->setMinimumHeight(middleMinimum);
    // The window is never lower than the middle column needs (the jog pad at
    // its bottom must stay on screen), nor higher than the screen's room:
    // on a lower screen the column scrolls.
    if (centralWidget() != nullptr && centralWidget()->layout() != nullptr) {
        const QMargins margins = centralWidget()->layout()->contentsMargins();
        const int need = middleMinimum + margins.top() + margins.bottom();
        setMinimumHeight(std::max(MinimumHeight, std::min(need, ClientRoom(*this).height())));
    }
    const bool scrolls = FScrollMiddle->height() < middleMinimum;
    FScrollMiddle->setFixedWidth(MiddleColumnWidth +
                                 (scrolls ? FScrollMiddle->verticalScrollBar()->sizeHint().width() : 0));

    auto boxHeight = [](QWidget* frame, QGroupBox* box) {
        const QMargins margins = box->contentsMargins();
        return frame->height() + margins.top() + margins.bottom() + box->fontMetrics().height();
    };
    const int toolHeight = boxHeight(FFrameToolZero, FGroupBoxTool);
    const int spindleHeight = boxHeight(FFrameSpindle, FGroupBoxSpindle);

    if (FPanelMiddle->height() - framesHeight < toolHeight + spindleHeight) {
        FTabSheetSpindle->layout()->addWidget(FFrameSpindle);
        FTabSheetTool->layout()->addWidget(FFrameToolZero);
        FGroupBoxTool->hide();
        FGroupBoxSpindle->hide();
        FPageControlTab->show();
        FPageControlTab->setCurrentWidget(FTabSheetSpindle);
    } else {
        FGroupBoxTool->setFixedHeight(toolHeight);
        FGroupBoxTool->layout()->addWidget(FFrameToolZero);
        FGroupBoxSpindle->setFixedHeight(spindleHeight);
        FGroupBoxSpindle->layout()->addWidget(FFrameSpindle);
        FPageControlTab->hide();
        FGroupBoxTool->show();
        FGroupBoxSpindle->show();
    }
    FFrameToolZero->show();
    FFrameSpindle->show();
}

void TFormMain::ArrangeZoomBars()
{
    if (FZoomBars == nullptr)
        return;
    const int row = FZoomBar->sizeHint().width() + FScaleBar->sizeHint().width();
    FZoomBars->setDirection(FPanelModel->width() < row ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

bool TFormMain::FramesOnTabs() const
{
    return FPageControlTab->isVisibleTo(const_cast<TFormMain*>(this)) &&
        FFrameSpindle->parentWidget() == FTabSheetSpindle;
}

void TFormMain::CoordsUnitsChanged()
{
    FFrameMnCntrl->Refresh();
    FFrameToolZero->ConvertHeightText();
}

// ---- timer, deactivation, closing ------------------------------------------------------

void TFormMain::TimerPosTimer()
{
    FFrameCoords->Refresh();
    FFrameSpindle->Refresh();
    FFrameToolZero->RefreshButtons();
    UpdateTimes();
    UpdateEStopButton();
    FFrameCoords->RefreshLamps();
    FFrameMnCntrl->RefreshIndicators();
    FLogBox->DrainLogQueue();
    FollowCurrentLine();
    UpdateLoadProgress();
    PollHotKeyRelease();
    // A board plugged in or pulled out is noticed here.
    PollHidDeviceChanges();
    // Awake as long as the program runs; a shut-down waits while a job runs.
    FSleepInhibitor.Hold(true, GetRunState() != 0);
    UpdateActions();
}

// The style sheet is set only when the lamp changes: setting one re-polishes
// the button and repaints it, which at every tick kept a core busy.
void TFormMain::UpdateEStopButton()
{
    const bool active = IsInputFunctionActive(ifEmergencyStop);
    if (FEStopStyled && active == FEStopShownActive)
        return;
    FEStopStyled = true;
    FEStopShownActive = active;
    FButtonEStop->setStyleSheet(active ? QStringLiteral("QPushButton { background: #ff2020; color: yellow; "
                                                        "font: bold 20px; border: 4px solid #ffd000; "
                                                        "border-radius: 52px; }")
                                       : QStringLiteral("QPushButton { background: #c00000; color: white; "
                                                        "font: bold 20px; border: 4px solid #f0c000; "
                                                        "border-radius: 52px; }"
                                                        "QPushButton:pressed { background: #800000; }"));
}

void TFormMain::FormDeactivate()
{
    ReleaseAllHotKeys();
    ClearJogTargets();
}

void TFormMain::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        ReleaseAllHotKeys();
}

bool TFormMain::SessionMayEnd(bool mayAsk)
{
    if (GetRunState() == 0)
        return true;
    return mayAsk && AskYesNo(this, QString::fromLatin1(SessionEndQuestion));
}

bool TFormMain::FormCloseQuery()
{
    if (!IsRunning())
        return true;
    MainLogQueue().Push(CloseRefusedText, lkError, true);
    return false;
}

void TFormMain::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery()) {
        // The program ends: a load under way is not waited for.
        CancelLoad();
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- keys ---------------------------------------------------------------------------

bool TFormMain::eventFilter(QObject* watched, QEvent* event)
{
    // Each key message is seen once, where it enters the application: at its window.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWindowType())
        return AppKeyMessage(*static_cast<QKeyEvent*>(event), watched == windowHandle());
    FModalGuard.Observe(watched, event->type());
    // PanelMiddleResize (the application's filter sees every widget's events);
    // the column's scroll area too, which may be lower than the column.
    if (event->type() == QEvent::Resize && (watched == FPanelMiddle || watched == FScrollMiddle))
        ArrangeFrames();
    if (event->type() == QEvent::Resize && watched == FPanelModel)
        ArrangeZoomBars();
    return QMainWindow::eventFilter(watched, event);
}

bool TFormMain::AppKeyMessage(QKeyEvent& event, bool ownWindow)
{
    const bool pressed = event.type() == QEvent::KeyPress;
    // The display system repeats a held key as release-press pairs; only the
    // real release ends a press.
    if (!pressed && event.isAutoRepeat())
        return false;
    const int key = VirtualKeyFromEvent(event);
    const int modifiers = HotKeyModifierIndex(event.modifiers());
    // A modal window, a field or a list that has the key keeps it; only the
    // emergency stop passes them. A key-up always ends a counted press.
    // An open menu or list popup takes the keys as a modal window does.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        modal = QApplication::activePopupWidget();
    const TKeyOwner owner = KeyOwner(event, QApplication::focusWidget(), modal);
    // The emergency stop also withdraws a start that waits for a load.
    if (pressed && key != 0 && IsEmergencyStopKey(key, modifiers))
        DropWaitingStart();
    // Escape cancels a load under way, whatever in this window has the
    // focus; the key goes on as before (by default the smooth stop's hot key).
    if (pressed && ownWindow && event.key() == Qt::Key_Escape && owner != TKeyOwner::ModalWindow && ProgramLoading())
        CancelLoad();
    if (owner != TKeyOwner::HotKeys) {
        if (key == 0)
            return false;
        if (pressed && !IsEmergencyStopKey(key, modifiers))
            return false;
        const bool handled = DispatchHotKey(key, modifiers, pressed, !event.isAutoRepeat());
        return handled && pressed;
    }
    if (key != 0 && DispatchHotKey(key, modifiers, pressed, !event.isAutoRepeat()))
        return true;
    // Keyboard jogging sees the keys of this window only.
    if (QApplication::activeWindow() != this)
        return false;
    return pressed ? FormKeyDown(event.key()) : FormKeyUp(event.key());
}
