// The control frames: the coordinate editor, the jog speed steps and texts,
// the centre pictures, the spindle's label and clicks, the tool-zero height
// in mm and inches. Rules are checked as tables; the frames themselves on
// a connected simulated board through the main window.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "MainWindowTestSupport.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"
#include "ui/main/ControlFrames.h"
#include "ui/main/FrameWidgets.h"

namespace {

using mainwintest::TMainWindowTest;
using mainwintest::WaitWithEvents;

// Sends a key press and then its release straight to the target with sendEvent, so the widget has
// handled both before this returns and no event loop is needed.
void Type(QWidget& target, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &release);
}

// Digits go out as Qt::Key_0 plus their value. Every other character uses its unicode value as the
// key code. The event text always carries the character itself, which is what the editors' filters
// see.
void TypeText(QWidget& target, const QString& text)
{
    for (QChar c : text)
        Type(target, c.isDigit() ? Qt::Key_0 + c.digitValue() : c.unicode(), QString(c));
}

// ---- coordinate panel --------------------------------------------------------------------

TEST(CoordinateEditor, TypedTextToSteps)
{
    // Each row gives typed text, whether it is read as inches, the pulses per millimetre, whether
    // the text may be applied, and the steps expected then.
    struct TCase
    {
        const char* Text;
        bool Inch;
        double Pulses;
        bool Applied;
        int32_t Steps;
    };
    // Worked numbers: "2" inches is 50.8 mm, times 320 pulses gives 16256. 6710886 × 320 =
    // 2147483520 still fits an int32. 6710887 × 320 = 2147483840 exceeds 2147483647, so it is
    // refused, and so is its negative. "abc" is applied as 0.
    for (const TCase c :
         {TCase{"2", true, 320, true, 16256},  // 50.8 mm
          TCase{"12.5", false, 320, true, 4000}, TCase{"12,5", false, 320, true, 4000},  // comma as decimal point
          TCase{"-1.5", false, 1000, true, -1500}, TCase{"0.0001", false, 320, true, 0},  // truncated towards zero
          TCase{"abc", false, 320, true, 0}, TCase{"6710886", false, 320, true, 2147483520},
          TCase{"6710887", false, 320, false, 0},  // beyond the step counter
          TCase{"-6710887", false, 320, false, 0},
          TCase{"2147483647", false, 0, true, 2147483647},  // 0 pulses count as 1
          TCase{"2147483648", false, 0, false, 0}}) {
        // Steps are compared only for applied rows, so what a refused conversion leaves in the
        // output is not checked.
        int32_t steps = 0;
        EXPECT_EQ(EditorTextToSteps(QString::fromLatin1(c.Text), c.Inch, c.Pulses, steps), c.Applied) << c.Text;
        if (c.Applied) {
            EXPECT_EQ(steps, c.Steps) << c.Text;
        }
    }
}

// The negated text always comes back with six decimals and a point. A comma is read as the decimal
// point, and text that is not a number negates as zero, giving "-0.000000".
TEST(CoordinateEditor, MinusNegatesTheText)
{
    struct TCase
    {
        const char* Text;
        const char* Negated;
    };
    for (const TCase c : {TCase{"12.5", "-12.500000"}, TCase{"-12.500000", "12.500000"}, TCase{"12,5", "-12.500000"},
                          TCase{"x", "-0.000000"}})
        EXPECT_EQ(NegatedEditorText(QString::fromLatin1(c.Text)), QString::fromLatin1(c.Negated)) << c.Text;
}

