// The settings window as a whole, over fake links: load and store orders,
// the clamps a round trip applies, Cancel, the hot-key suspension, Apply's
// view rule, the save-failure message and the refusal during a run.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "DisplayEvents.h"
#include "FakePrompter.h"
#include "QtTestApp.h"
#include "Screenshots.h"
#include "config/Settings.h"
#include "ui/settings/AxisFrames.h"
#include "ui/settings/NumberEdit.h"
#include "ui/settings/SettingsDialog.h"
#include "ui/settings/SettingsLinks.h"
#include "ui/settings/SpindlePage.h"
#include "ui/settings/ViewPage.h"
#include "platform/qt/Colors.h"

namespace {

// Stands in for the links the dialog drives. Each call that does something is logged by name in
// Calls, in the order made, so a test can compare the exact sequence. The three savers answer from
// SaversSucceed, and IsAnyRunOnStack answers from RunOnStack. Suspending and resuming hot keys is
// also counted in HotKeyBalance.
class TFakeSettingsLinks final : public ISettingsLinks
{
public:
    // Grows for the whole test. Tests clear it just before the step they check, so calls made
    // while showing the dialog or picking a colour stay out of the comparison.
    std::vector<std::string> Calls;
    // Index 0 answers SaveSettings, 1 SavePortSettings and 2 SaveTools. All three start true, so a
    // save succeeds unless a test says otherwise.
    bool SaversSucceed[3] = {true, true, true};
    bool RunOnStack = false;
    // Showing the dialog once gives 1, and closing it by any path brings it back to 0. A second
    // suspension without a resumption would show as 2.
    int HotKeyBalance = 0;  // suspensions minus resumptions

    void SaveDevicePosition() override { Calls.push_back("SaveDevicePosition"); }
    bool SaveSettings() override
    {
        Calls.push_back("SaveSettings");
        return SaversSucceed[0];
    }
    bool SavePortSettings() override
    {
        Calls.push_back("SavePortSettings");
        return SaversSucceed[1];
    }
    bool SaveTools() override
    {
        Calls.push_back("SaveTools");
        return SaversSucceed[2];
    }
    void BuildHotKeyMap() override { Calls.push_back("BuildHotKeyMap"); }
    void ResetWorkBox() override { Calls.push_back("ResetWorkBox"); }
    void ApplyViewSettings() override { Calls.push_back("ApplyViewSettings"); }
    void ApplySettings() override { Calls.push_back("ApplySettings"); }
    // The argument is logged as part of the name, so Count can tell suspensions from resumptions.
    // false adds one to the balance and true takes one away.
    void EnableHotKeys(bool enable) override
    {
        Calls.push_back(enable ? "EnableHotKeys(true)" : "EnableHotKeys(false)");
        HotKeyBalance += enable ? -1 : 1;
    }
    // Answers without logging, so Count never sees this query however often the dialog asks.
    bool IsAnyRunOnStack() override { return RunOnStack; }
    void ShowHotKeysInfo(QWidget*) override { Calls.push_back("ShowHotKeysInfo"); }

    // Scans Calls in full and counts exact name matches. A name never called, or cleared away,
    // gives 0.
    int Count(const std::string& call) const
    {
        int count = 0;
        for (const std::string& made : Calls)
            count += made == call ? 1 : 0;
        return count;
    }
};

// Compares every byte of the two objects, float bits included. A record that an unchanged save
// rewrites with even a rounding difference therefore counts as changed, which == on single fields
// could miss.
template <class T>
bool SameBytes(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Types text into a number box key by key, through its key filter.
void Type(QWidget& box, const QString& text)
{
    // Each character goes as a single KeyPress whose key code is 0 and whose text is the
    // character. The box can judge it only by that text. sendEvent delivers at once, so the box's
    // text is final when Type returns.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(&box, &press);
    }
}

// Each test gets fresh global settings and a new dialog over its own fake links and prompter. The
// settings records are process-wide, so SetUp and TearDown both restore the defaults.
class SettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QtTestApp();
        RestoreDefaultSettings();
        // The dialog keeps Links by reference. Links is a member, so it lives until after TearDown
        // has destroyed the dialog.
        Form = std::make_unique<TFormSettings>(Links);
    }
    void TearDown() override
    {
        // The dialog goes first, so nothing it does while closing can touch records that are then
        // reset for the next test.
        Form.reset();
        RestoreDefaultSettings();
    }

    TFakeSettingsLinks Links;
    TFakePrompter Prompts;
    std::unique_ptr<TFormSettings> Form;
};

