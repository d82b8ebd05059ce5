#pragma once
// Numbers in the settings dialog's text boxes: written as the shortest text
// with at most 15 significant digits and a point, read back with a value for
// texts that are no number. Infinities and NaN count as no number: the
// records never take them from a text box.

#include <QString>

QString NumberText(double value);

// The text as a number, or whenNone.
double TextNumber(const QString& text, double whenNone);
// The text as a whole number (a fraction is no whole number), or whenNone.
long long TextWholeNumber(const QString& text, long long whenNone);

// Rounds to six decimals, half away from zero, on the value's shortest
// decimal form: a value typed with up to six decimals comes back as the very
// same double (1.001 stays 1.001 however often it is saved), and more
// decimals are rounded (-0.0000005 gives -0.000001, 0.1234567 gives
// 0.123457). Non-finite values come back unchanged.
double RoundToSixDecimals(double value);