// First without a board: the row shows "---", and GetPanelDisplayCoords reports false. It also
// zeroes the array it was given, which starts as all ones to prove this. A click on the label
// opens no editor. The unconnected window is destroyed before the connected one is built.
TEST_F(TMainWindowTest, CoordinatePanelShowsAndEditsTheConnectedPosition)
{
    CreateWindow();
    TFrameCoords& panel = Window->FrameCoords();
    Window->TimerPosTimer();
    EXPECT_EQ(panel.Row(axX).ValueText(), QStringLiteral("---"));
    std::array<double, AxisCount> shown{1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(GetMachineWindow().GetPanelDisplayCoords(shown));
    EXPECT_EQ(shown, (std::array<double, AxisCount>{}));
    panel.Row(axX).LabelCoordClick();
    EXPECT_FALSE(panel.Row(axX).EditorShown());
    Window.reset();

    ASSERT_TRUE(CreateConnectedWindow());
    TFrameCoords& connected = Window->FrameCoords();
    // X 25.4 mm, Y 1 mm; set again until it shows, since the connection's
    // restore of the saved position may still arrive after the first setting.
    TAxisValues values{};
    // 8128 and 320 steps read as 25.4 mm and 1 mm at this configuration's 320 pulses per mm. The
    // loop keeps setting them until a read-back matches.
    ASSERT_TRUE(WaitWithEvents([&] {
        if (GetCoordinates(values, csWork) && values[axX] == 8128 && values[axY] == 320)
            return true;
        SetCoordinates(8128, 320, 0, 0, 0, 0, csWork);
        return false;
    }));
    connected.Refresh();
    EXPECT_EQ(connected.Row(axX).ValueText(), QStringLiteral("25.400000"));
    EXPECT_EQ(connected.Row(axY).ValueText(), QStringLiteral("1.000000"));

    // Inches: one callback per real change.
    int callbacks = 0;
    // The callback must fire only on a real change, so the second SetUnits(true) adds nothing and
    // the count stays 1.
    connected.SetUnitsChanged([&] { ++callbacks; });
    connected.SetUnits(true);
    connected.SetUnits(true);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(WorkState.InchDisplay, 1);
    // 25.4 mm in inch display is exactly 1.000000.
    EXPECT_EQ(connected.Row(axX).ValueText(), QStringLiteral("1.000000"));
    ASSERT_TRUE(GetMachineWindow().GetPanelDisplayCoords(shown));
    EXPECT_DOUBLE_EQ(shown[axX], 1.0);

    // Typing 2 in inches applies 50.8 mm; "-" negates at once.
    TFrameCoord& row = connected.Row(axX);
    // The editor opens only on a connected window.
    row.LabelCoordClick();
    ASSERT_TRUE(row.EditorShown());
    QLineEdit& edit = *row.Editor().Edit();
    edit.clear();
    TypeText(edit, QStringLiteral("2"));
    // Minus flips the sign of the whole text at once rather than inserting a character, and it
    // reformats to six decimals, so a second press gives back "2.000000".
    Type(edit, Qt::Key_Minus, QStringLiteral("-"));
    EXPECT_EQ(edit.text(), QStringLiteral("-2.000000"));
    Type(edit, Qt::Key_Minus, QStringLiteral("-"));
    EXPECT_EQ(edit.text(), QStringLiteral("2.000000"));
    TypeText(edit, QStringLiteral("x"));  // swallowed
    EXPECT_EQ(edit.text(), QStringLiteral("2.000000"));
    // Return applies and closes the editor. The board is written asynchronously, hence the wait
    // for X to read 2 inches = 50.8 mm × 320 = 16256 steps.
    Type(edit, Qt::Key_Return);
    EXPECT_FALSE(row.EditorShown());
    ASSERT_TRUE(WaitWithEvents([&] { return GetCoordinates(values, csWork) && values[axX] == 16256; }));

    // The machine system; +1, -1 and zero of one axis.
    connected.SetUnits(false);
    // The panel's coordinate system is read back through the machine window's accessor as an int.
    connected.SetCoordSystem(csMachine);
    EXPECT_EQ(GetMachineWindow().GetPanelCoordSystem(), int(csMachine));
    // Up twice and down once leave Y changed. Its value is captured only afterwards, so the check
    // below shows only that zeroing Z leaves Y alone.
    connected.Row(axY).ActionUpExecute();
    connected.Row(axY).ActionUpExecute();
    connected.Row(axY).ActionDownExecute();
    ASSERT_TRUE(GetCoordinates(values, csMachine));
    const int32_t y = values[axY];
    connected.Row(axZ).ActionZeroExecute();
    ASSERT_TRUE(GetCoordinates(values, csMachine));
    EXPECT_EQ(values[axZ], 0);
    EXPECT_EQ(values[axY], y);

    // Zero all in the shown system, with its message.
    sim::TLogCapture log;
    // Zero all acts on the system being shown, here the machine system. Every axis reads 0, and
    // the last log line names that system.
    connected.ActionZeroAllExecute();
    ASSERT_TRUE(GetCoordinates(values, csMachine));
    EXPECT_EQ(values, TAxisValues{});
    const std::vector<sim::TLogLine> lines = log.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), (sim::TLogLine{"All machine coordinates are set to zero.", lkInformation, false}));
    connected.SetCoordSystem(csWork);
}

