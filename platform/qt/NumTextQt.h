#pragma once
// Numbers in the windows, one rule for all of them: shown with a point as
// the decimal separator whatever the desktop's locale, at most 15
// significant digits and no trailing zeros. These are QString faces of
// platform/NumText.h, which does the work for the code with and without Qt.

#include <QString>

// The shortest text of the number ("12.5", "0.0590551181102362", "-3").
QString FloatText(double value);
// Fixed notation with the decimals given ("12.500000").
QString FixedText(double value, int decimals);
// The number of a G-code word: like FloatText, never with an exponent.
QString GCodeNumberText(double value);

// Reads the whole text as a number, typed with a point or a comma; blanks
// around it are allowed. False (value untouched) when it is not one.
bool ParseNumberText(const QString& text, double& value);
// The text as a number (a point or a comma), or 0 when it is not one.
double NumberOrZero(const QString& text);
// Reads the whole text as a whole decimal number (optional sign).
bool ParseWholeNumber(const QString& text, long long& value);

// The text of a settings or tool box as a number written with a point, or
// whenNone. Infinities and NaN count as no number: no record takes them
// from a text box.
double TextNumber(const QString& text, double whenNone);
// The text as a whole number (a fraction is no whole number), or whenNone.
long long TextWholeNumber(const QString& text, long long whenNone);
