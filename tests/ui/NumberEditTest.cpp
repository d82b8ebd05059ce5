// The number box: arrows with their bounds, the key filter, whole-number
// boxes, and the six-decimal rounding.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <cmath>
#include <limits>

#include "QtTestApp.h"
#include "ui/settings/NumberEdit.h"
#include "ui/settings/NumberText.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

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
        TNumberEdit box;
        box.SetBounds(c.Bounds, c.Min, c.Max, 1);
        box.SetStep(c.Step);
        box.SetText(QString::fromLatin1(c.Text));
        box.stepBy(c.Steps);
        EXPECT_EQ(box.Text().toStdString(), c.Shown) << c.Text << " " << c.Steps;
    }
}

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
        const QChar passed = FilterNumberKey(QLatin1Char(c.Typed), c.Minus, c.Whole);
        EXPECT_EQ(passed.isNull() ? 0 : passed.toLatin1(), c.Passed) << c.Typed;
    }
}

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

TEST(NumberText, RoundsToSixDecimalsOnTheDecimalForm)
{
    struct TCase
    {
        double Value;
        double Rounded;
    };
    const TCase cases[] = {
        {1.001, 1.001},        {-0.0000005, -0.000001},    {0.0000005, 0.000001},
        {0.1234567, 0.123457}, {0.9999995, 1.0},           {123456.7890125, 123456.789013},
        {1e-7, 0.0},           {-250.123456, -250.123456}, {0.0, 0.0},
        {1e20, 1e20},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(RoundToSixDecimals(c.Value), c.Rounded) << c.Value;
        EXPECT_EQ(RoundToSixDecimals(RoundToSixDecimals(c.Value)), c.Rounded) << c.Value;
    }
    EXPECT_TRUE(std::isinf(RoundToSixDecimals(Inf)));
}

TEST(NumberText, ReadsAndWritesWithAPoint)
{
    EXPECT_EQ(NumberText(0.1).toStdString(), "0.1");
    EXPECT_EQ(NumberText(-3).toStdString(), "-3");
    EXPECT_EQ(TextNumber(QStringLiteral(" 2.5 "), 9), 2.5);
    EXPECT_EQ(TextNumber(QStringLiteral("2,5"), 9), 9);
    EXPECT_EQ(TextNumber(QStringLiteral("inf"), 9), 9);
    EXPECT_EQ(TextNumber(QString(), 1), 1);
    EXPECT_EQ(TextWholeNumber(QStringLiteral("12"), 0), 12);
    EXPECT_EQ(TextWholeNumber(QStringLiteral("1.5"), 7), 7);
}

}  // namespace