// With B and C disabled, four rows show. Enabling B while A becomes the spindle's PWM axis swaps
// one visible row for another, so the height is unchanged. Disabling Y then shrinks the panel by
// exactly one row height.
TEST_F(TMainWindowTest, AxisRowsFollowTheAxisSet)
{
    AxisSettings[axB].Enabled = 0;
    AxisSettings[axC].Enabled = 0;
    CreateWindow();
    TFrameCoords& panel = Window->FrameCoords();
    const int fourRows = panel.height();
    EXPECT_TRUE(panel.Row(axA).isVisibleTo(&panel));
    EXPECT_FALSE(panel.Row(axB).isVisibleTo(&panel));
    AxisSettings[axB].Enabled = 1;
    SpindleSettings.UseAxisPwm = 1;
    SpindleSettings.PwmAxis = axA;  // the spindle's pulse channel has no row
    panel.UpdateAxisSet();
    EXPECT_TRUE(panel.Row(axB).isVisibleTo(&panel));
    EXPECT_FALSE(panel.Row(axA).isVisibleTo(&panel));
    EXPECT_EQ(panel.height(), fourRows);
    AxisSettings[axY].Enabled = 0;
    panel.UpdateAxisSet();
    EXPECT_EQ(panel.height(), fourRows - TFrameCoord::RowHeight);
}

// ---- manual control frame ----------------------------------------------------------------

TEST(JogFrame, SpeedTexts)
{
    // Speeds are mm/min; inch texts divide by 25.4 and keep up to two decimals, dropping trailing
    // zeros. 500 → 19.69, 254 → 10, 1 → 0.04. Zero always reads "min".
    struct TCase
    {
        int Speed;
        bool Inch;
        const char* Text;
    };
    for (const TCase c : {TCase{500, false, "500"}, TCase{500, true, "19.69"}, TCase{0, false, "min"},
                          TCase{0, true, "min"}, TCase{254, true, "10"}, TCase{1, true, "0.04"}})
        EXPECT_EQ(JogSpeedText(c.Speed, c.Inch), QString::fromLatin1(c.Text)) << c.Speed;

    // Typed speed in inches is multiplied by 25.4: "20" → 508. The empty text falls back to 500,
    // which RestoreDefaultSettings makes the default rapid speed.
    RestoreDefaultSettings();  // default rapid speed 500 mm/min
    struct TTyped
    {
        const char* Text;
        bool Inch;
        int Speed;
    };
    for (const TTyped c : {TTyped{"20", true, 508}, TTyped{"20", false, 20}, TTyped{"19.69", true, 483},
                           TTyped{"19.69", false, 500}, TTyped{"", false, 500}})
        EXPECT_EQ(TypedJogSpeed(QString::fromLatin1(c.Text), c.Inch), c.Speed) << c.Text;
}

// Only the signs of X and Y choose the picture: the four diagonals take 15 to 18, the four pure
// directions 11 to 14, and the origin 10.
TEST(JogFrame, CentrePictures)
{
    struct TCase
    {
        double X;
        double Y;
        int Picture;
    };
    for (const TCase c : {TCase{1, 1, 18}, TCase{1, -1, 17}, TCase{-1, -1, 15}, TCase{-1, 1, 16}, TCase{1, 0, 12},
                          TCase{-1, 0, 11}, TCase{0, 1, 14}, TCase{0, -1, 13}, TCase{0, 0, 10}})
        EXPECT_EQ(CenterPicture(c.X, c.Y), c.Picture) << c.X << " " << c.Y;
    // A single axis maps positive to 26, negative to 25 and zero to 24.
    EXPECT_EQ(AxisCenterPicture(0.5), 26);
    EXPECT_EQ(AxisCenterPicture(-0.5), 25);
    EXPECT_EQ(AxisCenterPicture(0), 24);
}

