#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/NumText.h"
#include "platform/Text.h"

TEST(NumText, FormatsShortestWithPoint)
{
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {0.0, "0"}, {12.5, "12.5"}, {-3.0, "-3"}, {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"}, {123456789.125, "123456789.125"},
        {25.4, "25.4"}, {-0.0001, "-0.0001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFloat(c.value), c.text) << c.value;
    EXPECT_EQ(FormatFixed(1.5, 6), "1.500000");
    EXPECT_EQ(FormatFixed(-0.25, 3), "-0.250");
}

TEST(NumText, ParsesWholeTextOnly)
{
    double v = -1;
    EXPECT_TRUE(TryParseFloat(" 12.5 ", v));
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_TRUE(TryParseFloat("+3", v));
    EXPECT_DOUBLE_EQ(v, 3);
    v = 7;
    EXPECT_FALSE(TryParseFloat("12,5", v));
    EXPECT_FALSE(TryParseFloat("1x", v));
    EXPECT_FALSE(TryParseFloat("", v));
    EXPECT_DOUBLE_EQ(v, 7);
    long long i = 0;
    EXPECT_TRUE(TryParseInt("-42", i));
    EXPECT_EQ(i, -42);
    EXPECT_FALSE(TryParseInt("4.2", i));
}

TEST(NumText, IgnoresTheCLocale)
{
    // A locale with a decimal comma must not change what is written or read.
    const char* applied = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    double v = 0;
    EXPECT_EQ(FormatFloat(2.75), "2.75");
    EXPECT_TRUE(TryParseFloat("2.75", v));
    EXPECT_DOUBLE_EQ(v, 2.75);
    if (applied)
        std::setlocale(LC_NUMERIC, "C");
}

TEST(Text, Utf16RoundTripAndTruncation)
{
    char16_t buffer[8];
    // "aé€😀": 1 + 1 + 1 + 2 units.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(Utf8ToUtf16(text, buffer, 8), 5u);
    EXPECT_EQ(Utf16ToUtf8(buffer, 8), text);
    // Room for 4 units: the surrogate pair must not be split.
    EXPECT_EQ(Utf8ToUtf16(text, buffer, 5), 3u);
    EXPECT_EQ(buffer[3], 0);
    // A malformed byte becomes U+FFFD, not a crash.
    EXPECT_EQ(Utf8ToUtf16("\xFF" "b", buffer, 8), 2u);
    EXPECT_EQ(buffer[0], 0xFFFD);
    EXPECT_EQ(buffer[1], u'b');
}
