// The number box: arrows with their bounds, the key filter and whole-number
// boxes; the windows' number texts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <cmath>
#include <limits>

#include "QtTestApp.h"
#include "ui/settings/NumberEdit.h"
#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"

namespace {

// Infinite bounds stand for a side with no limit in the cases below.
constexpr double Inf = std::numeric_limits<double>::infinity();

// Each case traces the three kinds of bounds. With bnFallback a result outside the range is
// replaced, not clamped: 9999999.5 plus 1 gives 10000000.5, which is above 10000000, so the box
// shows 1. 9999999 plus 1 lands exactly on the bound and stays.
TEST(NumberEdit, ArrowsRewriteTheTextWithinTheirBounds)
{
    QtTestApp();
    struct TCase
    {
        TNumberBounds Bounds;
        double Min, Max, Step;
        const char* Text;
        int Steps;
        const char* Shown;
    };
    // With bnNone, 0.2 plus 0.1 must show 0.3, so the box does not show the raw binary sum. With
    // bnClamp, 0.5 minus 1 gives -0.5 and shows 0, and 6 plus 1 stays at the upper bound 6.
    const TCase cases[] = {
        // pulses, velocity, acceleration: (0, 10000000] else 1
        {bnFallback, 0, 10000000, 1, "1", -1, "1"},
        {bnFallback, 0, 10000000, 1, "9999999.5", 1, "1"},
        {bnFallback, 0, 10000000, 1, "9999999", 1, "10000000"},
        {bnFallback, 0, 10000000, 1, "", 1, "1"},
        // backlash: no bounds
        {bnNone, -Inf, Inf, 0.1, "0", -1, "-0.1"},
        {bnNone, -Inf, Inf, 0.1, "0.2", 1, "0.3"},
        // safe distance and homing speeds: not below 0
        {bnClamp, 0, Inf, 1, "0.5", -1, "0"},
        {bnClamp, 0, Inf, 1, "abc", 1, "1"},
        // home order: 1..6
        {bnClamp, 1, 6, 1, "6", 1, "6"},
        {bnClamp, 1, 6, 1, "1", -1, "1"},
    };
    for (const TCase& c : cases) {
        // A fresh box for each case, so no value or step carries over from the case before.
        TNumberEdit box;
        box.SetBounds(c.Bounds, c.Min, c.Max, 1);
        box.SetStep(c.Step);
        box.SetText(QString::fromLatin1(c.Text));
        box.stepBy(c.Steps);
        EXPECT_EQ(box.Text().toStdString(), c.Shown) << c.Text << " " << c.Steps;
    }
}

// The filter turns one typed character into the character passed on, or a null character when
// dropped. A comma becomes a point, a minus passes only when the keys allow it, and whole-number
// boxes drop both separators.
TEST(NumberEdit, KeyFilter)
{
    struct TCase
    {
        char Typed;
        bool Minus, Whole;
        char Passed;  // 0: dropped
    };
    const TCase cases[] = {
        {'7', false, false, '7'}, {'.', false, false, '.'}, {',', false, false, '.'}, {'-', false, false, 0},
        {'-', true, false, '-'},  {'e', true, false, 0},    {' ', false, false, 0},   {'.', false, true, 0},
        {',', false, true, 0},    {'5', false, true, '5'},
    };
    for (const TCase& c : cases) {
        // The first field is true for boxes that take fractions, hence !c.Whole; the second allows
        // the minus.
        const QChar passed = FilterNumberKey(QLatin1Char(c.Typed), TNumberKeys{!c.Whole, c.Minus});
        EXPECT_EQ(passed.isNull() ? 0 : passed.toLatin1(), c.Passed) << c.Typed;
    }
}

// The events carry key code 0 and only a text, so the filter goes by the text. The comma turns
// into a point, and the minus and the x are dropped, leaving 1.5.
TEST(NumberEdit, TypedKeysGoThroughTheFilter)
{
    QtTestApp();
    TNumberEdit box;
    for (const char* key : {"1", ",", "5", "-", "x"}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
        QApplication::sendEvent(&box, &press);
    }
    EXPECT_EQ(box.Text(), "1.5");
}

// The filter of the plain line edits (tool frames, tool zero, converters):
// what the operator ends up with in the box.
TEST(NumberEdit, LineEditFilterLeavesShortcutsAndCaretKeysToTheBox)
{
    QtTestApp();
    QLineEdit edit;
    InstallNumberKeyFilter(&edit);
    const auto press = [&edit](int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&edit, &event);
    };
    edit.setText(QStringLiteral("12"));
    edit.setCursorPosition(2);
    press(Qt::Key_Comma, QStringLiteral(","));
    press(Qt::Key_5, QStringLiteral("5"));
    press(Qt::Key_unknown, QString(QChar(0x0663)));  // an Arabic-Indic three: no digit of ours
    press(Qt::Key_E, QStringLiteral("e"));
    press(Qt::Key_Space, QStringLiteral(" "));
    // Of the five keys, only the comma (passed on as a point) and the 5 reach the text.
    EXPECT_EQ(edit.text(), QStringLiteral("12.5"));
    // The caret moves to the start; the minus still goes in front, once.
    press(Qt::Key_Home, QString());
    press(Qt::Key_Minus, QStringLiteral("-"));
    press(Qt::Key_Minus, QStringLiteral("-"));
    EXPECT_EQ(edit.text(), QStringLiteral("-12.5"));
    // Select all (a shortcut) and Backspace are the box's own.
    press(Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier);
    EXPECT_EQ(edit.selectedText(), QStringLiteral("-12.5"));
    press(Qt::Key_Backspace, QStringLiteral("\b"));
    // Backspace over the selection empties the box, and a digit typed afterwards goes in as usual.
    EXPECT_EQ(edit.text(), QString());
    press(Qt::Key_7, QStringLiteral("7"));
    EXPECT_EQ(edit.text(), QStringLiteral("7"));
}