// Stepping from 90 shows the step size depends on the range. Plus goes 90 → 100 → 200. Minus goes
// 200 → 100 → 90 → 80, so steps are 10 below 100 and 100 at or above it.
TEST_F(TMainWindowTest, JogFrameStepsTheSpeedAndHoldsToJog)
{
    CreateWindow();
    TFrameMnCntrl& frame = Window->FrameMnCntrl();
    SetJogSpeed(90);
    std::vector<int> speeds;
    for (int i = 0; i < 2; ++i) {
        frame.ButtonSpeedPlusClick();
        speeds.push_back(GetJogSpeed());
    }
    for (int i = 0; i < 3; ++i) {
        frame.ButtonSpeedMinusClick();
        speeds.push_back(GetJogSpeed());
    }
    EXPECT_EQ(speeds, (std::vector<int>{100, 200, 100, 90, 80}));
    EXPECT_EQ(frame.SpeedText(), QStringLiteral("80"));

    // Inch display changes only the shown text: the stored speed stays 500 mm/min, shown as 19.69.
    WorkState.InchDisplay = 1;
    SetJogSpeed(500);
    frame.Refresh();
    EXPECT_EQ(frame.SpeedText(), QStringLiteral("19.69"));
    EXPECT_EQ(frame.SpeedUnitText(), QStringLiteral("Manual speed inch/min"));
    WorkState.InchDisplay = 0;
    frame.Refresh();
    EXPECT_EQ(frame.SpeedUnitText(), QStringLiteral("Manual speed mm/min"));

    // The editor: digits pass, other keys are swallowed, Enter applies.
    frame.LabelSpeedClick();
    QLineEdit& edit = *frame.SpeedEditor().Edit();
    edit.clear();
    TypeText(edit, QStringLiteral("1a2."));
    EXPECT_EQ(edit.text(), QStringLiteral("12"));
    Type(edit, Qt::Key_Return);
    EXPECT_EQ(GetJogSpeed(), 12);

    // Holding a diagonal jogs X and Y; releasing it stops both.
    JogWithoutBoard();
    QToolButton* diagonal = frame.Button(QStringLiteral("ButtonXplusYminus"));
    ASSERT_NE(diagonal, nullptr);
    emit diagonal->pressed();
    EXPECT_EQ(mainwintest::HeldJogs(), (std::vector<std::pair<int, int>>{{axX, 1}, {axY, -1}}));
    emit diagonal->released();
    EXPECT_TRUE(mainwintest::HeldJogs().empty());

    // x10 shows its picture and sets jog mode 2.
    frame.findChild<TClickLabel*>(QStringLiteral("ImageOffX10"))->clicked();
    EXPECT_EQ(frame.ShownMultiplier(), 2);
    EXPECT_EQ(GetJogMode(), 2);
    EXPECT_TRUE(frame.findChild<QLabel*>(QStringLiteral("ImageOnX10"))->isVisibleTo(&frame));
    EXPECT_FALSE(frame.findChild<QLabel*>(QStringLiteral("ImageOnX1"))->isVisibleTo(&frame));
    SetJogMode(JogModeFull);

    // The ABC pad.
    EXPECT_FALSE(frame.ABCShown());
    frame.findChild<TClickLabel*>(QStringLiteral("ImageABC"))->clicked();
    EXPECT_TRUE(frame.ABCShown());
    frame.findChild<TClickLabel*>(QStringLiteral("ImageXYZ"))->clicked();
    EXPECT_FALSE(frame.ABCShown());
}

// ---- spindle frame ------------------------------------------------------------------------

