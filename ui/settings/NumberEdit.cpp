/*
 * The arrowed number box keeps its value only as text. Each arrow click reads the text, adds Step,
 * applies the bounds rule and writes the result back as text. Typed characters go through the
 * number-key filter, and with FixOnExit both Enter and losing the focus apply the same rule to
 * what was typed. In whole-number mode SetNumber rounds and clamps, and it records the value in
 * FLastValue, which Value() returns when the text is no whole number.
 */
#include "ui/settings/NumberEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

#include "platform/qt/NumTextQt.h"
#include "platform/qt/NumberKeys.h"

namespace {
constexpr int MinimumWidth = 72;  // room for "1000000" and the arrows
}

TNumberEdit::TNumberEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setMinimumWidth(MinimumWidth);
    setAccelerated(false);
    setKeyboardTracking(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // Fires on every text change, including SetText from code and arrow steps, so listeners also
    // see changes made by the program.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] { emit NumberChanged(); });
}

void TNumberEdit::SetBounds(TNumberBounds bounds, double min, double max, double fallback)
{
    FBounds = bounds;
    FMin = min;
    FMax = max;
    FFallback = fallback;
}

void TNumberEdit::SetWhole(long long min, long long max)
{
    FWhole = true;
    SetBounds(bnClamp, static_cast<double>(min), static_cast<double>(max));
    FFixOnExit = true;
    FMinusAllowed = min < 0;
    // Value() answers FLastValue for unreadable text, so it starts at min; SetWhole(-5, 10) allows
    // "-" and shows "-5".
    FLastValue = min;
    SetValue(min);
}

QString TNumberEdit::Text() const { return lineEdit()->text(); }

void TNumberEdit::SetText(const QString& text) { lineEdit()->setText(text); }

void TNumberEdit::SetNumber(double value)
{
    if (FWhole) {
        // With the range [0, 100], 100.6 rounds to 101 and is clamped to 100; FLastValue becomes
        // 100.
        value = std::clamp(std::round(value), FMin, FMax);
        FLastValue = static_cast<long long>(value);
    }
    SetText(FloatText(value));
}

double TNumberEdit::Number(double whenNone) const { return TextNumber(Text(), whenNone); }

long long TNumberEdit::Value() const
{
    // With max 100, the text "250" gives 100, and "abc" gives the last value set.
    const long long value = TextWholeNumber(Text(), FLastValue);
    return std::clamp(value, static_cast<long long>(FMin), static_cast<long long>(FMax));
}

double TNumberEdit::Bounded(double value) const
{
    switch (FBounds) {
    case bnClamp: return std::clamp(value, FMin, FMax);
    // Min itself is outside: with (0, 10000000] and fallback 1, the values 0 and -3 both give 1,
    // and 5 stays 5.
    case bnFallback: return value <= FMin || value > FMax ? FFallback : value;
    case bnNone: break;
    }
    return value;
}

void TNumberEdit::stepBy(int steps)
{
    // A whole box steps from the clamped value, so a typed 250 with max 100 steps down to 99;
    // other boxes start from EmptyValue when the text is no number.
    const double start = FWhole ? static_cast<double>(Value()) : Number(FEmptyValue);
    SetNumber(Bounded(start + steps * FStep));
    emit ArrowClicked();
}

// Both arrows stay enabled; at a bound the rule just writes the same value again.
QAbstractSpinBox::StepEnabled TNumberEdit::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

QValidator::State TNumberEdit::validate(QString&, int&) const
{
    // The key filter decides what is typed; any text is kept as it stands.
    return QValidator::Acceptable;
}

void TNumberEdit::keyPressEvent(QKeyEvent* event)
{
    const QChar typed = NumberKeyChar(*event);
    if (!typed.isNull()) {
        // A point is allowed only outside whole-number mode, and a minus only as configured; a
        // rejected character is dropped but the key is still consumed.
        const QChar passed = FilterNumberKey(typed, TNumberKeys{!FWhole, FMinusAllowed});
        if (!passed.isNull())
            lineEdit()->insert(QString(passed));
        event->accept();
        return;
    }
    // Enter ends the entry here; it never presses a button of the dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (FFixOnExit)
            FixText();
        event->accept();
        return;
    }
    // Other keys (cursor keys, Backspace, Up and Down, which reach stepBy) keep their base
    // behaviour.
    QAbstractSpinBox::keyPressEvent(event);
}

void TNumberEdit::focusOutEvent(QFocusEvent* event)
{
    if (FFixOnExit)
        FixText();
    QAbstractSpinBox::focusOutEvent(event);
}

void TNumberEdit::FixText()
{
    if (FWhole) {
        // Rewrites the text as the clamped whole number, or as the last value when the text is no
        // whole number.
        SetValue(Value());
        return;
    }
    // Unreadable text counts as 0 and is rewritten only when the rule changes it: under bnFallback
    // with Min 0 it becomes 1, under bnNone it stays as typed.
    const double value = Number(0);
    const double bounded = Bounded(value);
    if (bounded != value)
        SetNumber(bounded);
}