// Values beyond the dialog's ranges are clamped as they load: 30000 shows as 20000, a grid step of
// 2000 as 1000, and PWM axis 7 is stored back as 5. The 1.001 minimum is in range and is kept
// exactly. The axis and hot-key records are never edited, so after OK they must be byte-identical.
TEST_F(SettingsDialogTest, RoundTripClampsOutOfRangeValues)
{
    GeneralSettings.RapidSpeed = 30000;
    ViewSettings.GridStep = 2000;
    SpindleSettings.PwmAxis = 7;
    AxisSizeSettings[1].Min = 1.001;
    const TAxisRows axesBefore = AxisSettings;
    const THotKeySettings hotKeysBefore = HotKeySettings;

    Form->ShowSettingsForm();
    EXPECT_EQ(Form->SpeedG00().Text(), "20000");
    EXPECT_EQ(Form->ViewPage().GridStep().Text(), "1000");
    // OK returns true when it stores, and it hides the dialog, as the last check confirms.
    ASSERT_TRUE(Form->ActionOKExecute());

    EXPECT_EQ(GeneralSettings.RapidSpeed, 20000u);
    EXPECT_EQ(GeneralSettings.WorkSpeed, 300u);
    EXPECT_EQ(ViewSettings.GridStep, 1000);
    EXPECT_EQ(SpindleSettings.PwmAxis, 5);
    EXPECT_EQ(double(AxisSizeSettings[1].Min), 1.001);
    EXPECT_TRUE(SameBytes(AxisSettings, axesBefore));
    EXPECT_TRUE(SameBytes(HotKeySettings, hotKeysBefore));
    EXPECT_FALSE(Form->isVisible());
}

// A picked colour marks the view as changed, so ApplyViewSettings joins the sequence. Calls is
// cleared after the pick, so only OK's own steps are compared. The hot-key resumption comes last
// because closing happens after storing.
TEST_F(SettingsDialogTest, SaveRunsTheStepsInOrder)
{
    // A colour picked: the view block changes and the view is told.
    Form->ShowSettingsForm();
    // Queued answer for the fake colour picker. PickPanelColor then shows it in field 0, as the
    // picker test checks.
    Prompts.Colors.push_back(QColor(1, 2, 3));
    Form->ViewPage().PickPanelColor(0);
    Links.Calls.clear();
    ASSERT_TRUE(Form->ActionOKExecute());
    const std::vector<std::string> expected = {
        "SaveDevicePosition", "BuildHotKeyMap", "ResetWorkBox",  "ApplyViewSettings",   "SaveSettings",
        "SavePortSettings",   "SaveTools",      "ApplySettings", "EnableHotKeys(true)",
    };
    EXPECT_EQ(Links.Calls, expected);
}

TEST_F(SettingsDialogTest, CancelWritesNothingAndResumesHotKeys)
{
    // Two edits are made before Cancel, one to a number box and one resetting the view colours.
    // Neither may reach the records. No saver or ApplySettings may run, the single suspension must
    // be undone, and the dialog's timer must stop.
    const TGeneralSettings before = GeneralSettings;
    Form->ShowSettingsForm();
    EXPECT_EQ(Links.HotKeyBalance, 1);
    Form->SpeedG00().SetValue(1234);
    Form->ViewPage().ActionSetDefaultColorExecute();
    Form->ButtonCancel().click();

    EXPECT_TRUE(SameBytes(GeneralSettings, before));
    EXPECT_EQ(Links.Count("SaveSettings") + Links.Count("SavePortSettings") + Links.Count("SaveTools"), 0);
    EXPECT_EQ(Links.Count("ApplySettings"), 0);
    EXPECT_EQ(Links.HotKeyBalance, 0);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_FALSE(Form->TimerRunning());
}

// A second ShowSettingsForm while the dialog is open neither reloads the boxes (777 stays) nor
// suspends hot keys again. After closing, showing it reloads from the records, giving 500 from the
// restored defaults rather than the unsaved 777, and suspends once more.
TEST_F(SettingsDialogTest, OpenAgainKeepsEditsAndClosingResumesHotKeysOnce)
{
    Form->ShowSettingsForm();
    Form->SpeedG00().SetValue(777);
    Form->ShowSettingsForm();  // the main window's Settings again
    EXPECT_EQ(Form->SpeedG00().Text(), "777");
    EXPECT_EQ(Links.Count("EnableHotKeys(false)"), 1);
    Form->close();
    EXPECT_EQ(Links.HotKeyBalance, 0);
    EXPECT_EQ(Links.Count("EnableHotKeys(true)"), 1);

    // Shown again after closing: loaded anew, suspended once more.
    Form->ShowSettingsForm();
    EXPECT_EQ(Form->SpeedG00().Text(), "500");
    EXPECT_EQ(Links.HotKeyBalance, 1);
    EXPECT_TRUE(Form->TimerRunning());
}

// The key goes straight to the dialog. It must hide and resume hot keys just as close() does,
// leaving the balance at 0.
TEST_F(SettingsDialogTest, EscapeTakesTheClosingPath)
{
    Form->ShowSettingsForm();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Form.get(), &escape);
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Links.HotKeyBalance, 0);
}

