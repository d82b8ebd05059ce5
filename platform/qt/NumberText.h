#pragma once
// Numbers in the windows, one rule for all of them: shown with a point as
// the decimal separator whatever the desktop's locale, at most 15
// significant digits and no trailing zeros; typed with a point or a comma.
// (platform/NumText.h is the same for the code without Qt.)

#include <QString>

// The shortest text of the number ("12.5", "0.0590551181102362", "-3").
QString FloatText(double value);
// Fixed notation with the decimals given ("12.500000").
QString FixedText(double value, int decimals);
// The number of a G-code word: like FloatText, never with an exponent.
QString GCodeNumberText(double value);

// Reads the whole text as a number; a comma counts as the decimal point.
// False (value untouched) when it is not one.
bool ParseNumberText(const QString& text, double& value);
// The text as a number, or 0 when it is not one.
double NumberOrZero(const QString& text);
// Reads the whole text as a whole decimal number (optional sign).
bool ParseWholeNumber(const QString& text, long long& value);
