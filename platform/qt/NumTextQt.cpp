/*
 * Gives the windows' numbers as QString by passing them through platform/NumText.h's std::string
 * formatting and parsing. The parsers differ: ParseNumberText and NumberOrZero accept a comma as
 * the decimal point, while TextNumber passes the text unchanged and also rejects infinities and
 * NaN.
 */
#include "platform/qt/NumTextQt.h"

#include <cmath>

#include "platform/NumText.h"

QString FloatText(double value) { return QString::fromStdString(FormatFloat(value)); }

QString FixedText(double value, int decimals) { return QString::fromStdString(FormatFixed(value, decimals)); }

QString GCodeNumberText(double value) { return QString::fromStdString(FormatGCodeFloat(value)); }

bool ParseNumberText(const QString& text, double& value)
{
    QString copy = text;
    // Every comma becomes a point before parsing, so "1,5" reads as 1.5.
    copy.replace(QLatin1Char(','), QLatin1Char('.'));
    return TryParseFloat(copy.toStdString(), value);
}

double NumberOrZero(const QString& text)
{
    double value = 0.0;
    return ParseNumberText(text, value) ? value : 0.0;
}

bool ParseWholeNumber(const QString& text, long long& value) { return TryParseInt(text.toStdString(), value); }

double TextNumber(const QString& text, double whenNone)
{
    double value = 0;
    if (!TryParseFloat(text.toStdString(), value) || !std::isfinite(value))
        return whenNone;
    return value;
}

long long TextWholeNumber(const QString& text, long long whenNone)
{
    long long value = 0;
    return ParseWholeNumber(text, value) ? value : whenNone;
}
