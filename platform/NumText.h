#pragma once
// Numbers as text, independent of the user's locale: a point is always the
// decimal separator, whatever Qt or the C library were told about the locale.

#include <string>
#include <string_view>

// The shortest text of a double with at most 15 significant digits and no
// trailing zeros ("12.5", "0.1", "-3", "1e-07").
std::string FormatFloat(double value);

// The same number for a G-code word: at most 15 significant digits, no
// trailing zeros and never an exponent, which the G-code reader would not
// take ("0.0000001" where FormatFloat gives "1e-07").
std::string FormatGCodeFloat(double value);

// Fixed notation with the given number of decimals ("12.500000").
std::string FormatFixed(double value, int decimals);

// Reads a whole text as a double; leading and trailing blanks are allowed,
// nothing else. False (value untouched) when the text is not a number.
bool TryParseFloat(std::string_view text, double& value);

// Reads a whole text as a decimal integer (optional sign, blanks around).
bool TryParseInt(std::string_view text, long long& value);

// Rounds to six decimals, half away from zero, on the value's shortest
// decimal form: a value typed with up to six decimals comes back as the very
// same double (1.001 stays 1.001 however often it is saved), and more
// decimals are rounded (-0.0000005 gives -0.000001, 0.1234567 gives
// 0.123457). Non-finite values come back unchanged.
double RoundToSixDecimals(double value);
