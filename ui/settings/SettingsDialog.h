#pragma once
// The settings window, TFormSettings: eight tabs over one working copy of
// the settings records (SettingsPage.h).
//
// Opening (ShowSettings) suspends the hot keys when the window was hidden,
// reads the records into the copy and has every page load, then shows the
// window. Asked for again while it is shown, the window only comes to the
// front: the edits in it are kept.
//
// Save and Apply end any open edit, store SavedDevicePosition first, have
// every page store into the copy (refreshed from the records first), publish
// the copy over the records, rebuild the hot-key map, refresh the 3-D view's
// work box (and its colours when the view block changed since the last load
// or store), try all three savers and have the main window apply the
// settings. Save then closes the window, with a message when no file could
// be written. Both are refused while any run is on the run stack: applying
// reconnects the controller (outputs reset, spindle to 0) and replaces the
// tool table, which a run must not have happen under it.
//
// Cancel, Esc and the close box take the one closing path (closeEvent): any
// open edit ends, the pin timer stops and the hot keys are resumed. The
// window is hidden, not destroyed, until FreeSettingsForm.

#include <QDialog>

#include <array>
#include <memory>
#include <vector>

#include "ui/settings/SettingsPage.h"

class QAction;
class QCheckBox;
class QLabel;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class ISettingsLinks;
class TFrameAxsis;
class TFrameAxsisSize;
class TNumberEdit;
class TSpindlePage;
class TViewPage;

// Tab indexes, in tab order.
enum TSettingsTab
{
    stCommon = 0,
    stDevice,
    stAxes,
    stInputPorts,
    stOutputPorts,
    stSpindle,
    stMachineSize,
    stTools,
    SettingsTabCount,
};

// The message shown when Save or Apply is asked for while a run exists.
inline constexpr const char* SettingsRefusedDuringRun =
    "The settings cannot be applied while a program is running. Stop the program first.";

class TFormSettings : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSettings(ISettingsLinks& links, QWidget* parent = nullptr);
    ~TFormSettings() override;

    // Shows the window: loaded and with hot keys suspended when it was
    // hidden, only raised when it is shown.
    void ShowSettingsForm(QWidget* over = nullptr);

    void LoadFromSettings();
    void SaveToSettings();

    // The buttons. OK and Apply answer false when refused during a run.
    bool ActionOKExecute();
    bool ActionApplyExecute();
    void ActionCancelExecute();
    // Ends any open edit on every page.
    void EndEdits();

    // ---- parts, for the pages and the tests ----
    QTabWidget& PageControl() { return *FPageControl; }
    TViewPage& ViewPage() { return *FViewPage; }
    TSpindlePage& SpindlePage() { return *FSpindlePage; }
    TFrameAxsis& AxisFrame(int axis) { return *FAxisFrames[static_cast<std::size_t>(axis)]; }
    TFrameAxsisSize& AxisSizeFrame(int axis) { return *FAxisSizeFrames[static_cast<std::size_t>(axis)]; }
    TNumberEdit& SpeedG00() { return *FSpinEditDefSpeedG00; }
    TNumberEdit& SpeedG01() { return *FSpinEditDefSpeedG01G03; }
    TNumberEdit& ToolZeroSpeed() { return *FSpinEditToolZeroSpeed; }
    TNumberEdit& ToolZeroReturn() { return *FSpinEditToolZeroReturn; }
    QCheckBox& UseSmoothMove() { return *FCheckBoxUseSmoothMove; }
    QCheckBox& HotkeyDefault() { return *FCheckBoxHotkeyDefault; }
    QCheckBox& HotkeyGlobal() { return *FCheckBoxHotkeyGlobal; }
    QLabel& HotkeyGlobalReason() { return *FLabelHotkeyGlobal; }
    QAction* Action(const QString& objectName) const;
    QPushButton& ButtonSave() { return *FButtonSave; }
    QPushButton& ButtonApply() { return *FButtonApply; }
    QPushButton& ButtonCancel() { return *FButtonCancel; }
    bool TimerRunning() const;
    const TViewSettings& ViewAtLoad() const { return FViewAtLoad; }
    const TSettingsCopy& Copy() const { return FCopy; }
    ISettingsLinks& Links() { return FLinks; }

public slots:
    // Esc: the one closing path.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Sizes the window so that every page shows whole (once; later openings
    // only grow it where the content grew), within the room the screen has
    // (over: the window it opens over, whose screen and frame it shares);
    // on a smaller screen the pages scroll.
    void FitToContent(const QWidget* over);
    bool FSizedToContent = false;
    std::vector<QScrollArea*> FPageBoxes;  // the scroll areas around the pages that scroll only on a small screen
    QWidget* BuildCommonTab();
    QWidget* BuildAxesTab();
    QWidget* BuildInputPortsTab();
    QWidget* BuildMachineSizeTab();
    QHBoxLayout* BuildButtons();
    QAction* MakeAction(const char* name, const QString& caption, const QString& hint);
    bool StoreAndSave(bool& anySaved);

    ISettingsLinks& FLinks;
    TSettingsCopy FCopy;
    TViewSettings FViewAtLoad;
    bool FHotKeysHeld = false;  // this window suspended the hot keys

    // Load and store orders of the pages.
    std::vector<ISettingsPage*> FLoadOrder;
    std::vector<ISettingsPage*> FStoreOrder;
    std::vector<std::unique_ptr<ISettingsPage>> FOwnParts;

    QTabWidget* FPageControl = nullptr;
    QTimer* FTimerRepaint = nullptr;
    QPushButton* FButtonSave = nullptr;
    QPushButton* FButtonApply = nullptr;
    QPushButton* FButtonCancel = nullptr;
    TNumberEdit* FSpinEditDefSpeedG00 = nullptr;
    TNumberEdit* FSpinEditDefSpeedG01G03 = nullptr;
    TNumberEdit* FSpinEditToolZeroSpeed = nullptr;
    TNumberEdit* FSpinEditToolZeroReturn = nullptr;
    QCheckBox* FCheckBoxUseSmoothMove = nullptr;
    QCheckBox* FCheckBoxHotkeyDefault = nullptr;
    QCheckBox* FCheckBoxHotkeyGlobal = nullptr;
    QLabel* FLabelHotkeyGlobal = nullptr;  // why global keys are not offered
    TViewPage* FViewPage = nullptr;
    TSpindlePage* FSpindlePage = nullptr;
    std::array<TFrameAxsis*, AxisCount> FAxisFrames{};
    std::array<TFrameAxsisSize*, AxisCount> FAxisSizeFrames{};
    ISettingsPage* FDevicePage = nullptr;
    ISettingsPage* FInputPage = nullptr;
    ISettingsPage* FOutputPage = nullptr;
    ISettingsPage* FToolsPage = nullptr;
};

// The one settings window (null until first shown).
extern TFormSettings* FormSettings;
// Opens the window over parent with the program's links.
void ShowSettings(QWidget* parent);
// Destroys the window (the main window's destructor).
void FreeSettingsForm();
// Fills the main window's links to the two functions above.
void InstallSettingsDialogLinks();