TEST(SpindleFrame, LabelClickAndTypedValues)
{
    // The first argument is on a 0..50000 scale and is shown as rpm of the given maximum. 25000 of
    // 24000 → 12000, 50000 → 24000, and 1 → 0.48 shows as 0.
    EXPECT_EQ(SpindleRpmText(25000, 24000), 12000);
    EXPECT_EQ(SpindleRpmText(1, 24000), 0);  // 0.48
    EXPECT_EQ(SpindleRpmText(3, 50000), 3);
    EXPECT_EQ(SpindleRpmText(50000, 24000), 24000);

    struct TClick
    {
        int Y;
        int Height;
        int Value;
    };
    // The value falls from 50000 at the top of the bar to near 0 at the bottom. Row 79 of 80 gives
    // 50000 × 1 / 80 = 625. A bar of height 0 always gives 0.
    for (const TClick c : {TClick{0, 80, 50000}, TClick{40, 80, 25000}, TClick{79, 80, 625}, TClick{5, 0, 0}})
        EXPECT_EQ(SpindleValueAtBar(c.Y, c.Height), c.Value) << c.Y << "/" << c.Height;

    struct TTyped
    {
        const char* Text;
        int Current;
        int Maximum;
        int Value;
    };
    // Typed rpm converts back to the 0..50000 scale and is clamped. 30000 above the 24000 maximum
    // gives 50000, 12000 gives 25000, and negative gives 0. Empty text keeps the current value,
    // and a zero maximum always yields 0.
    for (const TTyped c :
         {TTyped{"30000", 0, 24000, 50000}, TTyped{"0", 30000, 24000, 0}, TTyped{"12000", 0, 24000, 25000},
          TTyped{"", 25000, 24000, 25000}, TTyped{"-5", 25000, 24000, 0}, TTyped{"100", 0, 0, 0}})
        EXPECT_EQ(TypedSpindleValue(QString::fromLatin1(c.Text), c.Current, c.Maximum), c.Value) << c.Text;
}

// The clockwise spindle output is assigned to a pin so that switching the spindle on below has an
// output to drive. It is unassigned again at the end.
TEST_F(TMainWindowTest, SpindleFrameOnTheBoard)
{
    SpindleSettings.MaxSpeed = 24000;
    SpindleSettings.Direction = 1;
    OutputPortDefs[ofSpindleCW].Assigned = 1;
    OutputPortDefs[ofSpindleCW].Pin = 3;
    ASSERT_TRUE(CreateConnectedWindow());
    TFrameSpindle& frame = Window->FrameSpindle();
    // The bar holds the raw 0..50000 value while the label shows rpm: 25000 shows as 12000.
    SetSpindleValue(25000);
    frame.Refresh();
    EXPECT_EQ(frame.SpeedText(), QStringLiteral("12000"));
    EXPECT_EQ(frame.Bar().value(), 25000);
    EXPECT_EQ(ShownPicture(*frame.Button(QStringLiteral("ButtonSpindleOn"))), 8);

    // Plus and minus are clamped to the range: from 48000 plus stops at 50000, and from 3000 minus
    // stops at 0.
    SetSpindleValue(48000);
    frame.Button(QStringLiteral("ButtonPlus"))->click();
    EXPECT_EQ(GetSpindleValue(), 50000);
    SetSpindleValue(3000);
    frame.Button(QStringLiteral("ButtonMinus"))->click();
    EXPECT_EQ(GetSpindleValue(), 0);

    // A press at the top sets full scale. Halfway must land within one pixel's worth of value,
    // 50000 / bar height, of 25000.
    frame.ProgressBarNowMouseDown(0);
    EXPECT_EQ(GetSpindleValue(), 50000);
    frame.ProgressBarNowMouseDown(frame.Bar().height() / 2);
    EXPECT_NEAR(GetSpindleValue(), 25000, 50000 / frame.Bar().height() + 1);

    // The editor opens with its whole text selected, so typing replaces it.
    frame.LabelSpeedClick();
    QLineEdit& edit = *frame.SpeedEditor().Edit();
    EXPECT_EQ(edit.selectedText(), edit.text());
    edit.clear();
    TypeText(edit, QStringLiteral("30000"));
    Type(edit, Qt::Key_Return);
    EXPECT_EQ(GetSpindleValue(), 50000);

    // Running clockwise: On disabled with picture 10, Off shows 1.
    SwitchSpindle(true);
    frame.Refresh();
    QToolButton* on = frame.Button(QStringLiteral("ButtonSpindleOn"));
    EXPECT_FALSE(on->isEnabled());
    EXPECT_EQ(ShownPicture(*on), 10);
    EXPECT_EQ(ShownPicture(*frame.Button(QStringLiteral("ButtonSpindleOff"))), 1);
    SwitchSpindle(false);
    frame.Refresh();
    EXPECT_TRUE(on->isEnabled());
    EXPECT_EQ(ShownPicture(*frame.Button(QStringLiteral("ButtonSpindleOff"))), 5);
    OutputPortDefs[ofSpindleCW].Assigned = 0;
}