// SetWhole(1, 20000) makes a whole-number box with these bounds. SetValue and SetText are both
// clamped: 30000 shows 20000 and 0 shows 1. Stepping twice from 19999 stops at 20000 instead of
// reaching 20001.
TEST(NumberEdit, WholeNumberBoxesShowValuesClamped)
{
    QtTestApp();
    TNumberEdit box;
    box.SetWhole(1, 20000);
    box.SetValue(30000);
    EXPECT_EQ(box.Text(), "20000");
    box.SetValue(0);
    EXPECT_EQ(box.Text(), "1");
    box.SetText(QStringLiteral("25000"));
    EXPECT_EQ(box.Value(), 20000);
    box.SetText(QStringLiteral("nonsense"));
    EXPECT_EQ(box.Value(), 1);  // the last value set
    box.SetValue(19999);
    box.stepBy(1);
    box.stepBy(1);
    EXPECT_EQ(box.Text(), "20000");
}

// TextNumber and TextWholeNumber return their second argument when the text does not read. A
// comma, "inf" or an empty text gives that fallback, and surrounding spaces are ignored. 1e-7 is
// written out in full with no exponent.
TEST(NumTextQt, ReadsAndWritesWithAPoint)
{
    EXPECT_EQ(FloatText(0.1).toStdString(), "0.1");
    EXPECT_EQ(FloatText(-3).toStdString(), "-3");
    EXPECT_EQ(FixedText(-0.25, 3).toStdString(), "-0.250");
    EXPECT_EQ(GCodeNumberText(1e-7).toStdString(), "0.0000001");
    EXPECT_EQ(TextNumber(QStringLiteral(" 2.5 "), 9), 2.5);
    EXPECT_EQ(TextNumber(QStringLiteral("2,5"), 9), 9);
    EXPECT_EQ(TextNumber(QStringLiteral("inf"), 9), 9);
    EXPECT_EQ(TextNumber(QString(), 1), 1);
    EXPECT_EQ(TextWholeNumber(QStringLiteral("12"), 0), 12);
    EXPECT_EQ(TextWholeNumber(QStringLiteral("1.5"), 7), 7);
    EXPECT_EQ(TextWholeNumber(QStringLiteral(" -8 "), 7), -8);
}

// The main window's editors take a comma as well as a point.
TEST(NumTextQt, MainWindowEditorsTakeACommaForThePoint)
{
    double value = -1;
    EXPECT_TRUE(ParseNumberText(QStringLiteral("2,5"), value));
    EXPECT_EQ(value, 2.5);
    EXPECT_TRUE(ParseNumberText(QStringLiteral(" -0.125 "), value));
    EXPECT_EQ(value, -0.125);
    value = 4;
    // Text with three comma-separated parts and a number with a unit suffix are both refused.
    // Either way the value keeps the 4 it held.
    EXPECT_FALSE(ParseNumberText(QStringLiteral("1,2,3"), value));
    EXPECT_FALSE(ParseNumberText(QStringLiteral("12mm"), value));
    EXPECT_EQ(value, 4);
    EXPECT_EQ(NumberOrZero(QStringLiteral("1,75")), 1.75);
    EXPECT_EQ(NumberOrZero(QStringLiteral("abc")), 0.0);
    long long whole = 3;
    // ParseWholeNumber accepts a leading plus and refuses a comma, keeping the 250 from before.
    EXPECT_TRUE(ParseWholeNumber(QStringLiteral("+250"), whole));
    EXPECT_EQ(whole, 250);
    EXPECT_FALSE(ParseWholeNumber(QStringLiteral("2,5"), whole));
    EXPECT_EQ(whole, 250);
}

}  // namespace