// With opaque grid colours stored and nothing edited, Apply rewrites nothing in the view record,
// so ApplyViewSettings never runs. ResetWorkBox runs on every Apply. Apply keeps the dialog open.
TEST_F(SettingsDialogTest, ApplyTwiceAppliesTheViewAtMostOnce)
{
    // Unchanged view: never re-read; the work box every time.
    ViewSettings.Grid.Alpha = 255;
    ViewSettings.Grid10.Alpha = 255;
    Form->ShowSettingsForm();
    ASSERT_TRUE(Form->ActionApplyExecute());
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(Links.Count("ApplyViewSettings"), 0);
    EXPECT_EQ(Links.Count("ResetWorkBox"), 2);
    EXPECT_TRUE(Form->isVisible());

    // A changed grid step: re-read on the first Apply only.
    Form->ViewPage().GridStep().SetValue(25);
    // The first Apply stores step 25 and tells the view. The second finds the record already equal
    // to the boxes, so the count stays at 1.
    ASSERT_TRUE(Form->ActionApplyExecute());
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(Links.Count("ApplyViewSettings"), 1);
    EXPECT_EQ(ViewSettings.GridStep, 25);
    EXPECT_TRUE(Prompts.Messages().isEmpty());
}

// The warning appears only when all three savers fail; one success is enough to stay silent. Every
// case reopens the dialog, because OK hides it. Calls is cleared each round, so one SaveTools and
// one ApplySettings belong to that round alone.
TEST_F(SettingsDialogTest, SaveFailureMessageOnlyWhenEverySaverFailed)
{
    struct TCase
    {
        bool Settings, Ports, Tools;
        bool Message;
    };
    // Read as: settings, ports and tools saver results, then whether the warning is expected. For
    // example, {false, false, true} has the tools saver succeed, so no warning is shown.
    const TCase cases[] = {
        {false, false, false, true},
        {false, false, true, false},
        {true, false, false, false},
        {true, true, true, false},
    };
    for (const TCase& c : cases) {
        Prompts.Asked.clear();
        Links.Calls.clear();
        Links.SaversSucceed[0] = c.Settings;
        Links.SaversSucceed[1] = c.Ports;
        Links.SaversSucceed[2] = c.Tools;
        Form->ShowSettingsForm();
        ASSERT_TRUE(Form->ActionOKExecute());
        // Every saver is tried whatever the others answered.
        EXPECT_EQ(Links.Count("SaveTools"), 1);
        if (c.Message) {
            ASSERT_EQ(Prompts.Asked.size(), 1u);
            EXPECT_EQ(Prompts.Asked[0].Text, "Failed to save settings. Check the permissions.");
            EXPECT_EQ(Prompts.Asked[0].Title, "Error saving settings!");
            EXPECT_EQ(Prompts.Asked[0].Icon, TPromptIcon::Warning);
        } else
            EXPECT_TRUE(Prompts.Asked.empty());
        EXPECT_FALSE(Form->isVisible());
        EXPECT_EQ(Links.Count("ApplySettings"), 1);
    }
    // Apply never shows it.
    Prompts.Asked.clear();
    Links.SaversSucceed[0] = Links.SaversSucceed[1] = Links.SaversSucceed[2] = false;
    Form->ShowSettingsForm();
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_TRUE(Prompts.Asked.empty());
}

// While a run exists, Apply and OK both return false. They store nothing, call no saver, and leave
// the dialog open with its edits. Once the run is gone, the same edits are stored by OK, so 900
// reaches the record.
TEST_F(SettingsDialogTest, SaveAndApplyRefusedWhileARunExists)
{
    Links.RunOnStack = true;
    const TGeneralSettings before = GeneralSettings;
    Form->ShowSettingsForm();
    Form->SpeedG00().SetValue(900);
    EXPECT_FALSE(Form->ActionApplyExecute());
    EXPECT_FALSE(Form->ActionOKExecute());
    EXPECT_TRUE(SameBytes(GeneralSettings, before));
    for (const char* call : {"SaveDevicePosition", "SaveSettings", "ApplySettings", "BuildHotKeyMap"})
        EXPECT_EQ(Links.Count(call), 0) << call;
    // One refusal message each for Apply and OK, in that order.
    ASSERT_EQ(Prompts.Messages().size(), 2);
    EXPECT_EQ(Prompts.Messages()[0], QString::fromLatin1(SettingsRefusedDuringRun));
    EXPECT_TRUE(Form->isVisible());  // the edits are still there
    EXPECT_EQ(Form->SpeedG00().Text(), "900");

    Links.RunOnStack = false;
    EXPECT_TRUE(Form->ActionOKExecute());
    EXPECT_EQ(GeneralSettings.RapidSpeed, 900u);
}

