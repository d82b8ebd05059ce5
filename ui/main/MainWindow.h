#pragma once
// The main window, `TFormMain`: it starts the machine when it is built
// (StartMachine, machine/LayerWiring.h: the layers, the driver registry, the
// settings files and the hot keys in their fixed order, lent the window's
// entries and the session's global keys), then applies the settings and
// connects; it stops the machine when it is destroyed (StopMachine, which
// saves the position first) and takes its own parts down after it. It
// refuses to close while a program runs, refreshes everything the
// operator watches from its 100 ms status timer, and routes the operator's
// commands (actions, keys, dropped files, action requests) to the parts that do
// the work. The files of the window:
//   MainWindow.cpp   life cycle, layout, status timer, key hook, deactivation
//   OpenProgram.cpp  opening, reloading, the saved copy, durations
//   RunActions.cpp   the actions and their enabling, Start, action requests,
//                    keyboard jogging
//
// Columns: left the listing, run buttons and log; middle the control frames;
// right the 3-D view with its tool bars.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QString>

#include "platform/qt/SleepInhibit.h"
#include "ui/main/HotKeyRouting.h"

class QAction;
class QBoxLayout;
class QProgressBar;
class TBackgroundJob;
class TLoadCancel;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QToolBar;
class QWidget;
class TCncActionBridge;
class TFrameCoords;
class TFrameMnCntrl;
class TFrameSpindle;
class TFrameToolZero;
class TGCodeProgram;
class TLogBox;
class TProgramListing;
class IToolPathView;

// The action request codes the window answers (input function ids).
constexpr int CncActionStart = 21;
constexpr int CncActionStartToolZero = 25;
constexpr int CncActionSpeedX1 = 68;
constexpr int CncActionSpeedX100 = 70;

class TFormMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TFormMain(QWidget* parent = nullptr);
    ~TFormMain() override;

    // ---- life cycle ----
    // Re-applies the settings records (settings dialog's OK and Apply).
    void ApplySettings();
    // Puts the tool-zero and spindle frames into their group boxes when the
    // middle column is tall enough, else onto two tabs. The window is never
    // lower than the middle column needs, unless the screen is lower: then
    // the column scrolls.
    void ArrangeFrames();
    // The zoom and the scale bar side by side where the right column is wide
    // enough for both, else one above the other (no button folded away).
    void ArrangeZoomBars();
    // The coordinate panel switched between mm and inch.
    void CoordsUnitsChanged();
    // The application lost the focus: held keys and jogging come to rest.
    void FormDeactivate();
    // One tick of the status timer.
    void TimerPosTimer();
    // Whether the window may close now; logs the refusal.
    bool FormCloseQuery();
    // The session is ending (logout, shut-down): true when it may; while a
    // run is on the stack the operator is asked when mayAsk, else it may not.
    bool SessionMayEnd(bool mayAsk);

    // ---- opening and reloading (OpenProgram.cpp) ----
    // Both load on a worker thread: the program shown stays until the new
    // one is compiled; then the listing and the view show the new one while
    // its plan and tick check finish, and it takes the old one's place when
    // they are done (ProgramLoading meanwhile). A load asked for while one
    // is under way cancels that one and starts once its worker has ended.
    // resumeLine: the StartLine the program takes once loaded (-1 keeps 0).
    void OpenFile(const QString& fileName, int32_t resumeLine = -1);
    void ReloadProgram();
    // The progress' Cancel, Escape and the window closing: the load under
    // way (and any waiting behind it) ends with nothing loaded, the program
    // loaded before is shown again as it was, no saved copy is written, and
    // the log says "Loading cancelled.". Nothing when no load is under way or
    // its end is already decided (its copy written).
    void CancelLoad();
    // A load is under way: editing, the settings and Start wait for it.
    bool ProgramLoading() const;
    // The new program is shown and its plan and tick check still run: Start
    // waits for them.
    bool ProgramChecking() const;
    // The load's progress bar is shown.
    bool LoadProgressShown() const;
    // Tests: called on the load's worker once the compiled program has been
    // handed to the window, before its plan and tick check (a test holds the
    // load there).
    void SetLoadCheckHook(std::function<void()> hook) { FLoadCheckHook = std::move(hook); }
    // Tests: called on the load's worker before each piece of the file is
    // read, with the load's cancel flag (a test holds the read there until
    // the load is cancelled).
    void SetLoadReadHook(std::function<void(const TLoadCancel&)> hook) { FLoadReadHook = std::move(hook); }
    bool SaveProgramCopy();
    bool OpenLastProgram(int32_t resumeLine = -1);
    static QString FormatDuration(int64_t milliseconds);
    // "to completion:" of a run with the estimate totalMs after elapsedTicks
    // of a clock with the frequency: the rest, or "---" past the estimate.
    static QString CompletionTimeText(int64_t elapsedTicks, int64_t frequency, int64_t totalMs);

    // ---- the listing (ProgramListing.cpp draws it) ----
    // Follows the running line and shows or removes the pause sign.
    void FollowCurrentLine();
    // The estimate and the time to completion.
    void UpdateTimes();
    // The focused line is marked in the 3-D view while the program has no run.
    void ListingFocusChanged(int row);
    // Whether opening is allowed now (no run on the stack; a load under way
    // gives way to it).
    bool CanOpen() const;

    // ---- run actions (RunActions.cpp) ----
    void ActionStartExecute();
    void ActionStartHereExecute();
    void ActionOpenExecute();
    void ActionEditExecute();
    void ActionLastGCodeExecute();
    // Sets the enabling of the run and file actions from the run state.
    void UpdateActions();
    // Carries out an action request, on the GUI thread.
    void HandleCncAction(int code);
    // Any thread: an action request sent through the bridge and waited for.
    // False when the window is gone.
    bool SendCncAction(int code);
    // Keyboard jogging; keys are Qt keys. True when the key was taken.
    bool FormKeyDown(int qtKey);
    bool FormKeyUp(int qtKey);

    // ---- what tests and the frames read ----
    TGCodeProgram& Program() { return *FGCodeProgram; }
    TProgramListing& Listing() { return *FListing; }
    TLogBox& LogBox() { return *FLogBox; }
    TFrameCoords& FrameCoords() { return *FFrameCoords; }
    TFrameMnCntrl& FrameMnCntrl() { return *FFrameMnCntrl; }
    TFrameToolZero& FrameToolZero() { return *FFrameToolZero; }
    IToolPathView& ToolPathView() { return *FView; }
    TFrameSpindle& FrameSpindle() { return *FFrameSpindle; }
    IToolPathView& View() { return *FView; }
    QString CompletionTimeLabelText() const;
    QAction* Action(const QString& objectName) const;
    int64_t TotalTimeMs() const { return FTotalTimeMs; }
    QString ProcessTimeText() const;
    bool LinesOpenShown() const;
    bool FramesOnTabs() const;
    bool EStopShownActive() const { return FEStopShownActive; }
    const TSleepInhibitor& SleepInhibitor() const { return FSleepInhibitor; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildActions();
    void BuildLayout();
    QWidget* BuildLeftColumn();
    QWidget* BuildMiddleColumn();
    QWidget* BuildRightColumn();
    void ApplySettingsSteps();
    void ShutDown();
    // The application's key hook: Escape for a load under way, hot keys,
    // then keyboard jogging (ownWindow: the key came to this window).
    bool AppKeyMessage(QKeyEvent& event, bool ownWindow);
    TModalHotKeyGuard FModalGuard;  // hot keys rest while a modal window is open
    TGlobalHotKeyLink FGlobalKeys;
    // The listing, 3-D path and estimate of an empty program, without
    // touching the saved copy (a cancelled or failed open).
    void ShowEmptyProgram();
    // What a load is to do: read a text file, or load the lines given, or
    // (neither) the lines of the program shown; then maybe start the run.
    struct TLoadRequest
    {
        QString FileName;
        std::vector<std::string> Lines;
        bool CurrentLines = false;
        int32_t StartLine = 0;
        int32_t ResumeLine = -1;  // StartLine after the load (the resume at start-up); -1 none
        bool RunAfter = false;  // Start's reload: the run starts when the program is ready
    };
    struct TLoadOutcome;
    void BeginLoad(TLoadRequest request);
    void StartLoad(TLoadRequest request);
    void ShowCompiled(const std::shared_ptr<TLoadOutcome>& outcome);
    void EndLoad(const std::shared_ptr<TLoadOutcome>& outcome, const TLoadRequest& request);
    // The listing, the view and the estimate show the program; checking: its
    // plan and check still run.
    // lines: the program's text when it is not (yet) its own Lines (a
    // reload shows the lines of the program before until it commits).
    void ShowProgram(TGCodeProgram& program, bool checking, const std::vector<std::string>* lines = nullptr);
    void UpdateLoadProgress();
    // Stop and the emergency stop also withdraw a start waiting for a load.
    void DropWaitingStart();
    // The shut-down: the load under way is cancelled and its worker waited
    // for (it ends at its next line or record), without a repaint.
    void EndLoadsForShutDown();
    // The program was loaded from StartLine at the position the machine is
    // still at, and has not run since: Start needs no reload.
    bool ProgramReadyFor(int32_t startLine) const;
    void StartRun(bool fromFocusedRow);
    void RunLoadedProgram();
    void WriteRefusal(const QString& text);
    // No board, or the emergency stop: says why (in the log) and answers true.
    bool RefuseRunNow();
    void ShowMissingConverter(const QString& what);
    void UpdateEStopButton();

    std::unique_ptr<TGCodeProgram> FGCodeProgram;
    int64_t FTotalTimeMs = 0;
    int64_t FPerfFrequency = 0;
    bool FPausedShown = false;
    bool FEStopShownActive = false;
    bool FEStopStyled = false;  // the button has its first style sheet
    bool FShutDown = false;
    // What the loaded program was compiled for (ProgramReadyFor).
    bool FProgramFresh = false;
    int32_t FLoadedStartLine = 0;
    bool FLoadedFromKnown = false;
    std::array<int32_t, 6> FLoadedFrom{};

    TCncActionBridge* FBridge = nullptr;
    TBackgroundJob* FLoadJob = nullptr;
    // The load whose worker runs (also after its Cancel), null when none.
    std::shared_ptr<TLoadOutcome> FLoad;
    // A load asked for while a cancelled one still ends: it starts then.
    std::optional<TLoadRequest> FNextLoad;
    // Main programs replaced while a worker may still read their lines:
    // freed when it has ended.
    std::vector<std::unique_ptr<TGCodeProgram>> FRetiredPrograms;
    // A start waiting for the load under way: the run of the program as
    // loaded (Start's own reload), or Start once more (pressed while the new
    // program was being checked). Stop, the emergency stop, a Cancel and any
    // other load withdraw it.
    enum class TWaitingStart
    {
        None,
        RunLoaded,
        Start,
    };
    TWaitingStart FWaitingStart = TWaitingStart::None;
    std::function<void()> FLoadCheckHook;
    std::function<void(const TLoadCancel&)> FLoadReadHook;
    QProgressBar* FProgressLoad = nullptr;
    QPushButton* FButtonCancelLoad = nullptr;
    TSleepInhibitor FSleepInhibitor;
    QTimer* FTimerPos = nullptr;

    // Form parts.
    TLogBox* FLogBox = nullptr;
    TProgramListing* FListing = nullptr;
    QWidget* FPanelLinesOpen = nullptr;
    QWidget* FPanelMiddle = nullptr;
    QScrollArea* FScrollMiddle = nullptr;  // holds the middle column; scrolls it on a low screen
    QWidget* FPanelModel = nullptr;  // the right column: the view and its bars
    QBoxLayout* FZoomBars = nullptr;  // the zoom and the scale bar, side by side or stacked
    QToolBar* FZoomBar = nullptr;
    QToolBar* FScaleBar = nullptr;
    QLabel* FLabelProcessTime = nullptr;
    QLabel* FLabelCompletionTime = nullptr;
    QPushButton* FButtonEStop = nullptr;
    TFrameCoords* FFrameCoords = nullptr;
    TFrameMnCntrl* FFrameMnCntrl = nullptr;
    TFrameSpindle* FFrameSpindle = nullptr;
    TFrameToolZero* FFrameToolZero = nullptr;
    QGroupBox* FGroupBoxTool = nullptr;
    QGroupBox* FGroupBoxSpindle = nullptr;
    QTabWidget* FPageControlTab = nullptr;
    QWidget* FTabSheetTool = nullptr;
    QWidget* FTabSheetSpindle = nullptr;
    std::unique_ptr<IToolPathView> FView;
    QMenu* FListingMenu = nullptr;
};

// The one main window while it exists (set first thing in its constructor,
// cleared last thing in its destructor), else null.
extern TFormMain* FormMain;
