/*
 * Converts between doubles and box text through the platform number helpers, treating failed or
 * non-finite parses as no number. It also rounds values to six decimals by working on their
 * shortest decimal digits instead of on binary arithmetic.
 */
#include "ui/settings/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/NumText.h"

QString NumberText(double value) { return QString::fromStdString(FormatFloat(value)); }

double TextNumber(const QString& text, double whenNone)
{
    double value = 0;
    // A text that parses to infinity or NaN yields whenNone like any other non-number.
    if (!TryParseFloat(text.toStdString(), value) || !std::isfinite(value))
        return whenNone;
    return value;
}

long long TextWholeNumber(const QString& text, long long whenNone)
{
    long long value = 0;
    if (!TryParseInt(text.toStdString(), value))
        return whenNone;
    return value;
}

namespace {
constexpr int KeptDecimals = 6;
}

double RoundToSixDecimals(double value)
{
    // Zero, including its sign, and non-finite values pass through.
    if (!std::isfinite(value) || value == 0)
        return value;
    // Shortest form that reads back as the same double: d.dddde±x.
    char buffer[64];
    const std::to_chars_result written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string text(buffer, written.ptr);
    const std::size_t exponentAt = text.find('e');
    std::string digits = text.substr(0, exponentAt);
    if (digits.size() > 1)
        digits.erase(1, 1);  // the point
    // For 0.1234567 the text is "1.234567e-01", giving the digits "1234567" and the exponent -1.
    const int exponent = std::atoi(text.c_str() + exponentAt + 1);

    // Digit k has the weight 10^(exponent - k); keep those down to 10^-6.
    const int kept = exponent + KeptDecimals + 1;
    if (kept >= static_cast<int>(digits.size()))
        return value;
    // A leading digit below 10^-7 (4e-8: kept = -1) gives 0; with kept = 0 the result is empty,
    // and a first digit of 5 or more makes it "1", that is 0.000001.
    if (kept < 0)
        return 0.0;
    std::string result = digits.substr(0, static_cast<std::size_t>(kept));
    if (digits[static_cast<std::size_t>(kept)] >= '5') {
        int at = kept - 1;
        // The carry runs left over nines: "999999" becomes "000000" and then "1000000", which is
        // 1.
        while (at >= 0 && result[static_cast<std::size_t>(at)] == '9')
            result[static_cast<std::size_t>(at--)] = '0';
        if (at >= 0)
            ++result[static_cast<std::size_t>(at)];
        else
            result.insert(result.begin(), '1');
    }
    if (result.empty())
        return 0.0;
    result += "e" + std::to_string(-KeptDecimals);
    double rounded = 0;
    std::from_chars(result.data(), result.data() + result.size(), rounded);
    return value < 0 ? -rounded : rounded;
}