// Checks the eight tab captions in order, then jumps to pages by triggering the dialog's actions,
// looked up by object name, and reads the page index that results.
TEST_F(SettingsDialogTest, NavigationAndPageChangeEndEdits)
{
    Form->ShowSettingsForm();
    ASSERT_EQ(Form->PageControl().count(), SettingsTabCount);
    const char* captions[] = {"Common",       "Device controller", "Axes settings", "Input Ports",
                              "Output Ports", "Spindle",           "Machine size",  "Tools"};
    for (int tab = 0; tab < SettingsTabCount; ++tab)
        EXPECT_EQ(Form->PageControl().tabText(tab), QString::fromLatin1(captions[tab]));
    Form->Action(QStringLiteral("ActionToSpindle"))->trigger();
    EXPECT_EQ(Form->PageControl().currentIndex(), stSpindle);
    Form->Action(QStringLiteral("ActionToTools"))->trigger();
    EXPECT_EQ(Form->PageControl().currentIndex(), stTools);
}

// The two check boxes map to 1 and 0 in the hot-key record, both when loading and when applying.
TEST_F(SettingsDialogTest, HotKeyOptionsRoundTrip)
{
    HotKeySettings.UseDefaultKeys = 1;
    HotKeySettings.UseGlobalHotKeys = 0;
    Form->ShowSettingsForm();
    EXPECT_TRUE(Form->HotkeyDefault().isChecked());
    Form->HotkeyDefault().setChecked(false);
    Form->HotkeyGlobal().setChecked(true);
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(HotKeySettings.UseDefaultKeys, 0);
    EXPECT_EQ(HotKeySettings.UseGlobalHotKeys, 1);
}

// ---- spindle page ------------------------------------------------------------------------

TEST_F(SettingsDialogTest, SpindleCoefficientFixUps)
{
    // Each text is typed key by key into an emptied box and then applied. A comma enters as a
    // point, and a minus sign is refused, so "-0.5" arrives as "0.5" and stores 0.5. An empty
    // value, 0 or anything above 1 stores 1.
    struct TCase
    {
        const char* Typed;
        double Stored;
    };
    const TCase cases[] = {
        {"0,5", 0.5},  // the comma is entered as a point
        {"", 1.0},  // no number
        {"-0.5", 0.5},  // "-" is dropped
        {"1.5", 1.0},  // above 1
        {"0", 1.0},  // not above 0
        {"0.25", 0.25},
    };
    for (const TCase& c : cases) {
        // The dialog stays open between rounds, so this call does not reload the box. SetText
        // clears it before typing.
        Form->ShowSettingsForm();
        TNumberEdit& box = Form->SpindlePage().Coefficient();
        box.SetText(QString());
        Type(box, QString::fromLatin1(c.Typed));
        ASSERT_TRUE(Form->ActionApplyExecute());
        EXPECT_EQ(double(SpindleSettings.Multiplier), c.Stored) << c.Typed;
    }
    // Leaving an empty box writes "1".
    TNumberEdit& box = Form->SpindlePage().Coefficient();
    box.SetText(QString());
    // The leaving handler puts "1" back into an empty box itself, so the text shown matches what
    // Apply would store.
    Form->SpindlePage().EditSpindleCoefficientExit();
    EXPECT_EQ(box.Text(), "1");
}

TEST_F(SettingsDialogTest, SpindleCoefficientArrowsWrapToOne)
{
    Form->ShowSettingsForm();
    TNumberEdit& box = Form->SpindlePage().Coefficient();
    struct TCase
    {
        const char* Text;
        int Steps;
        const char* Shown;
    };
    // Steps move by 0.1: 0.5 goes to 0.6 or 0.4. Stepping down from 0.1 would reach 0 and shows 1
    // instead. Stepping up from 1 stays at 1. Text that is no number counts as 0, so one step up
    // gives 0.1.
    const TCase cases[] = {{"0.1", -1, "1"}, {"1", 1, "1"}, {"0.5", 1, "0.6"}, {"0.5", -1, "0.4"}, {"x", 1, "0.1"}};
    for (const TCase& c : cases) {
        box.SetText(QString::fromLatin1(c.Text));
        box.stepBy(c.Steps);
        EXPECT_EQ(box.Text(), QString::fromLatin1(c.Shown)) << c.Text << " " << c.Steps;
    }
}

// Stored acceleration 5000 is above a new speed of 1000. Applying without touching the
// acceleration box stores 1000. The second half shows that stepping the speed box also updates the
// acceleration box.
TEST_F(SettingsDialogTest, SpindleAccelerationFollowsTheSpeed)
{
    SpindleSettings.MaxSpeed = 20000;
    SpindleSettings.Acceleration = 5000;
    Form->ShowSettingsForm();
    TSpindlePage& page = Form->SpindlePage();
    EXPECT_EQ(page.SpindleAcc().Text(), "5000");
    page.SpindleSpeed().SetValue(1000);
    // Without the click the fix-up stores the speed.
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(SpindleSettings.Acceleration, 1000);

    // Closing makes the next ShowSettingsForm reload, so the acceleration box starts again from
    // the restored 5000.
    Form->close();
    SpindleSettings.Acceleration = 5000;
    Form->ShowSettingsForm();
    page.SpindleSpeed().SetValue(2000);
    // From 2000, one step down gives 1000, so the speed box's step here is 1000.
    page.SpindleSpeed().stepBy(-1);  // 1000, and the acceleration box follows
    EXPECT_EQ(page.SpindleSpeed().Text(), "1000");
    EXPECT_EQ(page.SpindleAcc().Text(), "1000");
}