// ---- tool-zero frame -----------------------------------------------------------------------

TEST_F(TMainWindowTest, ToolZeroHeightInMillimetresAndInches)
{
    // The probe height is kept in millimetres. Inch display shows it to four decimals: 1.5 / 25.4
    // = 0.05905 → "0.0591". The stored 1.5 is untouched by the round trip.
    CreateWindow();
    TFrameToolZero& frame = Window->FrameToolZero();
    EXPECT_EQ(frame.HeightText(), QStringLiteral("1.5"));
    EXPECT_EQ(frame.UnitText(), QStringLiteral("Height probe (mm):"));

    // Shown to the box's digits; the height itself stays exact both ways.
    Window->FrameCoords().SetUnits(true);
    EXPECT_EQ(frame.HeightText(), QStringLiteral("0.0591"));
    EXPECT_EQ(frame.UnitText(), QStringLiteral("Height probe (inch):"));
    EXPECT_DOUBLE_EQ(WorkState.ToolSensorHeight.Value(), 1.5);
    Window->FrameCoords().SetUnits(false);
    EXPECT_EQ(frame.HeightText(), QStringLiteral("1.5"));
    EXPECT_EQ(frame.UnitText(), QStringLiteral("Height probe (mm):"));
    // Switching back always restores the exact millimetre text, not a value rounded through
    // inches. 0.001 mm is 0.0000394 inches, shown as "0".
    for (const auto& [mm, inches] :
         {std::pair{"4.6", "0.1811"}, std::pair{"25.4", "1"}, std::pair{"0.001", "0"}, std::pair{"-3.175", "-0.125"}}) {
        frame.SetHeightText(QString::fromLatin1(mm));
        Window->FrameCoords().SetUnits(true);
        EXPECT_EQ(frame.HeightText(), QString::fromLatin1(inches)) << mm;
        Window->FrameCoords().SetUnits(false);
        EXPECT_EQ(frame.HeightText(), QString::fromLatin1(mm)) << mm;
    }
    frame.SetHeightText(QStringLiteral("1.5"));

    // The arrow steps 0.01 in inch display and 0.1 in millimetres. Text that is not a number
    // counts as 0, so "x" stepped up gives "0.1", and inch "0" stepped down gives "-0.01".
    struct TArrow
    {
        bool Inch;
        const char* From;
        int Direction;
        const char* To;
    };
    for (const TArrow c : {TArrow{true, "0.05", 1, "0.06"}, TArrow{false, "1.5", -1, "1.4"},
                           TArrow{false, "x", 1, "0.1"}, TArrow{true, "0", -1, "-0.01"}}) {
        WorkState.InchDisplay = c.Inch ? 1 : 0;
        frame.SetHeightText(QString::fromLatin1(c.From));
        frame.UpDownToolHeightChanging(c.Direction);
        EXPECT_EQ(frame.HeightText(), QString::fromLatin1(c.To)) << c.From;
    }
    // Inch text is stored converted: 0.05 × 25.4 = 1.27 mm.
    WorkState.InchDisplay = 1;
    frame.SetHeightText(QStringLiteral("0.05"));
    EXPECT_DOUBLE_EQ(WorkState.ToolSensorHeight.Value(), 1.27);
    WorkState.InchDisplay = 0;

    // Keys: "," becomes ".", "-" goes in front once, letters are swallowed.
    QLineEdit& edit = frame.HeightEdit();
    edit.setText(QStringLiteral("2"));
    edit.setCursorPosition(1);
    Type(edit, Qt::Key_Comma, QStringLiteral(","));
    TypeText(edit, QStringLiteral("5a"));
    EXPECT_EQ(edit.text(), QStringLiteral("2.5"));
    Type(edit, Qt::Key_Minus, QStringLiteral("-"));
    Type(edit, Qt::Key_Minus, QStringLiteral("-"));
    EXPECT_EQ(edit.text(), QStringLiteral("-2.5"));

    // Not a number: stores 0 and starts with 0 (a measurement that, with
    // no board, says so).
    frame.SetHeightText(QStringLiteral("abc"));
    EXPECT_EQ(WorkState.ToolSensorHeight.Value(), 0.0);
    sim::TLogCapture log;
    frame.ButtonToolZeroClick();
    ASSERT_TRUE(WaitForToolZeroEnded(mainwintest::WaitMs));
    EXPECT_EQ(log.Take(),
              (std::vector<sim::TLogLine>{{"The device is not connected. Running is impossible!", lkError, true}}));
}

