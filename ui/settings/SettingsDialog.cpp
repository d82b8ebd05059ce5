// The settings window: tabs, the "Common" page's speeds, the hot-key group,
// the load and store orders, Save, Apply, Cancel and the closing path.

#include "ui/settings/SettingsDialog.h"
#include "ui/settings/ToolsPage.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <functional>

#include "ui/main/GlobalHotKeys.h"
#include "platform/qt/Help.h"
#include "platform/qt/Prompter.h"
#include "platform/qt/ScreenRoom.h"
#include "platform/qt/WheelRule.h"
#include "ui/main/WindowLinks.h"
#include "ui/settings/AxisFrames.h"
#include "ui/settings/NumberEdit.h"
#include "ui/settings/SettingsLinks.h"
#include "ui/settings/SettingsPages.h"
#include "ui/settings/SpindlePage.h"
#include "ui/settings/ViewPage.h"

// The single settings window, created on first use by ShowSettings and deleted by
// FreeSettingsForm; null while none exists.
TFormSettings* FormSettings = nullptr;

namespace {
// The designed client size. FitToContent never makes the window smaller than this unless the
// screen lacks room.
constexpr int ClientWidth = 921;
constexpr int ClientHeight = 470;
constexpr int PinRepaintMs = 200;
constexpr int ScrollRowStep = 20;  // pixels per scrolled row (a wheel notch scrolls the desktop's lines)
// Upper bound of the four speed boxes on the Common page, in mm/min; their lower bound is 1.
constexpr int MaxSpeedMmMin = 20000;
// Example: with an average character width of 7 pixels, a navigation text is 7 * 34 = 238 pixels
// wide.
constexpr int NavigationTextChars = 34;  // width of the navigation texts, in average characters

// A part of the dialog itself, loaded and stored through two functions.
class TPagePart final : public ISettingsPage
{
public:
    // Adapts two lambdas to ISettingsPage, so the dialog's own controls (speeds, hot-key check
    // boxes) join the load and store orders like any page.
    TPagePart(std::function<void(const TSettingsCopy&)> load, std::function<void(TSettingsCopy&)> store)
        : FLoad(std::move(load)), FStore(std::move(store))
    {}
    void LoadPage(const TSettingsCopy& copy) override { FLoad(copy); }
    void StorePage(TSettingsCopy& copy) override { FStore(copy); }

private:
    std::function<void(const TSettingsCopy&)> FLoad;
    std::function<void(TSettingsCopy&)> FStore;
};

TNumberEdit* MakeSpeedBox(QWidget* parent, const char* name)
{
    auto* box = new TNumberEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->SetWhole(1, MaxSpeedMmMin);
    box->SetStep(1);
    return box;
}

// Converts a check box state to the 0/1 byte form the settings copy uses.
uint8_t Flag(const QCheckBox& box) { return box.isChecked() ? 1 : 0; }
}  // namespace

// Sets the pixels moved by one scroll-bar step in a scroll area; the axes and machine-size tabs
// use it.
void InstallWheelStep(QScrollArea& scrollBox) { scrollBox.verticalScrollBar()->setSingleStep(ScrollRowStep); }

// ---- construction -------------------------------------------------------------------