TEST_F(SettingsDialogTest, SpindleOtherFixUps)
{
    // A stored PWM frequency of 0 loads as 1 and is stored back as 1. Direction 1 checks CW, and
    // choosing CCW stores 0.
    SpindleSettings.PwmFrequency = 0;
    SpindleSettings.Direction = 1;
    Form->ShowSettingsForm();
    EXPECT_TRUE(Form->SpindlePage().CW().isChecked());
    EXPECT_EQ(Form->SpindlePage().FreqPWM().Text(), "1");  // shown clamped to 1..1000000
    Form->SpindlePage().CCW().setChecked(true);
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(SpindleSettings.Direction, 0);
    EXPECT_EQ(SpindleSettings.PwmFrequency, 1);
}

// ---- view page ---------------------------------------------------------------------------

// Save and Apply keep each colour's stored alpha (a fresh install's grid
// lines stay translucent at 76) until the operator picks another colour for
// it, which is stored opaque.
TEST_F(SettingsDialogTest, ColoursKeepTheirAlphaUntilTheOperatorPicksOne)
{
    // A colour field shows red, green and blue only. Apply without edits must still leave the
    // stored alpha 128, and every other byte of the view record, as they were.
    ViewSettings.RapidAbove = {10, 20, 30, 128};
    const TViewSettings before = ViewSettings;
    Form->ShowSettingsForm();
    EXPECT_EQ(Form->ViewPage().ColorField(1).Color(), QColor(10, 20, 30));
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_TRUE(SameBytes(ViewSettings, before)) << "nothing changed, nothing rewritten";
    EXPECT_EQ(ViewSettings.Grid.Alpha, 76);
    EXPECT_EQ(ViewSettings.Grid10.Alpha, 76);
    EXPECT_EQ(Links.Count("ApplyViewSettings"), 0);

    Prompts.Colors.push_back(QColor(1, 2, 3));
    // Only the picked colour becomes opaque (alpha 255). Grid10 keeps its 76 and RapidAbove keeps
    // its 128.
    Form->ViewPage().PickPanelColor(6);  // the grid
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_TRUE(SameBytes(ViewSettings.Grid, TColorBytes{1, 2, 3, 255}));
    EXPECT_EQ(ViewSettings.Grid10.Alpha, 76);
    EXPECT_TRUE(SameBytes(ViewSettings.RapidAbove, TColorBytes{10, 20, 30, 128}));
    EXPECT_EQ(Links.Count("ApplyViewSettings"), 1);

    // The built-in colours bring back the built-in alphas.
    Form->ViewPage().ButtonSetDefault().click();
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_TRUE(SameBytes(ViewSettings.Grid, ViewSettingsDefaults.Grid));
    // The packing puts red in the low byte, green in the next and blue in the third, dropping the
    // alpha: 1 + 2·256 + 3·65536 = 197121.
    EXPECT_EQ(ColorFromBytes({1, 2, 3, 99}), 1u + 2u * 256u + 3u * 65536u);
}

// The picked colour shows in the field at once, but Cancel discards it, so the background record
// keeps its default red. On reopening, nothing is queued, so the picker is cancelled and field 3
// keeps (102, 102, 255). The picker is still offered at least nine custom colours, the first (76,
// 76, 76) and the ninth (255, 127, 0).
TEST_F(SettingsDialogTest, ColourPickerOffersTheStoredColours)
{
    Form->ShowSettingsForm();
    Prompts.Colors.push_back(QColor(1, 2, 3));
    Form->ViewPage().PickPanelColor(0);
    EXPECT_EQ(Form->ViewPage().ColorField(0).Color(), QColor(1, 2, 3));
    ASSERT_EQ(Prompts.Asked.back().Title, "Please choose color");
    // Cancel the dialog: the records keep their colour, and the next picker
    // still offers the stored one as custom colour 0.
    Form->ActionCancelExecute();
    EXPECT_EQ(ViewSettings.Background.Red, ViewSettingsDefaults.Background.Red);
    Form->ShowSettingsForm();
    Form->ViewPage().PickPanelColor(3);  // cancelled picker: nothing changes
    ASSERT_GE(Prompts.LastCustomColors.size(), 9);
    EXPECT_EQ(Prompts.LastCustomColors[0], QColor(76, 76, 76));
    EXPECT_EQ(Prompts.LastCustomColors[8], QColor(255, 127, 0));
    EXPECT_EQ(Form->ViewPage().ColorField(3).Color(), QColor(102, 102, 255));
}

