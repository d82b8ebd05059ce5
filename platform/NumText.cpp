/*
 * Formats and parses numbers as text with the charconv functions, which ignore the locale.
 * FormatGCodeFloat builds on FormatFloat and FormatFixed to rewrite exponent forms in plain
 * decimals. RoundToSixDecimals rounds by working on the decimal digits of the shortest form and
 * reading the result back with from_chars.
 */
#include "platform/NumText.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <string>

namespace {

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // Trailing CR and LF are trimmed as well, so a line read with its ending still parses; leading
    // ones are not.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::string FormatFloat(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    // Negative zero also gives "0".
    if (value == 0)
        return "0";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
}

std::string FormatGCodeFloat(double value)
{
    std::string text = FormatFloat(value);
    const std::size_t e = text.find('e');
    // Only texts with an exponent, such as "1e-07" or "1e+20", are rewritten.
    if (e == std::string::npos || !std::isfinite(value))
        return text;
    // Written out in full: as many decimals as the 15 significant digits
    // reach, then the zeros behind the last of them dropped.
    const int exponent = std::atoi(text.c_str() + e + 1);
    // For example, "1e-07" has exponent -7, giving 21 decimals: "0.000000100000000000000" is
    // trimmed to "0.0000001". For 1e+20 the decimals clamp to 0 and no point is written.
    const int decimals = std::clamp(14 - exponent, 0, 340);
    text = FormatFixed(value, decimals);
    // Zeros are trimmed only after a point, so the integer "100000000000000000000" keeps its
    // zeros.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string FormatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return FormatFloat(value);
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // When 400 characters are too few (a huge value with many decimals), the shortest form is
    // returned instead.
    if (result.ec != std::errc())
        return FormatFloat(value);
    return std::string(buffer, result.ptr);
}

bool TryParseFloat(std::string_view text, double& value)
{
    text = TrimBlanks(text);
    // from_chars takes no leading '+', so one is removed here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    double parsed = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Text left over after the number, or a value out of range, makes the parse fail.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

bool TryParseInt(std::string_view text, long long& value)
{
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    long long parsed = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

namespace {
constexpr int KeptDecimals = 6;
}

double RoundToSixDecimals(double value)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    // Shortest form that reads back as the same double: d.dddde±x.
    char buffer[64];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string text(buffer, written.ptr);
    const std::size_t exponentAt = text.find('e');
    std::string digits = text.substr(0, exponentAt);
    // For example, "1.234567e-01" gives the digits "1234567" and the exponent -1. A one-digit form
    // such as "5e-07" has no point to remove.
    if (digits.size() > 1)
        digits.erase(1, 1);  // the point
    const int exponent = std::atoi(text.c_str() + exponentAt + 1);

    // Digit k has the weight 10^(exponent - k); keep those down to 10^-6.
    const int kept = exponent + KeptDecimals + 1;
    // A value that already has no more than six decimals is returned as the very same double.
    if (kept >= static_cast<int>(digits.size()))
        return value;
    // A value below 10^-7 has no digit left to keep or round from, so it gives 0.
    if (kept < 0)
        return 0.0;
    std::string result = digits.substr(0, static_cast<std::size_t>(kept));
    if (digits[static_cast<std::size_t>(kept)] >= '5') {
        int at = kept - 1;
        // A carry runs through trailing nines. For 0.9999995, "999999" becomes "000000" and a
        // leading 1 is inserted, giving 1000000e-6, that is 1.
        while (at >= 0 && result[static_cast<std::size_t>(at)] == '9')
            result[static_cast<std::size_t>(at--)] = '0';
        if (at >= 0)
            ++result[static_cast<std::size_t>(at)];
        else
            result.insert(result.begin(), '1');
    }
    if (result.empty())
        return 0.0;
    // The kept digits are an integer count of millionths, so the exponent is always -6.
    result += "e" + std::to_string(-KeptDecimals);
    double rounded = 0;
    std::from_chars(result.data(), result.data() + result.size(), rounded);
    return value < 0 ? -rounded : rounded;
}
