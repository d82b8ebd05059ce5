// The tool frames offscreen: order arrows and their wrap, the key filter of
// the number edits, unparsable texts keeping the old value, the use boxes.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "QtTestApp.h"
#include "ui/settings/ToolFrames.h"

namespace {

// Builds a key press with no modifiers and delivers it through sendEvent, which is synchronous, so
// the edit's text can be checked right after the call; only the press is sent, never a release.
void Press(QLineEdit& edit, Qt::Key key, const QString& text)
{
    // Key and text are passed separately so each case can pair them as a keyboard would: the text
    // is what a plain QLineEdit would insert, while a filter may look at the key.
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&edit, &event);
}

// One click of an arrow on axis 2 of the park order: the index loaded first, the direction, and
// the label text expected afterwards.
struct TOrderStep
{
    int Start;
    bool Up;
    const char* Shown;
};

class OrderStepTest : public ::testing::TestWithParam<TOrderStep>
{
protected:
    // Members initialise before the test body runs, so the application object exists before any
    // frame widget is built.
    QApplication& FApp = QtTestApp();
};

// Traced cases: start 6 and Up wraps past the top to "-"; start 0 ("-") and Down wraps to "6";
// start 1 and Down lands on "-". The label therefore cycles through "-" and 1 to 6.
TEST_P(OrderStepTest, ArrowWrapsZeroToSix)
{
    const TOrderStep step = GetParam();
    TFrameToolCoordOrder frame;
    TAxisPosition position;
    // Writing Order[1] and loading with index 1 makes the frame edit the park order, as the title
    // check in the next test shows.
    position.Axis[2].Order[1] = static_cast<uint8_t>(step.Start);
    frame.Load(position, 1);
    (step.Up ? frame.UpButton(2) : frame.DownButton(2))->click();
    EXPECT_EQ(frame.AxisLabel(2)->text(), QString::fromLatin1(step.Shown));
    // Axis 0 is never written here, so its label shows the park order a fresh TAxisPosition holds,
    // which the test expects to read "1".
    EXPECT_EQ(frame.AxisLabel(0)->text(), QStringLiteral("1"));  // other axes untouched
}

// The five cases cover both wraps, an ordinary step in each direction, and a step down from 1 onto
// "-".
INSTANTIATE_TEST_SUITE_P(Orders, OrderStepTest,
                         ::testing::Values(TOrderStep{6, true, "-"}, TOrderStep{0, false, "6"},
                                           TOrderStep{0, true, "1"}, TOrderStep{3, true, "4"},
                                           TOrderStep{1, false, "-"}));

// Load with index 0 edits Order[0] under "Change Order", and index 1 edits Order[1] under "Park
// Order"; Save is expected to write back only the loaded index.
TEST(ToolFrames, OrderFrameLoadsAndSavesItsIndex)
{
    QtTestApp();
    TFrameToolCoordOrder frame;
    TAxisPosition position;
    position.Axis[0].Order[0] = 0;
    position.Axis[1].Order[0] = 5;
    position.Axis[0].Order[1] = 3;
    frame.Load(position, 0);
    EXPECT_EQ(frame.title(), QStringLiteral("Change Order"));
    EXPECT_EQ(frame.AxisLabel(0)->text(), QStringLiteral("-"));
    EXPECT_EQ(frame.AxisLabel(1)->text(), QStringLiteral("5"));
    // Makes the same step as the up arrow: axis 1 goes from 5 to 6.
    frame.StepAxis(1, true);
    TAxisPosition saved;
    // saved starts default-constructed, so its Order[1] entries show what Save leaves untouched.
    frame.Save(saved);
    EXPECT_EQ(saved.Axis[0].Order[0], 0);  // "-" stores 0
    EXPECT_EQ(saved.Axis[1].Order[0], 6);
    EXPECT_EQ(saved.Axis[0].Order[1], 1);  // the park order is not this frame's
    // position itself was never changed by the step, so reloading reads Order[1] afresh from it.
    frame.Load(position, 1);
    EXPECT_EQ(frame.title(), QStringLiteral("Park Order"));
    EXPECT_EQ(frame.AxisLabel(0)->text(), QStringLiteral("3"));
}

// Text before the press, the key and its text, and the text expected after the press.
struct TKeyCase
{
    const char* Before;
    Qt::Key Key;
    const char* Text;
    const char* After;
};

class NumberKeyTest : public ::testing::TestWithParam<TKeyCase>
{
protected:
    QApplication& FApp = QtTestApp();
};

TEST_P(NumberKeyTest, FiltersKeys)
{
    const TKeyCase c = GetParam();
    TFrameTool frame;
    QLineEdit& edit = *frame.HeightEdit();
    edit.setText(QString::fromLatin1(c.Before));
    // The cursor goes to the end so accepted digits append; the minus cases still expect the sign
    // at the front, and a second minus leaves the text as it was.
    edit.setCursorPosition(edit.text().size());
    Press(edit, c.Key, QString::fromLatin1(c.Text));
    EXPECT_EQ(edit.text(), QString::fromLatin1(c.After));
}

// Traced: a minus prefixes once, a comma becomes a period, a letter and a plus are dropped, and a
// digit or period is appended.
INSTANTIATE_TEST_SUITE_P(Keys, NumberKeyTest,
                         ::testing::Values(TKeyCase{"12.5", Qt::Key_Minus, "-", "-12.5"},
                                           TKeyCase{"-12.5", Qt::Key_Minus, "-", "-12.5"},
                                           TKeyCase{"12", Qt::Key_Comma, ",", "12."},
                                           TKeyCase{"12", Qt::Key_A, "a", "12"}, TKeyCase{"12", Qt::Key_3, "3", "123"},
                                           TKeyCase{"12", Qt::Key_Period, ".", "12."},
                                           TKeyCase{"12", Qt::Key_Plus, "+", "12"}));