// The default button resets the grid step to 10, the zoom to 100 and the background to (76, 76,
// 76), in the boxes only. The records keep 50 until a save, and Cancel leaves them so.
TEST_F(SettingsDialogTest, DefaultColoursResetGridAndZoomToo)
{
    ViewSettings.GridStep = 50;
    ViewSettings.ZoomWidth = 7;
    ViewSettings.Background = {1, 1, 1, 255};
    Form->ShowSettingsForm();
    Form->ViewPage().ButtonSetDefault().click();
    EXPECT_EQ(Form->ViewPage().GridStep().Text(), "10");
    EXPECT_EQ(Form->ViewPage().ZoomWidth().Text(), "100");
    EXPECT_EQ(Form->ViewPage().ColorField(0).Color(), QColor(76, 76, 76));
    EXPECT_EQ(ViewSettings.GridStep, 50);  // nothing stored yet
    Form->ActionCancelExecute();
    EXPECT_EQ(ViewSettings.GridStep, 50);
}

// ---- axis frames ---------------------------------------------------------------------------

TEST_F(SettingsDialogTest, SlaveListsLeaveOutTheOwnAxis)
{
    // Axis order is X, Y, Z, A, B, C. The Y row's list leaves out Y, so list positions no longer
    // match axis numbers. Stored index 3 still selects "A". On the Z row, list entry 1 ("X")
    // stores axis 0, and "-" stores -1.
    SlaveAxisSettings[1].Enabled = 1;
    SlaveAxisSettings[1].SlaveIndex = 3;
    Form->ShowSettingsForm();
    QComboBox& slave = Form->AxisFrame(1).Slave();
    QStringList items;
    for (int i = 0; i < slave.count(); ++i)
        items << slave.itemText(i);
    EXPECT_EQ(items, QStringList({"-", "X", "Z", "A", "B", "C"}));
    EXPECT_EQ(slave.currentText(), "A");
    EXPECT_EQ(Form->AxisFrame(0).Slave().currentText(), "-");  // stored -1
    EXPECT_EQ(Form->AxisFrame(1).GroupBox().title(), "Setting the axis Y");

    slave.setCurrentIndex(0);
    Form->AxisFrame(2).Slave().setCurrentIndex(1);  // "X" on the Z row
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(SlaveAxisSettings[1].SlaveIndex, -1);
    EXPECT_EQ(SlaveAxisSettings[2].SlaveIndex, 0);
}

// All nine number boxes of the X rows and the home-order box are emptied. Pulses, speed and
// acceleration store 1, and the old-format row gets 1 pulse. Backlash, minimum and safe distance
// store 0, homing speeds 300 and 100, and the home order 1.
TEST_F(SettingsDialogTest, EmptyTextsStoreTheirDefaults)
{
    Form->ShowSettingsForm();
    TFrameAxsis& axis = Form->AxisFrame(0);
    TFrameAxsisSize& size = Form->AxisSizeFrame(0);
    for (TNumberEdit* box : {&axis.Pulse(), &axis.Velocity(), &axis.Accel(), &axis.Backlash(), &size.Min(), &size.Max(),
                             &size.Safe(), &size.HomeSpeed(), &size.HomeReturnSpeed()})
        box->SetText(QString());
    size.HomeOrder().SetText(QString());
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(double(AxisSettings[0].PulsesPerMm), 1.0);
    EXPECT_EQ(double(AxisSettings[0].Velocity), 1.0);
    EXPECT_EQ(double(AxisSettings[0].Acceleration), 1.0);
    EXPECT_EQ(OldAxisSettings[0].PulsesPerMm, 1);
    EXPECT_EQ(double(BacklashSettings[0].Backlash), 0.0);
    EXPECT_EQ(double(AxisSizeSettings[0].Min), 0.0);
    EXPECT_EQ(double(AxisSizeSettings[0].SafeDistance), 0.0);
    EXPECT_EQ(double(AxisSizeSettings[0].HomingSpeed), 300.0);
    EXPECT_EQ(double(AxisSizeSettings[0].HomingReturnSpeed), 100.0);
    EXPECT_EQ(AxisSizeSettings[0].HomeOrder, 1);
}

// The float row keeps 400.6, while the integer old-format row stores it rounded to 401. Fields the
// dialog does not edit, such as Reserved3 = 9, survive the save.
TEST_F(SettingsDialogTest, AxisRowStoresOldRowRoundedAndKeepsItsFlags)
{
    OldAxisSettings[2].Enabled = 1;
    OldAxisSettings[2].Reserved3 = 9;
    Form->ShowSettingsForm();
    Form->AxisFrame(2).Pulse().SetText(QStringLiteral("400.6"));
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(double(AxisSettings[2].PulsesPerMm), 400.6);
    EXPECT_EQ(OldAxisSettings[2].PulsesPerMm, 401);
    EXPECT_EQ(OldAxisSettings[2].Reserved3, 9);
}

