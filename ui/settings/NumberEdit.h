#pragma once
// The settings dialog's one number box: a text box with two arrows.
//
// The arrows never hold a value of their own: each click reads the text as a
// number (EmptyValue when it is none), adds or subtracts Step and writes the
// result back as text, after the box's bounds rule:
//   bnNone      no bounds (backlash, axis minimum and maximum);
//   bnClamp     the result is kept in [Min, Max] (home order, safe distance
//               and homing speeds with Max unbounded, every whole-number box);
//   bnFallback  a result outside (Min, Max] becomes Fallback (pulses,
//               velocity, acceleration: (0, 10000000] else 1; the spindle
//               coefficient: (0, 1] else 1).
// With FixOnExit, leaving the box applies the same rule to what was typed.
//
// The key filter lets digits through and, unless the box takes whole numbers
// only, "." (a "," typed becomes "."); "-" only where negative numbers are
// allowed. Every other typed character is dropped; editing keys (Backspace,
// Delete, the cursor keys, Enter, Escape) keep their usual meaning.
//
// The wheel follows the rule of every number and choice box of the program
// (platform/qt/WheelRule.h): it changes the value only while the box has the
// focus; over any other box it scrolls the page.
//
// A whole-number box (SetWhole) stands for a spin box with a range: a value
// set or typed outside the range is shown clamped, and Value() answers the
// clamped whole number.

#include <QAbstractSpinBox>

#include <limits>

enum TNumberBounds
{
    bnNone,
    bnClamp,
    bnFallback,
};

class TNumberEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit TNumberEdit(QWidget* parent = nullptr);

    // ---- configuration ----
    void SetStep(double step) { FStep = step; }
    void SetBounds(TNumberBounds bounds, double min = -std::numeric_limits<double>::infinity(),
                   double max = std::numeric_limits<double>::infinity(), double fallback = 1);
    void SetFixOnExit(bool fix) { FFixOnExit = fix; }
    void SetMinusAllowed(bool allowed) { FMinusAllowed = allowed; }
    // The arrows' start value for a text that is no number.
    void SetEmptyValue(double value) { FEmptyValue = value; }
    // Whole numbers in [min, max], shown clamped; fix on exit, "-" when min < 0.
    void SetWhole(long long min, long long max);

    double Step() const { return FStep; }
    double Min() const { return FMin; }
    double Max() const { return FMax; }

    // ---- value ----
    QString Text() const;
    void SetText(const QString& text);
    // The number written as text (clamped first in a whole-number box).
    void SetNumber(double value);
    // The text as a number, or whenNone.
    double Number(double whenNone) const;
    // Whole-number boxes: the text clamped to the range; the last value set
    // when the text is no whole number.
    long long Value() const;
    void SetValue(long long value) { SetNumber(static_cast<double>(value)); }

    // What one arrow click does to the text (+1 up, -1 down).
    void stepBy(int steps) override;
    // The bounds rule applied to a value.
    double Bounded(double value) const;

signals:
    // The text changed (typed, set or by an arrow).
    void NumberChanged();
    // An arrow was clicked (after the text changed).
    void ArrowClicked();

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void FixText();

    double FStep = 1;
    TNumberBounds FBounds = bnNone;
    double FMin = -std::numeric_limits<double>::infinity();
    double FMax = std::numeric_limits<double>::infinity();
    double FFallback = 1;
    double FEmptyValue = 0;
    bool FFixOnExit = false;
    bool FMinusAllowed = false;
    bool FWhole = false;
    long long FLastValue = 0;
};