// Find is enabled and Stop disabled while idle, and the reverse during a search.
TEST_F(TMainWindowTest, ToolZeroButtonsFollowTheMeasurementAndTheRun)
{
    CreateWindow();
    TFrameToolZero& frame = Window->FrameToolZero();
    frame.RefreshButtons();
    EXPECT_TRUE(frame.FindButton().isEnabled());
    EXPECT_FALSE(frame.StopButton().isEnabled());
    // A search on a probe that never closes: no board moves Z, so it runs
    // until Stop ends it.
    JogWithoutBoard();
    InputPortDefs[ifProbe].Assigned = 1;
    InputPortDefs[ifProbe].Pin = 10;
    sim::TLogCapture log;
    frame.FindButton().click();
    ASSERT_TRUE(WaitWithEvents([] { return IsToolZeroSearching(); }));
    frame.RefreshButtons();
    EXPECT_FALSE(frame.FindButton().isEnabled());
    // While searching, Find shows picture 4.
    EXPECT_EQ(ShownPicture(frame.FindButton()), 4);
    EXPECT_TRUE(frame.StopButton().isEnabled());
    frame.StopButton().click();
    ASSERT_TRUE(WaitForToolZeroEnded(mainwintest::WaitMs));
    EXPECT_FALSE(IsToolZeroRunning());
    const std::vector<sim::TLogLine> lines = log.Take();
    ASSERT_FALSE(lines.empty());
    // Stopping logs as an error, and the buttons return to their idle state.
    EXPECT_EQ(lines.back(), (sim::TLogLine{"Tool zero search stopped", lkError, true}));
    frame.RefreshButtons();
    EXPECT_TRUE(frame.FindButton().isEnabled());
    EXPECT_FALSE(frame.StopButton().isEnabled());
}

}  // namespace

namespace {

// Without a board no coordinate action reports success: each says the
// device is not connected, and nothing is set.
TEST_F(TMainWindowTest, CoordinateActionsWithoutABoardSaySo)
{
    // Each action runs with its own log capture, so every one must log exactly this one error line
    // and nothing else.
    CreateWindow();
    TFrameCoords& panel = Window->FrameCoords();
    const std::string notConnected = "The device is not connected. The coordinates are not changed.";
    const struct
    {
        const char* Name;
        std::function<void()> Act;
    } actions[] = {
        {"Zero all", [&] { panel.ActionZeroAllExecute(); }},
        {"zero X", [&] { panel.Row(axX).ActionZeroExecute(); }},
        {"increase Y", [&] { panel.Row(axY).ActionUpExecute(); }},
        {"decrease Z", [&] { panel.Row(axZ).ActionDownExecute(); }},
    };
    for (const auto& action : actions) {
        sim::TLogCapture log;
        action.Act();
        const std::vector<sim::TLogLine> lines = log.Take();
        EXPECT_EQ(lines, (std::vector<sim::TLogLine>{{notConnected, lkError, false}})) << action.Name;
    }
}

}  // namespace