// Values are rounded to six decimals on storing. For example, -0.0000005 becomes -0.000001,
// 0.1234567 becomes 0.123457, and 1e-7 becomes 0. Three further open-and-OK rounds must then leave
// the whole size record byte-identical, so rounding does not drift.
TEST_F(SettingsDialogTest, SizeValuesKeepSixDecimalsOverRepeatedSaves)
{
    struct TCase
    {
        const char* Typed;
        double Stored;
    };
    const TCase cases[] = {
        {"1.001", 1.001}, {"-0.0000005", -0.000001}, {"0.1234567", 0.123457}, {"-250.123456", -250.123456},
        {"1e-7", 0.0},
    };
    for (const TCase& c : cases) {
        Form->ShowSettingsForm();
        Form->AxisSizeFrame(4).Min().SetText(QString::fromLatin1(c.Typed));
        ASSERT_TRUE(Form->ActionOKExecute());
        const TAxisSizeRows first = AxisSizeSettings;
        EXPECT_EQ(double(AxisSizeSettings[4].Min), c.Stored) << c.Typed;
        for (int again = 0; again < 3; ++again) {
            Form->ShowSettingsForm();
            ASSERT_TRUE(Form->ActionOKExecute());
            EXPECT_TRUE(SameBytes(AxisSizeSettings, first)) << c.Typed;
        }
    }
}

// A stored -4.5 loads into a box that refuses a typed minus, and Apply stores 4.5.
TEST_F(SettingsDialogTest, NegativeSafeDistanceIsStoredPositive)
{
    AxisSizeSettings[0].SafeDistance = -4.5;
    Form->ShowSettingsForm();
    Type(Form->AxisSizeFrame(0).Safe(), QStringLiteral("-"));  // cannot be typed
    ASSERT_TRUE(Form->ActionApplyExecute());
    EXPECT_EQ(double(AxisSizeSettings[0].SafeDistance), 4.5);
}

// With axis 4 disabled, only its Enable check box is usable. Clicking it frees the pulse box, but
// the backlash box stays disabled. The remap list stays disabled, showing entry 4, until RemapOn
// is clicked.
TEST_F(SettingsDialogTest, EnabledStatesFollowTheCheckBoxes)
{
    AxisSettings[4].Enabled = 0;
    Form->ShowSettingsForm();
    TFrameAxsis& frame = Form->AxisFrame(4);
    EXPECT_FALSE(frame.Pulse().isEnabled());
    EXPECT_TRUE(frame.Enable().isEnabled());
    frame.Enable().click();
    EXPECT_TRUE(frame.Pulse().isEnabled());
    EXPECT_FALSE(frame.Backlash().isEnabled());
    EXPECT_FALSE(frame.Remap().isEnabled());
    EXPECT_EQ(frame.Remap().currentIndex(), 4);
    frame.RemapOn().click();
    EXPECT_TRUE(frame.Remap().isEnabled());
}

// ---- screenshots ---------------------------------------------------------------------------

// Notches of the wheel, down, over the widget's middle, marked as coming
// from the display system: such events climb from the widget under the
// pointer to its parents until one takes them.
void WheelDown(QWidget& widget, int notches) { displayevents::Wheel(widget, -notches); }

// The wheel over a number box the operator has not clicked scrolls the page
// by the desktop's usual step and leaves the value, and what Save stores, as
// they were; a box with the focus takes the wheel.
TEST_F(SettingsDialogTest, TheWheelOverAnUnclickedNumberBoxScrollsThePage)
{
    // Applying first makes the records equal what the boxes store, so the byte comparisons after
    // OK detect only changes made by the wheel. Every box keeps the same page scroll bar, which is
    // not reset between cases. Each case therefore measures from the bar's value just before its
    // notches.
    Form->ShowSettingsForm();
    ASSERT_TRUE(Form->ActionApplyExecute());
    const auto axesBefore = AxisSettings;
    const TGeneralSettings generalBefore = GeneralSettings;

    Form->PageControl().setCurrentIndex(stAxes);
    QApplication::processEvents();
    auto* scroll = qobject_cast<QScrollArea*>(Form->PageControl().widget(stAxes));
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 20) << "the axes page is longer than the dialog";
    ASSERT_EQ(bar->value(), 0);
    struct TCase
    {
        QWidget* Page;
        const char* Box;
        int Notches;
    };
    const TCase cases[] = {
        {&Form->AxisFrame(0), "EditVelocity", 3},
        {&Form->AxisFrame(1), "EditPulse", 5},
        {&Form->AxisSizeFrame(0), "EditMax", 3},
        {Form->PageControl().widget(stCommon), "SpinEditDefSpeedG00", 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Box);
        auto* box = c.Page->findChild<TNumberEdit*>(QString::fromLatin1(c.Box));
        ASSERT_NE(box, nullptr);
        // Selects the tab whose page holds the box, so the box is visible before the wheel reaches
        // it.
        for (int tab = 0; tab < SettingsTabCount; ++tab)
            if (Form->PageControl().widget(tab)->isAncestorOf(box))
                Form->PageControl().setCurrentIndex(tab);
        QApplication::processEvents();
        ASSERT_TRUE(box->isVisible());
        const QString text = box->Text();
        ASSERT_FALSE(text.isEmpty());
        const int scrolled = bar->value();
        WheelDown(*box, c.Notches);
        EXPECT_EQ(box->Text(), text);
        // Three notches over X "Speed" move the page three times the usual
        // step (or to its end), not 4 pixels each.
        if (c.Page == &Form->AxisFrame(0)) {
            const int step = 3 * QApplication::wheelScrollLines() * bar->singleStep();
            // Three notches scroll 3 × wheelScrollLines × singleStep pixels, capped where the bar
            // runs out. With three lines per notch and a step of 20, that is 180 pixels, unless
            // fewer remain before the maximum.
            EXPECT_EQ(bar->value() - scrolled, std::min(step, bar->maximum() - scrolled));
            EXPECT_GT(bar->value() - scrolled, 3 * 4);
        }
    }
    EXPECT_GE(bar->singleStep(), 20);

    ASSERT_TRUE(Form->ActionOKExecute());
    EXPECT_TRUE(SameBytes(AxisSettings, axesBefore));
    EXPECT_TRUE(SameBytes(GeneralSettings, generalBefore));

    // Clicked into (focused), the box takes the wheel.
    Form->ShowSettingsForm();
    Form->PageControl().setCurrentIndex(stAxes);
    auto* speed = Form->AxisFrame(0).findChild<TNumberEdit*>(QStringLiteral("EditVelocity"));
    // A widget reports focus only while its window is active, so the window is activated before
    // focus is given for a mouse click.
    Form->activateWindow();
    speed->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(speed->hasFocus());
    const double value = speed->Number(0);
    WheelDown(*speed, 2);
    // Two notches down lower the focused box by two of its steps, while the page stays where it
    // is.
    EXPECT_EQ(speed->Number(0), value - 2 * speed->Step());
}

