// A fixed, deterministic share of fuzzing on every build: pseudo-random
// G-code-like lines, mutations of typical lines and raw bytes go through the
// fuzz target's body (fuzz/GCodeFuzzBody.h), so the sanitizer builds of the
// test run exercise the parser and compiler on bad input.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/fuzz/GCodeFuzzBody.h"
#include "platform/MessageLog.h"

namespace {
// Each test seeds its own generator from this constant (plus 0, 1 or 2), so every run feeds the
// same inputs and a failing program index can be replayed.
constexpr uint32_t FuzzSeed = 20240611;

// Typical lines, and the edge cases of the parser, to mutate.
const std::vector<std::string> SeedLines = {
    "G0 X10 Y0",
    "G1 X10.5 Y-3,25 F300",
    "G2 X10 Y0 I5 J0",
    "G3 X0 Y10 R10",
    "G2 X10 Y0 R-4",
    "G81 X1 Y2 Z-5 R2 F100",
    "G83 X1 Y1 Z-5 R2 Q0.5",
    "G82 Z-1 R1 P500",
    "X5 Y5",
    "G80",
    "G98 G99",
    "G38.2 Z-10 F100",
    "G68 X1 Y1 R30",
    "G69",
    "G51 X5 P2",
    "G51 I2 J3 K4",
    "G50",
    "G10 X5 Y-5",
    "G53",
    "G20 G91 X1",
    "G21 G90",
    "G90.1 G2 X4 Y0 I2 J0",
    "G91.1",
    "G18 G2 X10 Z0 I5 K0 M8",
    "G19 G3 Y5 Z5 J2.5",
    "G4 P500 S2",
    "M3 S40000",
    "M5",
    "T3 M6",
    "G43 H1 Z5",
    "G49",
    "G55 G0 X1",
    "N10 G1X5Y5F200",
    "(probefile scan.txt)",
    "; probefileformat %x;%y",
    "G1 X1 (c) Y2 % rest",
    "%",
    "G1 X1e300 Y-1e300",
    "G2 X0 Y0 I0.001 J0",
    "M62 P3 M64 P4",
};

// Characters of G-code and a few that are not.
constexpr std::string_view Alphabet = "GXYZABCIJKRQFSPMTHNgxyz0123456789.,-+ ()%;e\t";

// Mostly small numbers, now and then a large one: a large arc radius makes
// tens of thousands of chords, which is tested elsewhere and slow here.
std::string RandomNumber(std::mt19937& random)
{
    // One draw of shape (0 to 19) decides each feature: a minus sign on 6 of 20, a one-digit
    // integer on 14 of 20, up to two digits on 5, up to three on 1. For example, size 15 with
    // digits 437 gives 37.
    std::uniform_int_distribution<int> digits(0, 999);
    std::uniform_int_distribution<int> shape(0, 19);
    std::string text;
    if (shape(random) < 6)
        text += '-';
    const int size = shape(random);
    text += std::to_string(digits(random) % (size < 14 ? 10 : size < 19 ? 100 : 1000));
    // A fraction follows on 12 of 20, written with a point on 16 of 20 and otherwise with the
    // comma the seed lines also use.
    if (shape(random) < 12)
        text += (shape(random) < 16 ? "." : ",") + std::to_string(digits(random));
    return text;
}

// Builds 1 to 6 words, each a letter plus a number and a trailing space. G is drawn 3 times in 20
// because it appears three times in letters.
std::string RandomGCodeLine(std::mt19937& random)
{
    static constexpr std::string_view letters = "GGGXYZABCIJKRQFSPMTH";
    std::uniform_int_distribution<int> wordCount(1, 6);
    std::uniform_int_distribution<std::size_t> letter(0, letters.size() - 1);
    std::uniform_int_distribution<int> gCode(0, 99);
    std::string line;
    const int words = wordCount(random);
    for (int i = 0; i < words; ++i) {
        const char l = letters[letter(random)];
        line += l;
        // G words take any code from 0 to 99 half the time, and otherwise 0 to 3, so motion codes
        // come up often.
        if (l == 'G')
            line += std::to_string(gCode(random) % 2 == 0 ? gCode(random) : gCode(random) % 4);
        else
            line += RandomNumber(random);
        line += ' ';
    }
    return line;
}

// Applies 1 to 5 edits. The kind distribution is drawn once for the count and again for each
// edit's type.
std::string Mutate(std::string line, std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<std::size_t> alphabet(0, Alphabet.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    const int edits = 1 + kind(random);
    for (int i = 0; i < edits; ++i) {
        // This is rebuilt on every edit because earlier edits change the length. Its range
        // includes size(), so an insert can append at the end.
        std::uniform_int_distribution<std::size_t> at(0, line.size());
        const std::size_t position = at(random);
        switch (kind(random)) {
        case 0: line.insert(position, 1, Alphabet[alphabet(random)]); break;
        // Both erase and overwrite clamp the position to the last character and do nothing to an
        // empty line.
        case 1:
            if (!line.empty())
                line.erase(std::min(position, line.size() - 1), 1);
            break;
        case 2: line.insert(position, 1, static_cast<char>(byte(random))); break;
        // Duplicates the prefix in place. For example, "G0 X10 Y0" at position 4 becomes "G0 XG0
        // X10 Y0", which repeats words and lengthens lines.
        case 3: line.insert(position, line.substr(0, position)); break;
        default:
            if (!line.empty())
                line[std::min(position, line.size() - 1)] = Alphabet[alphabet(random)];
            break;
        }
    }
    return line;
}

bool RunInput(uint8_t settings, const std::vector<std::string>& lines)
{
    // Two settings bytes come before the text. The second is derived from the first and truncated
    // to a char, so settings 100 gives 3711, stored as 127.
    std::string input(1, static_cast<char>(settings));
    input += static_cast<char>(settings * 37 + 11);
    for (const std::string& line : lines)
        input += line + '\n';
    const std::vector<uint8_t> bytes(input.begin(), input.end());
    // The test passes only while the fuzz body returns true for this input.
    return gcodefuzz::FuzzGCodeProgram(bytes.data(), bytes.size());
}

class FuzzTest : public ::testing::Test
{
protected:
    void SetUp() override { MainLogQueue().SetOpen(false); }  // refused expansions would flood the ring
    void TearDown() override
    {
        // Reopens the log and restores the default settings, so later tests start from defaults
        // whatever the input changed.
        MainLogQueue().SetOpen(true);
        RestoreDefaultSettings();
    }
};

TEST_F(FuzzTest, PseudoRandomProgramsLoadCleanly)
{
    std::mt19937 random(FuzzSeed);
    std::uniform_int_distribution<int> settings(0, 127);
    std::uniform_int_distribution<int> length(1, 12);
    int lineCount = 0;
    // ASSERT_TRUE stops at the first failure and names its program index.
    for (int program = 0; program < 250; ++program) {
        std::vector<std::string> lines;
        const int count = length(random);
        for (int i = 0; i < count; ++i)
            lines.push_back(RandomGCodeLine(random));
        lineCount += count;
        ASSERT_TRUE(RunInput(static_cast<uint8_t>(settings(random)), lines)) << "program " << program;
    }
    // With 1 to 12 lines per program, 250 programs average about 1,600 lines, so this guards that
    // generation really produced that volume.
    EXPECT_GT(lineCount, 1000);
}

TEST_F(FuzzTest, MutatedLinesLoadCleanly)
{
    std::mt19937 random(FuzzSeed + 1);
    std::uniform_int_distribution<int> settings(0, 127);
    std::uniform_int_distribution<std::size_t> seed(0, SeedLines.size() - 1);
    // 400 programs, each of five mutated seed lines.
    for (int program = 0; program < 400; ++program) {
        std::vector<std::string> lines;
        for (int i = 0; i < 5; ++i)
            lines.push_back(Mutate(SeedLines[seed(random)], random));
        ASSERT_TRUE(RunInput(static_cast<uint8_t>(settings(random)), lines)) << "program " << program;
    }
}

TEST_F(FuzzTest, RawBytesLoadCleanly)
{
    std::mt19937 random(FuzzSeed + 2);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 300);
    // Raw inputs of 0 to 300 bytes bypass RunInput, so they carry no settings prefix; a length of
    // 0 gives an empty vector.
    for (int input = 0; input < 300; ++input) {
        std::vector<uint8_t> bytes(static_cast<std::size_t>(length(random)));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(byte(random));
        ASSERT_TRUE(gcodefuzz::FuzzGCodeProgram(bytes.data(), bytes.size())) << "input " << input;
    }
    // A null pointer with zero length must be accepted too.
    EXPECT_TRUE(gcodefuzz::FuzzGCodeProgram(nullptr, 0));
}
}  // namespace
