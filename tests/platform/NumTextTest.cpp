/*
 * Checks the number text helpers: shortest formatting with a dot, parsing that must take the whole
 * text, G-code numbers without exponents, rounding to six decimals, and UTF-8 to UTF-16 conversion
 * with truncation. One test puts both the global C++ locale and the C library's numeric locale
 * into a decimal-comma form, the latter built at run time by TCommaCLocale, and checks that the
 * helpers still write and read a dot. TCommaCLocale must outlive every call it covers, since its
 * destructor puts LC_NUMERIC back to "C" and restores LOCPATH.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

#include "platform/NumText.h"
#include "platform/Text.h"

TEST(NumText, FormatsShortestWithPoint)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // 1/3 shows the cap of 15 significant digits; 12.5 and -3 show that no trailing zeros or point
    // are added.
    const Case cases[] = {
        {0.0, "0"},
        {12.5, "12.5"},
        {-3.0, "-3"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {123456789.125, "123456789.125"},
        {25.4, "25.4"},
        {-0.0001, "-0.0001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFloat(c.value), c.text) << c.value;
    EXPECT_EQ(FormatFixed(1.5, 6), "1.500000");
    EXPECT_EQ(FormatFixed(-0.25, 3), "-0.250");
}

TEST(NumText, ParsesWholeTextOnly)
{
    double v = -1;
    // Spaces around the number and a leading plus are accepted.
    EXPECT_TRUE(TryParseFloat(" 12.5 ", v));
    EXPECT_DOUBLE_EQ(v, 12.5);
    EXPECT_TRUE(TryParseFloat("+3", v));
    EXPECT_DOUBLE_EQ(v, 3);
    // v is set to 7 so the failures below can be shown to leave it untouched.
    v = 7;
    EXPECT_FALSE(TryParseFloat("12,5", v));
    EXPECT_FALSE(TryParseFloat("1x", v));
    EXPECT_FALSE(TryParseFloat("", v));
    EXPECT_DOUBLE_EQ(v, 7);
    long long i = 0;
    EXPECT_TRUE(TryParseInt("-42", i));
    EXPECT_EQ(i, -42);
    // A fraction is refused by the integer parser, not truncated.
    EXPECT_FALSE(TryParseInt("4.2", i));
}

namespace {

// A decimal comma and a dot for thousands, as many operators' systems use.
class TCommaDecimal : public std::numpunct<char>
{
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // Groups of three digits, so streamed numbers in this locale may also carry dots as thousands
    // separators.
    std::string do_grouping() const override { return "\3"; }
};

// The same for the C library: a numeric locale of our own, compiled by the
// C library's localedef from a definition and an ASCII character map written
// here, so that the test needs no locale installed on the machine. Found
// through LOCPATH, which is put back afterwards.
class TCommaCLocale
{
public:
    TCommaCLocale()
    {
        // mkdtemp fills in the XXXXXX in place; on failure the folder stays empty and FActive
        // stays false, so the test skips.
        char pattern[] = "/tmp/millrune-locale-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        FFolder = pattern;
        {
            // The enclosing block closes both files, flushing them, before localedef reads them.
            std::ofstream source(FFolder + "/comma.src");
            source << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3\nEND LC_NUMERIC\n";
            std::ofstream map(FFolder + "/ascii.cm");
            map << "<code_set_name> MILLRUNE-ASCII\n<mb_cur_min> 1\n<mb_cur_max> 1\nCHARMAP\n";
            char line[32];
            // The character map covers the 128 ASCII codes, each mapped to the same single byte.
            for (int code = 0; code < 128; ++code) {
                std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", code, code);
                map << line;
            }
            map << "END CHARMAP\n";
        }
        // -c: the definition holds the numeric category only, which
        // localedef reports (and still writes).
        const std::string command = "localedef -c -i " + FFolder + "/comma.src -f " + FFolder + "/ascii.cm " + FFolder +
            "/comma >/dev/null 2>&1";
        (void)std::system(command.c_str());
        // The old LOCPATH, and whether it was set at all, are kept so the destructor can restore
        // it or unset it.
        if (const char* previous = std::getenv("LOCPATH"))
            FPrevious = previous;
        FHadPrevious = std::getenv("LOCPATH") != nullptr;
        ::setenv("LOCPATH", FFolder.c_str(), 1);
        // setlocale looks for "comma" under LOCPATH; a null result means localedef made nothing
        // usable, which Active reports.
        FActive = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    }
    ~TCommaCLocale()
    {
        // Reset first, so that no later C call in the process formats with the comma locale.
        std::setlocale(LC_NUMERIC, "C");
        if (FHadPrevious)
            ::setenv("LOCPATH", FPrevious.c_str(), 1);
        else
            ::unsetenv("LOCPATH");
        // An empty folder means mkdtemp failed and nothing was created.
        if (!FFolder.empty()) {
            // The error_code overload of remove_all keeps the destructor from throwing.
            std::error_code ignored;
            std::filesystem::remove_all(FFolder, ignored);
        }
    }
    bool Active() const { return FActive; }

private:
    std::string FFolder;
    std::string FPrevious;
    bool FHadPrevious = false;
    bool FActive = false;
};

}  // namespace

TEST(NumText, IgnoresACommaDecimalLocale)
{
    // The process-wide C++ locale and the C library's numeric locale both get
    // a decimal comma.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new TCommaDecimal));
    // Streaming 2.75 proves that the comma locale is really in force before the helpers are
    // judged.
    std::ostringstream probe;
    probe << 2.75;
    ASSERT_EQ(probe.str(), "2,75") << "the comma locale must really be in force";
    const TCommaCLocale cLocale;
    // The C++ locale is restored before skipping, because GTEST_SKIP returns from the test and the
    // restore at its end would not run.
    if (!cLocale.Active()) {
        std::locale::global(previous);
        GTEST_SKIP() << "localedef could not make a C numeric locale with a decimal comma";
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.2f", 2.75);
    ASSERT_STREQ(buffer, "2,75") << "the C library's comma locale must really be in force";
    // In this locale strtod reads the comma, so accepting "2.75" and refusing "2,75" below show
    // that the helpers do not depend on it.
    EXPECT_DOUBLE_EQ(std::strtod("2,5", nullptr), 2.5);

    double v = 0;
    EXPECT_EQ(FormatFloat(2.75), "2.75");
    // A locale leak here would show up as a comma or as thousands dots.
    EXPECT_EQ(FormatFloat(1234567.5), "1234567.5");
    EXPECT_EQ(FormatFixed(-0.25, 3), "-0.250");
    EXPECT_TRUE(TryParseFloat("2.75", v));
    EXPECT_DOUBLE_EQ(v, 2.75);
    EXPECT_FALSE(TryParseFloat("2,75", v));

    std::locale::global(previous);
}

TEST(Text, Utf16RoundTripAndTruncation)
{
    char16_t buffer[8];
    // "aé€😀": 1 + 1 + 1 + 2 units.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    // Five units: a, é and € take one each, and the emoji takes a surrogate pair of two.
    EXPECT_EQ(Utf8ToUtf16(text, buffer, 8), 5u);
    EXPECT_EQ(Utf16ToUtf8(buffer, 8), text);
    // Room for 4 units: the surrogate pair must not be split.
    EXPECT_EQ(Utf8ToUtf16(text, buffer, 5), 3u);
    // The terminator sits right after the three units that were kept, where the high surrogate
    // would have gone.
    EXPECT_EQ(buffer[3], 0);
    // A malformed byte becomes U+FFFD, not a crash.
    EXPECT_EQ(Utf8ToUtf16("\xFF"
                          "b",
                          buffer, 8),
              2u);
    // 0xFF cannot start a UTF-8 sequence, so it becomes a single U+FFFD and b follows it.
    EXPECT_EQ(buffer[0], 0xFFFD);
    EXPECT_EQ(buffer[1], u'b');
}

TEST(NumText, GCodeNumbersHaveNoExponent)
{
    struct TCase
    {
        double value;
        const char* text;
    };
    // 1e20 and 1e-7 would need an exponent in %g form; here every digit is written out.
    for (const TCase c : {TCase{300, "300"}, TCase{-300, "-300"}, TCase{0.1, "0.1"}, TCase{1e-7, "0.0000001"},
                          TCase{-2.5e-6, "-0.0000025"}, TCase{1e20, "100000000000000000000"},
                          TCase{1.23456789012345e-5, "0.0000123456789012345"}, TCase{0, "0"},
                          TCase{0.0590551181102362, "0.0590551181102362"}})
        EXPECT_EQ(FormatGCodeFloat(c.value), c.text) << c.value;
}

TEST(NumText, RoundsToSixDecimalsOnTheDecimalForm)
{
    struct TCase
    {
        double Value;
        double Rounded;
    };
    // Ties, as written in decimal, round away from zero: ±0.0000005 gives ±0.000001, and 0.9999995
    // carries to 1.
    const TCase cases[] = {
        {1.001, 1.001},        {-0.0000005, -0.000001},    {0.0000005, 0.000001},
        {0.1234567, 0.123457}, {0.9999995, 1.0},           {123456.7890125, 123456.789013},
        {1e-7, 0.0},           {-250.123456, -250.123456}, {0.0, 0.0},
        {1e20, 1e20},
    };
    for (const TCase& c : cases) {
        // Rounding a value that is already rounded must return it unchanged.
        EXPECT_EQ(RoundToSixDecimals(c.Value), c.Rounded) << c.Value;
        EXPECT_EQ(RoundToSixDecimals(RoundToSixDecimals(c.Value)), c.Rounded) << c.Value;
    }
    // Infinity comes back infinite.
    EXPECT_TRUE(std::isinf(RoundToSixDecimals(std::numeric_limits<double>::infinity())));
}