// The texts of a page that are cut: a label, check box, radio or push
// button narrower than its text, a wrapped label lower than its lines, a
// group box narrower than its title. Rows of a scrolled page may lie below
// the visible part (the page scrolls down), never cut at the side.
QStringList CutTexts(QWidget& page)
{
    // Only labels, buttons and group boxes are judged; other widgets and hidden ones are skipped.
    // Widths and heights are compared, never positions, so rows scrolled below the view are not
    // reported. Labels showing a picture are left out.
    QStringList cut;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&page))
            continue;
        QString text;
        bool whole = true;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (text.isEmpty() || label->pixmap().isNull() == false)
                continue;
            whole = label->wordWrap() ? label->height() >= label->heightForWidth(label->width())
                                      : label->width() >= label->sizeHint().width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            if (text.isEmpty())
                continue;
            // A small button (">", "...") may be narrower than the style's
            // usual button, not than its text.
            whole = button->width() >=
                    std::min(button->sizeHint().width(), button->fontMetrics().horizontalAdvance(text) + 8) &&
                button->height() >= button->fontMetrics().height();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            text = group->title();
            whole = group->width() >= group->fontMetrics().horizontalAdvance(text);
        } else {
            continue;
        }
        if (!whole)
            cut << text;
    }
    return cut;
}

// At the size it opens with, every page of the dialog shows its texts whole
// (the dialog is at least its designed 921 x 470); the screenshots show it.
TEST_F(SettingsDialogTest, ScreenshotsOfEveryPageShowWholeTexts)
{
    // The dialog's minimum size keeps 921 × 470. Each page is made current before it is shot and
    // checked, because a hidden page may not have been laid out.
    Form->ShowSettingsForm();
    QApplication::processEvents();
    EXPECT_GE(Form->width(), 921);
    EXPECT_GE(Form->height(), 470);
    EXPECT_GE(Form->minimumWidth(), 921);
    EXPECT_GE(Form->minimumHeight(), 470);
    const char* names[SettingsTabCount] = {"settings_common",       "settings_device",       "settings_axes",
                                           "settings_input_ports",  "settings_output_ports", "settings_spindle",
                                           "settings_machine_size", "settings_tools"};
    for (int tab = 0; tab < SettingsTabCount; ++tab) {
        Form->PageControl().setCurrentIndex(tab);
        QApplication::processEvents();
        const QImage shot = SaveScreenshot(*Form, QString::fromLatin1(names[tab]));
        EXPECT_FALSE(shot.isNull());
        EXPECT_EQ(CutTexts(*Form->PageControl().widget(tab)), QStringList()) << names[tab];
    }
    // The tools page shows at least the first tool whole.
    Form->PageControl().setCurrentIndex(stTools);
    auto* tools = Form->findChild<QScrollArea*>(QStringLiteral("ScrollBoxTools"));
    ASSERT_NE(tools, nullptr);
    ASSERT_NE(tools->widget(), nullptr);
    auto* first = tools->widget()->findChild<QWidget*>(QStringLiteral("FrameTool0"));
    ASSERT_NE(first, nullptr);
    // The tools page's view must be at least as tall as the first tool's frame, so that tool is
    // not cut off at the bottom.
    EXPECT_GE(tools->viewport()->height(), first->height());
}

}  // namespace