TEST(ToolFrames, CoordinateEditAlsoFilters)
{
    QtTestApp();
    TFrameToolCoord frame;
    // The coordinate edits are expected to share the height edit's filter: "7" becomes "-7" and
    // the "x" is dropped.
    QLineEdit& edit = *frame.Edit(4);
    edit.setText(QStringLiteral("7"));
    Press(edit, Qt::Key_Minus, QStringLiteral("-"));
    Press(edit, Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(edit.text(), QStringLiteral("-7"));
}

TEST(ToolFrames, LettersKeepTheOldValueAndTheArrowStartsFromZero)
{
    QtTestApp();
    TFrameTool frame;
    TToolRecord tool;
    tool.Height = 42.25;
    tool.Width = 6.0;
    tool.RackPosition.Axis[1].Position = -12.5;
    tool.RackPosition.Axis[1].Use = 1;
    // The 3 is the tool number used for the caption, not a field of the record.
    frame.Load(tool, 3);
    EXPECT_EQ(frame.HeightEdit()->text(), QStringLiteral("42.25"));
    EXPECT_EQ(frame.Coords()->Edit(1)->text(), QStringLiteral("-12.5"));

    frame.HeightEdit()->setText(QStringLiteral("abc"));
    frame.Coords()->Edit(1)->setText(QStringLiteral("x"));
    frame.WidthEdit()->setText(QStringLiteral("3.175"));
    // saved starts as a copy of tool, so any field Save cannot parse visibly keeps its old value.
    TToolRecord saved = tool;
    frame.Save(saved);
    EXPECT_DOUBLE_EQ(saved.Height, 42.25);
    EXPECT_DOUBLE_EQ(saved.RackPosition.Axis[1].Position, -12.5);
    EXPECT_DOUBLE_EQ(saved.Width, 3.175);

    // The unparsable "abc" counts as 0 for the arrow, so Up gives 0 + 1 = "1"; likewise Down on
    // "x" gives "-1", while Down on 3.175 gives 2.175.
    frame.HeightUp()->click();
    EXPECT_EQ(frame.HeightEdit()->text(), QStringLiteral("1"));
    frame.WidthDown()->click();
    EXPECT_EQ(frame.WidthEdit()->text(), QStringLiteral("2.175"));
    frame.Coords()->DownButton(1)->click();
    EXPECT_EQ(frame.Coords()->Edit(1)->text(), QStringLiteral("-1"));
}

TEST(ToolFrames, ToolCaptionAndLabelCarryTheNumber)
{
    QtTestApp();
    TFrameTool frame;
    frame.Load(TToolRecord{}, 7);
    // The caption and the label come from the number passed to Load, since the record itself is
    // default-constructed.
    EXPECT_EQ(frame.title(), QStringLiteral("Tool T7"));
    EXPECT_EQ(frame.ToolLabel()->text(), QStringLiteral("T7"));
}

TEST(ToolFrames, UseBoxEnablesOnlyItsAxis)
{
    QtTestApp();
    TFrameToolCoord frame;
    TAxisPosition position;
    for (auto& axis : position.Axis)
        axis.Use = 1;
    frame.Load(position);
    // Load set Use to 1 for every axis, so this click unticks the box.
    frame.UseBox(1)->click();  // untick "Use Y position"
    EXPECT_EQ(frame.UseBox(1)->text(), QStringLiteral("Use Y position"));
    EXPECT_FALSE(frame.Edit(1)->isEnabled());
    EXPECT_FALSE(frame.Arrows(1)->isEnabled());
    EXPECT_FALSE(frame.Picture(1)->isEnabled());
    // Only axis 1 is disabled; every other axis keeps its edit and arrows enabled.
    for (int axis : {0, 2, 3, 4, 5}) {
        EXPECT_TRUE(frame.Edit(axis)->isEnabled()) << axis;
        EXPECT_TRUE(frame.Arrows(axis)->isEnabled()) << axis;
    }
    TAxisPosition saved;
    frame.Save(saved);
    // Save writes the unticked box back as Use 0 for that axis only.
    EXPECT_EQ(saved.Axis[1].Use, 0);
    EXPECT_EQ(saved.Axis[0].Use, 1);
}

TEST(ToolFrames, PanelsSwitchAndLoadReturnsToCoordinates)
{
    QtTestApp();
    TFrameToolCoord frame;
    // isVisible stays false while the top-level widget is hidden, so the frame must be shown
    // before the panels can be checked.
    frame.show();
    EXPECT_TRUE(frame.CoordPanel()->isVisible());
    // The button for the panel already on view is disabled; switching to the order panel enables
    // it again.
    EXPECT_FALSE(frame.ShowCoordButton()->isEnabled());
    frame.ShowOrderButton()->click();
    EXPECT_FALSE(frame.CoordPanel()->isVisible());
    EXPECT_TRUE(frame.OrderPanel()->isVisible());
    EXPECT_TRUE(frame.ShowCoordButton()->isEnabled());
    // Load is expected to bring back the coordinate panel whichever panel was showing.
    frame.Load(TAxisPosition{});
    EXPECT_TRUE(frame.CoordPanel()->isVisible());
    EXPECT_FALSE(frame.OrderPanel()->isVisible());
}

}  // namespace