TFormSettings::TFormSettings(ISettingsLinks& links, QWidget* parent)
    : QDialog(parent), FLinks(links), FViewAtLoad(ViewSettingsDefaults)
{
    InstallWheelRule();
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    setModal(false);
    setMinimumSize(ClientWidth, ClientHeight);
    resize(ClientWidth, ClientHeight);
    KeepOnScreen(*this);
    SetHelpKeyword(this, "HK_SETTINGS_MAIN");

    // Tab order must match the st… tab constants, because the navigation buttons and
    // setCurrentIndex(stCommon) pick tabs by those numbers.
    FPageControl = new QTabWidget(this);
    FPageControl->setObjectName(QStringLiteral("PageControlSetts"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FPageControl, 1);

    struct TTabDef
    {
        const char* Name;
        const char* Caption;
        const char* Keyword;
    };
    static constexpr TTabDef Tabs[SettingsTabCount] = {
        {"TabSheetCommon", "Common", "HK_SETTINGS_COMMON"},
        {"TabSheetDevice", "Device controller", "HK_SETTINGS_DEVICE"},
        {"TabSheetAxes", "Axes settings", "HK_SETTINGS_AXES"},
        {"TabSheetInputPorts", "Input Ports", "HK_SETTINGS_INPUT_PORTS"},
        {"TabSheetOutputPorts", "Output Ports", "HK_SETTINGS_OUTPUT_PORTS"},
        {"TabSheetSpindle", "Spindle", "HK_SETTINGS_SPINDLE"},
        {"TabSheetMachineSize", "Machine size", "HK_SETTINGS_MACHINE_SIZE"},
        {"TabSheetTools", "Tools", "HK_SETTINGS_TOOLS"},
    };

    // Puts a page widget into a fresh sheet with a 4-pixel margin; adding it to the layout
    // reparents the widget to the sheet.
    auto wrap = [](QWidget* content) {
        auto* sheet = new QWidget;
        auto* sheetLayout = new QVBoxLayout(sheet);
        sheetLayout->setContentsMargins(4, 4, 4, 4);
        sheetLayout->addWidget(content);
        return sheet;
    };

    // These pages are created without a parent; wrap and then the tab widget take ownership. The
    // output page must exist before the spindle page, whose port rows bind to its rows.
    const TSettingsPageParts device = CreateDevicePage(*this, nullptr);
    const TSettingsPageParts output = CreateOutputPortsPage(*this, nullptr);
    const TSettingsPageParts tools = CreateToolsPage(*this, nullptr);
    FDevicePage = device.Page;
    FOutputPage = output.Page;
    FToolsPage = tools.Page;

    FSpindlePage = new TSpindlePage(*this);
    // Calling the Build… functions here also fills FAxisFrames, FAxisSizeFrames, FInputPage,
    // FViewPage and the hot-key widgets. The load and store orders below read these, so the orders
    // must be built after this line.
    QWidget* sheets[SettingsTabCount] = {
        BuildCommonTab(),    wrap(device.Widget), BuildAxesTab(),        BuildInputPortsTab(),
        wrap(output.Widget), FSpindlePage,        BuildMachineSizeTab(), wrap(tools.Widget),
    };
    // Every page scrolls: the axes and machine-size pages down their rows,
    // the others within a scroll area of their own, which scrolls only when
    // the window is smaller than the page (a small screen, FitToContent).
    for (QWidget*& sheet : sheets) {
        // The axes and machine-size tabs are already scroll areas and are kept as they are. Only
        // the wrappers made below go into FPageBoxes, which FitToContent treats as whole pages.
        if (qobject_cast<QScrollArea*>(sheet) != nullptr)
            continue;
        auto* box = new QScrollArea;
        box->setFrameShape(QFrame::NoFrame);
        box->setWidgetResizable(true);
        box->setWidget(sheet);
        FPageBoxes.push_back(box);
        sheet = box;
    }
    for (int tab = 0; tab < SettingsTabCount; ++tab) {
        sheets[tab]->setObjectName(QString::fromLatin1(Tabs[tab].Name));
        SetHelpKeyword(sheets[tab], Tabs[tab].Keyword);
        FPageControl->addTab(sheets[tab], QString::fromLatin1(Tabs[tab].Caption));
    }
    FPageControl->setCurrentIndex(stCommon);
    // PageControlSettsChanging: an open edit is stored before the page goes.
    connect(FPageControl, &QTabWidget::currentChanged, this, [this] { EndEdits(); });

    layout->addLayout(BuildButtons());

    // Fires every 200 ms while the window is shown (started in showEvent, stopped in closeEvent).
    // Every page in the load order gets RepaintPins, and each page decides whether to sample.
    FTimerRepaint = new QTimer(this);
    FTimerRepaint->setObjectName(QStringLiteral("TimerRepaint"));
    FTimerRepaint->setInterval(PinRepaintMs);
    connect(FTimerRepaint, &QTimer::timeout, this, [this] {
        for (ISettingsPage* page : FLoadOrder)
            page->RepaintPins();
    });

    // The orders in which the pages are loaded and stored.
    auto common = std::make_unique<TPagePart>(
        [this](const TSettingsCopy& copy) {
            // TNumberEdit::SetValue takes the stored speeds as they are; the boxes were set up
            // with SetWhole(1, 20000).
            FSpinEditDefSpeedG00->SetValue(copy.General.RapidSpeed);
            FSpinEditDefSpeedG01G03->SetValue(copy.General.WorkSpeed);
            FCheckBoxUseSmoothMove->setChecked(copy.General.SmoothMotion != 0);
            FSpinEditToolZeroSpeed->SetValue(copy.General.FindToolDownSpeed);
            FSpinEditToolZeroReturn->SetValue(copy.General.FindToolUpSpeed);
        },
        [this](TSettingsCopy& copy) {
            // Values read from the boxes fall in 1..20000, so the cast to uint32_t keeps them
            // unchanged.
            copy.General.RapidSpeed = static_cast<uint32_t>(FSpinEditDefSpeedG00->Value());
            copy.General.WorkSpeed = static_cast<uint32_t>(FSpinEditDefSpeedG01G03->Value());
            copy.General.SmoothMotion = Flag(*FCheckBoxUseSmoothMove);
            copy.General.FindToolDownSpeed = static_cast<uint32_t>(FSpinEditToolZeroSpeed->Value());
            copy.General.FindToolUpSpeed = static_cast<uint32_t>(FSpinEditToolZeroReturn->Value());
        });
    auto hotKeys = std::make_unique<TPagePart>(
        [this](const TSettingsCopy& copy) {
            FCheckBoxHotkeyDefault->setChecked(copy.HotKeys.UseDefaultKeys != 0);
            FCheckBoxHotkeyGlobal->setChecked(copy.HotKeys.UseGlobalHotKeys != 0);
            // Where the session has no global keys the option is kept as
            // stored but cannot be changed, and the dialog says why.
            const QString whyNot = GlobalHotKeysUnavailableReason();
            FCheckBoxHotkeyGlobal->setEnabled(whyNot.isEmpty());
            FLabelHotkeyGlobal->setText(whyNot);
            FLabelHotkeyGlobal->setVisible(!whyNot.isEmpty());
        },
        [this](TSettingsCopy& copy) {
            copy.HotKeys.UseDefaultKeys = Flag(*FCheckBoxHotkeyDefault);
            copy.HotKeys.UseGlobalHotKeys = Flag(*FCheckBoxHotkeyGlobal);
        });
    // Raw pointers are taken before the unique_ptrs move into FOwnParts. Moving a unique_ptr does
    // not move the object, so these stay valid as long as the dialog lives.
    ISettingsPage* commonPart = common.get();
    ISettingsPage* hotKeyPart = hotKeys.get();
    FOwnParts.push_back(std::move(common));
    FOwnParts.push_back(std::move(hotKeys));

    // A null page is left out of an order, so the loops over FLoadOrder and FStoreOrder never need
    // a null check.
    auto add = [](std::vector<ISettingsPage*>& order, ISettingsPage* page) {
        if (page != nullptr)
            order.push_back(page);
    };
    // Load order: common speeds, device, both port pages, axis frames, size frames, spindle, hot
    // keys, tools, view. The spindle page loads after the output page whose rows it shares.
    add(FLoadOrder, commonPart);
    add(FLoadOrder, FDevicePage);
    add(FLoadOrder, FInputPage);
    add(FLoadOrder, FOutputPage);
    for (TFrameAxsis* frame : FAxisFrames)
        add(FLoadOrder, frame);
    for (TFrameAxsisSize* frame : FAxisSizeFrames)
        add(FLoadOrder, frame);
    add(FLoadOrder, FSpindlePage);
    add(FLoadOrder, hotKeyPart);
    add(FLoadOrder, FToolsPage);
    add(FLoadOrder, FViewPage);

    // Store order differs from the load order: the axis and size frames store before the input and
    // output pages. The spindle page still comes after the output page, and the view page stores
    // last.
    add(FStoreOrder, commonPart);
    add(FStoreOrder, FDevicePage);
    for (TFrameAxsis* frame : FAxisFrames)
        add(FStoreOrder, frame);
    for (TFrameAxsisSize* frame : FAxisSizeFrames)
        add(FStoreOrder, frame);
    add(FStoreOrder, FInputPage);
    add(FStoreOrder, FOutputPage);
    add(FStoreOrder, FSpindlePage);
    add(FStoreOrder, hotKeyPart);
    add(FStoreOrder, FToolsPage);
    add(FStoreOrder, FViewPage);
}

TFormSettings::~TFormSettings()
{
    // Destroyed while shown (the main window goes): the hot keys come back.
    if (FHotKeysHeld)
        FLinks.EnableHotKeys(true);
}

// The action is a child of the dialog, so Action() can find it later by this object name.
QAction* TFormSettings::MakeAction(const char* name, const QString& caption, const QString& hint)
{
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(hint);
    return action;
}

// Returns the first child QAction with that object name, or null when there is none, for example
// "ActionOK" or "ActionToAxes".
QAction* TFormSettings::Action(const QString& objectName) const { return findChild<QAction*>(objectName); }

QWidget* TFormSettings::BuildCommonTab()
{
    auto* sheet = new QWidget;
    auto* columns = new QHBoxLayout(sheet);
    auto* left = new QVBoxLayout;
    // The left column (speeds, options, view page) gets stretch 5 and the navigation column gets
    // stretch 2.
    columns->addLayout(left, 5);

    auto* speeds = new QGroupBox(QStringLiteral("The default speed for"), sheet);
    speeds->setObjectName(QStringLiteral("GroupBoxDefSpeed"));
    SetHelpKeyword(speeds, "HK_SETTINGS_COMMON_SPEED");
    auto* speedGrid = new QGridLayout(speeds);
    FSpinEditDefSpeedG00 = MakeSpeedBox(speeds, "SpinEditDefSpeedG00");
    FSpinEditDefSpeedG01G03 = MakeSpeedBox(speeds, "SpinEditDefSpeedG01G03");
    speedGrid->addWidget(new QLabel(QStringLiteral("Accelerated tool movement (idle movement, G00)"), speeds), 0, 0);
    speedGrid->addWidget(FSpinEditDefSpeedG00, 0, 1);
    speedGrid->addWidget(new QLabel(QStringLiteral("mm/min"), speeds), 0, 2);
    speedGrid->addWidget(new QLabel(QStringLiteral("Working feed (G01, G02, G03)"), speeds), 1, 0);
    speedGrid->addWidget(FSpinEditDefSpeedG01G03, 1, 1);
    speedGrid->addWidget(new QLabel(QStringLiteral("mm/min"), speeds), 1, 2);

    auto* optimization = new QGroupBox(QStringLiteral("Optimization"), sheet);
    SetHelpKeyword(optimization, "HK_SETTINGS_COMMON_SPEED");
    auto* optimizationLayout = new QVBoxLayout(optimization);
    FCheckBoxUseSmoothMove = new QCheckBox(QStringLiteral("Use anti-aliasing"), optimization);
    FCheckBoxUseSmoothMove->setObjectName(QStringLiteral("CheckBoxUseSmoothMove"));
    optimizationLayout->addWidget(FCheckBoxUseSmoothMove);
    auto* smoothText =
        new QLabel(QStringLiteral("When moving on bends, the speed will decrease, for smoothing."), optimization);
    smoothText->setWordWrap(true);
    {
        // Sets a minimum width of 34 average characters, then the height the wrapped text needs at
        // that width. Without it, the label can be squeezed to fewer lines than its text needs.
        const int textWidth = smoothText->fontMetrics().averageCharWidth() * NavigationTextChars;
        smoothText->setMinimumWidth(textWidth);
        smoothText->setMinimumHeight(smoothText->heightForWidth(textWidth));
    }
    optimizationLayout->addWidget(smoothText);

    auto* toolZero = new QGroupBox(QStringLiteral("Find Tool Zero"), sheet);
    SetHelpKeyword(toolZero, "HK_SETTINGS_COMMON_SPEED");
    auto* toolGrid = new QGridLayout(toolZero);
    FSpinEditToolZeroSpeed = MakeSpeedBox(toolZero, "SpinEditToolZeroSpeed");
    FSpinEditToolZeroReturn = MakeSpeedBox(toolZero, "SpinEditToolZeroReturn");
    toolGrid->addWidget(new QLabel(QStringLiteral("Find tool down speed"), toolZero), 0, 0);
    toolGrid->addWidget(FSpinEditToolZeroSpeed, 0, 1);
    toolGrid->addWidget(new QLabel(QStringLiteral("mm/min"), toolZero), 0, 2);
    toolGrid->addWidget(new QLabel(QStringLiteral("Find tool up speed"), toolZero), 1, 0);
    toolGrid->addWidget(FSpinEditToolZeroReturn, 1, 1);
    toolGrid->addWidget(new QLabel(QStringLiteral("mm/min"), toolZero), 1, 2);

    auto* topRow = new QHBoxLayout;
    topRow->addWidget(speeds, 2);
    auto* rightOfSpeeds = new QVBoxLayout;
    rightOfSpeeds->addWidget(optimization);
    rightOfSpeeds->addWidget(toolZero);
    topRow->addLayout(rightOfSpeeds, 2);
    left->addLayout(topRow);

    // The view page sits on the Common tab but is loaded and stored as a page of its own, last in
    // both orders.
    FViewPage = new TViewPage(sheet);
    left->addWidget(FViewPage);
    left->addStretch(1);

    // Navigation: one group per page.
    struct TNavigation
    {
        const char* Caption;
        const char* Text;
        const char* Action;
        int Tab;
    };
    static constexpr TNavigation Navigation[] = {
        {"Device controller", "Choice of CNC controller and its configuration.", "ActionToDevice", stDevice},
        {"Axes settings", "Configuration of axes, acceleration, direction, slave axis.", "ActionToAxes", stAxes},
        {"Input ports", "Setting up an emergency stop, manual control, limits, probe.", "ActionToInput", stInputPorts},
        {"Output ports", "Configure the ports for controlling the spindle, cooling, tool change.", "ActionToOutput",
         stOutputPorts},
        {"Spindle", "Spindle adjustment, speed, acceleration, direction of rotation.", "ActionToSpindle", stSpindle},
        {"Machine size", "Machine size, soft limits, home function.", "ActionToMachine", stMachineSize},
        {"Tools", "Tool command settings, automatical tool change.", "ActionToTools", stTools},
    };
    auto* navigationColumn = new QVBoxLayout;
    for (const TNavigation& item : Navigation) {
        auto* group = new QGroupBox(QString::fromLatin1(item.Caption), sheet);
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(4, 2, 4, 2);
        auto* text = new QLabel(QString::fromLatin1(item.Text), group);
        text->setWordWrap(true);
        // A wrapped text gets the height of its lines only at a known width.
        const int textWidth = text->fontMetrics().averageCharWidth() * NavigationTextChars;
        // A fixed width, unlike the minimum width of the smoothing text, so all navigation groups
        // wrap their texts at the same width.
        text->setFixedWidth(textWidth);
        text->setMinimumHeight(text->heightForWidth(textWidth));
        row->addWidget(text, 1);
        // The action carries the caption and an empty tooltip. The ">" button only triggers it, so
        // the action (found by name) and the button lead to the same tab change.
        QAction* action = MakeAction(item.Action, QString::fromLatin1(item.Caption), QString());
        const int tab = item.Tab;
        // The tab index is captured by value; FPageControl is read when the action fires.
        connect(action, &QAction::triggered, this, [this, tab] { FPageControl->setCurrentIndex(tab); });
        auto* button = new QPushButton(QStringLiteral(">"), group);
        // Not an auto-default button, so Enter in a field never triggers navigation.
        button->setAutoDefault(false);
        button->setFixedWidth(32);
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        row->addWidget(button);
        navigationColumn->addWidget(group);
    }
    navigationColumn->addStretch(1);
    columns->addLayout(navigationColumn, 2);
    return sheet;
}

QWidget* TFormSettings::BuildAxesTab()
{
    auto* box = new QScrollArea;
    box->setObjectName(QStringLiteral("ScrollBoxAxis"));
    box->setWidgetResizable(true);
    auto* content = new QWidget(box);
    auto* rows = new QVBoxLayout(content);
    // One frame per axis 0..AxisCount-1. The constructor later adds each to both orders, so every
    // slot of FAxisFrames is filled before then.
    for (int axis = 0; axis < AxisCount; ++axis) {
        FAxisFrames[static_cast<std::size_t>(axis)] = new TFrameAxsis(axis, content);
        rows->addWidget(FAxisFrames[static_cast<std::size_t>(axis)]);
    }
    rows->addStretch(1);
    box->setWidget(content);
    InstallWheelStep(*box);
    return box;
}

QWidget* TFormSettings::BuildMachineSizeTab()
{
    auto* box = new QScrollArea;
    box->setObjectName(QStringLiteral("ScrollBoxAxisSize"));
    box->setWidgetResizable(true);
    auto* content = new QWidget(box);
    auto* rows = new QVBoxLayout(content);
    // Same layout as the axes tab, one size frame per axis, filling FAxisSizeFrames for the load
    // and store orders.
    for (int axis = 0; axis < AxisCount; ++axis) {
        FAxisSizeFrames[static_cast<std::size_t>(axis)] = new TFrameAxsisSize(axis, content);
        rows->addWidget(FAxisSizeFrames[static_cast<std::size_t>(axis)]);
    }
    rows->addStretch(1);
    box->setWidget(content);
    InstallWheelStep(*box);
    return box;
}

QWidget* TFormSettings::BuildInputPortsTab()
{
    auto* sheet = new QWidget;
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(4, 4, 4, 4);
    // Unlike the device, output and tools pages, this one is created with the sheet as its parent.
    // Its Page becomes FInputPage for the orders.
    const TSettingsPageParts input = CreateInputPortsPage(*this, sheet);
    FInputPage = input.Page;
    layout->addWidget(input.Widget, 1);

    auto* group = new QGroupBox(QStringLiteral("Hotkey settings"), sheet);
    group->setObjectName(QStringLiteral("GroupBoxHotkey"));
    auto* row = new QHBoxLayout(group);
    FCheckBoxHotkeyDefault = new QCheckBox(QStringLiteral("Use default keys"), group);
    FCheckBoxHotkeyDefault->setObjectName(QStringLiteral("CheckBoxHotkeyDefault"));
    FCheckBoxHotkeyGlobal = new QCheckBox(QStringLiteral("Use global hotkeys"), group);
    FCheckBoxHotkeyGlobal->setObjectName(QStringLiteral("CheckBoxHotkeyGlobal"));
    auto* info = new QPushButton(QStringLiteral("Hot keys..."), group);
    info->setObjectName(QStringLiteral("Image15"));
    info->setAutoDefault(false);
    info->setCursor(Qt::PointingHandCursor);
    // Opens the hot-key information through the program links, with the dialog as the window it
    // belongs to.
    connect(info, &QPushButton::clicked, this, [this] { FLinks.ShowHotKeysInfo(this); });
    row->addWidget(FCheckBoxHotkeyDefault);
    row->addWidget(FCheckBoxHotkeyGlobal);
    FLabelHotkeyGlobal = new QLabel(group);
    FLabelHotkeyGlobal->setObjectName(QStringLiteral("LabelHotkeyGlobal"));
    // Hidden until a load finds global hot keys unavailable; the hot-key part's LoadPage then sets
    // its text and shows it.
    FLabelHotkeyGlobal->hide();
    row->addWidget(FLabelHotkeyGlobal);
    row->addStretch(1);
    row->addWidget(info);
    layout->addWidget(group);
    return sheet;
}

QHBoxLayout* TFormSettings::BuildButtons()
{
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("ButtonRow"));
    FButtonApply = new QPushButton(QStringLiteral("Apply"), this);
    FButtonApply->setObjectName(QStringLiteral("ButtonApply"));
    FButtonApply->setToolTip(QStringLiteral("Apply"));
    FButtonSave = new QPushButton(QStringLiteral("Save"), this);
    FButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    FButtonSave->setToolTip(QStringLiteral("Save settings"));
    FButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    FButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    FButtonCancel->setToolTip(QStringLiteral("Cancel changes"));
    // Enter in a number box must never press a button.
    for (QPushButton* button : {FButtonApply, FButtonSave, FButtonCancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    QAction* ok = MakeAction("ActionOK", QStringLiteral("Save"), QStringLiteral("Save settings"));
    QAction* apply = MakeAction("ActionApply", QStringLiteral("Apply"), QStringLiteral("Apply"));
    QAction* cancel = MakeAction("ActionCancel", QStringLiteral("Cancel"), QStringLiteral("Cancel changes"));
    // Each button only triggers its action, so the button and the action run the same handler.
    connect(ok, &QAction::triggered, this, [this] { ActionOKExecute(); });
    connect(apply, &QAction::triggered, this, [this] { ActionApplyExecute(); });
    connect(cancel, &QAction::triggered, this, [this] { ActionCancelExecute(); });
    connect(FButtonSave, &QPushButton::clicked, ok, &QAction::trigger);
    connect(FButtonApply, &QPushButton::clicked, apply, &QAction::trigger);
    connect(FButtonCancel, &QPushButton::clicked, cancel, &QAction::trigger);
    row->addWidget(FButtonApply);
    row->addStretch(1);
    row->addWidget(FButtonSave);
    row->addWidget(FButtonCancel);
    return row;
}

// ---- load and store -----------------------------------------------------------------

void TFormSettings::LoadFromSettings()
{
    // An empty tool table becomes ten empty tools at once, kept even when
    // the dialog is cancelled.
    PrepareToolsForDialog(ToolSettings, ToolTable);
    // The copy is refilled from the current settings on every load, then each page reads its part
    // in FLoadOrder.
    ReadSettingsCopy(FCopy);
    for (ISettingsPage* page : FLoadOrder)
        page->LoadPage(FCopy);
    // Snapshot of the view settings as loaded. SaveToSettings compares against it to decide
    // whether the view must be re-applied.
    FViewAtLoad = ViewSettings;
}

void TFormSettings::SaveToSettings()
{
    FLinks.SaveDevicePosition();
    // The copy is re-read before storing, so fields no page stores keep the current program
    // values. The pages then overwrite their parts in FStoreOrder.
    ReadSettingsCopy(FCopy);
    for (ISettingsPage* page : FStoreOrder)
        page->StorePage(FCopy);
    PublishSettingsCopy(FCopy);
    FLinks.BuildHotKeyMap();
    FLinks.ResetWorkBox();
    // Compares the raw bytes of the whole TViewSettings. ApplyViewSettings runs only when some
    // byte differs from the snapshot taken at load or at the last store.
    if (std::memcmp(&ViewSettings, &FViewAtLoad, sizeof(TViewSettings)) != 0)
        FLinks.ApplyViewSettings();
    // The snapshot moves to the stored state, so a later Apply re-applies the view only on a
    // further change.
    FViewAtLoad = ViewSettings;
}

void TFormSettings::EndEdits()
{
    // Uses the load order because it lists every page, so every open in-place edit ends and keeps
    // its value.
    for (ISettingsPage* page : FLoadOrder)
        page->EndEdit();
}

bool TFormSettings::StoreAndSave(bool& anySaved)
{
    // While anything runs, nothing is stored or saved, and false tells the caller the dialog stays
    // as it is.
    if (FLinks.IsAnyRunOnStack()) {
        ShowMessage(this, QString::fromLatin1(SettingsRefusedDuringRun), TPromptIcon::Warning,
                    QStringLiteral("Settings"));
        return false;
    }
    // An open cell edit is committed first; otherwise its value would be missing from the stored
    // copy.
    EndEdits();
    SaveToSettings();
    // Each saver is tried whatever the others returned.
    const bool settingsSaved = FLinks.SaveSettings();
    const bool portsSaved = FLinks.SavePortSettings();
    const bool toolsSaved = FLinks.SaveTools();
    // Settings are applied even when every saver failed. anySaved is true when at least one of the
    // three reported success.
    FLinks.ApplySettings();
    anySaved = settingsSaved || portsSaved || toolsSaved;
    return true;
}

bool TFormSettings::ActionOKExecute()
{
    bool anySaved = false;
    if (!StoreAndSave(anySaved))
        return false;
    // The warning appears only when all three saves failed. The window closes in either case once
    // storing was allowed.
    if (!anySaved)
        Prompter().Message(this, QStringLiteral("Error saving settings!"),
                           QStringLiteral("Failed to save settings. Check the permissions."), TPromptIcon::Warning,
                           pbOk);
    close();
    return true;
}

bool TFormSettings::ActionApplyExecute()
{
    bool anySaved = false;
    // Apply keeps the window open. It returns false only when storing was refused during a run.
    return StoreAndSave(anySaved);
}

// Nothing is stored, so page edits are dropped. The next ShowSettingsForm on a hidden window
// reloads from the settings.
void TFormSettings::ActionCancelExecute() { close(); }

// ---- showing and closing ------------------------------------------------------------

void TFormSettings::ShowSettingsForm(QWidget* over)
{
    // Loading and sizing happen only when the window is hidden. Calling this again while it is
    // open keeps the user's edits and just brings the window to the front.
    if (!isVisible()) {
        // FHotKeysHeld ensures the hot keys are disabled once per showing. closeEvent, or the
        // destructor, turns them back on.
        if (!FHotKeysHeld) {
            FLinks.EnableHotKeys(false);
            FHotKeysHeld = true;
        }
        LoadFromSettings();
        // Sizing comes before positioning, so rect() below already has the final size for
        // centring.
        FitToContent(over);
        if (over != nullptr) {
            const QRect area = over->frameGeometry();
            // Centres the window over the given widget's frame. MoveOntoScreen then adjusts the
            // position.
            move(area.center() - rect().center());
        }
        MoveOntoScreen(*this, over);
        show();
    }
    raise();
    activateWindow();
}

void TFormSettings::FitToContent(const QWidget* over)
{
    // The scrolled pages (axes, machine size, the tools' list) scroll only
    // downwards: they are as wide as their rows. The other pages show whole.
    for (QScrollArea* box : findChildren<QScrollArea*>()) {
        QWidget* content = box->widget();
        if (content == nullptr)
            continue;
        box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A wrapped page has no vertical scroll bar and at least its content's minimum size, so
        // its content shows whole until the small-screen case below.
        if (std::find(FPageBoxes.begin(), FPageBoxes.end(), box) != FPageBoxes.end()) {
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setMinimumSize(content->minimumSizeHint());
            continue;
        }
        // Other scroll areas get enough width for their content, the vertical scroll bar and both
        // frame edges, so they scroll only vertically.
        box->setMinimumWidth(content->sizeHint().width() + box->verticalScrollBar()->sizeHint().width() +
                             2 * box->frameWidth());
    }
    // Every page whole: the designed size is the least, the content may ask
    // for more (larger fonts, longer texts).
    if (QLayout* outer = layout())
        outer->activate();
    const QSize designed(ClientWidth, ClientHeight);
    // The larger of the designed size and what the layout needs. Example: a layout asking for 980
    // x 450 gives 980 x 470.
    QSize least = minimumSizeHint().expandedTo(designed);
    // A screen without room for that (1024 x 600 or 800 x 600, say): the
    // window takes the room and every page scrolls both ways within it; Save,
    // Apply and Cancel stay below the pages, on screen.
    const QSize room = ClientRoom(*this, over).size();
    // An invalid room (no screen area known) skips the small-screen case. The check also runs when
    // only one dimension is too large.
    if (room.isValid() && (least.width() > room.width() || least.height() > room.height())) {
        for (int tab = 0; tab < FPageControl->count(); ++tab) {
            // Every tab is a scroll area, either wrapped in the constructor or built as one, so
            // this reaches every page.
            auto* page = qobject_cast<QScrollArea*>(FPageControl->widget(tab));
            if (page == nullptr)
                continue;
            page->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            page->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            // Clearing the minimums lets the pages shrink to the room and scroll both ways.
            page->setMinimumSize(0, 0);
        }
        // Example: least 980 x 470 in a room of 1024 x 540 stays 980 x 470; in a room of 800 x 560
        // it becomes 800 x 470.
        least = least.boundedTo(room);
    }
    setMinimumSize(least);
    // Only the first fit sets the size exactly. Later fits only grow the window to the new
    // minimum, keeping any larger size the user chose.
    if (!FSizedToContent) {
        FSizedToContent = true;
        resize(least);
    } else if (width() < least.width() || height() < least.height()) {
        resize(size().expandedTo(least));
    }
}

// Esc and any other reject go through close(), so closeEvent ends edits, stops the timer and
// restores the hot keys.
void TFormSettings::reject() { close(); }

void TFormSettings::closeEvent(QCloseEvent* event)
{
    // Open edits are committed to their pages before the window hides. Their values stay in the
    // page widgets but are not stored.
    EndEdits();
    FTimerRepaint->stop();
    if (FHotKeysHeld) {
        FHotKeysHeld = false;
        FLinks.EnableHotKeys(true);
    }
    QDialog::closeEvent(event);
    // The close is always accepted, so the window hides and a later show starts with a fresh load.
    event->accept();
}

void TFormSettings::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The pin timer runs only while the window is shown.
    FTimerRepaint->start();
}

// Reports whether the 200 ms pin timer is active.
bool TFormSettings::TimerRunning() const { return FTimerRepaint->isActive(); }

// ---- the one window -----------------------------------------------------------------

void ShowSettings(QWidget* parent)
{
    // Created without a parent and at most once; later calls reuse the same window.
    if (FormSettings == nullptr)
        FormSettings = new TFormSettings(ProgramSettingsLinks());
    FormSettings->ShowSettingsForm(parent);
}

void FreeSettingsForm()
{
    // The destructor re-enables the hot keys if the window was still holding them. The pointer is
    // then cleared, so ShowSettings creates a new window.
    delete FormSettings;
    FormSettings = nullptr;
}

void InstallSettingsDialogLinks()
{
    TMainWindowLinks& links = MainWindowLinks();
    // These two functions become the main window's entry points for showing and freeing the
    // dialog.
    links.ShowSettings = ShowSettings;
    links.FreeSettingsForm = FreeSettingsForm;
}
