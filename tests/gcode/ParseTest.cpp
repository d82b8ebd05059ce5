// The line parser: words, units, chains, comments, the G encoding.

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "GCodeTestSupport.h"
#include "gcode/InterpreterInternal.h"

namespace {
constexpr double Any = std::numeric_limits<double>::quiet_NaN();

struct TExpectedBlock
{
    int32_t G;
    int16_t M;
    double X;
    double Z;
    double F;  // Any: not checked
    uint8_t Flags;
};

struct TParseCase
{
    const char* Name;
    std::vector<std::string> Lines;  // the last line is checked
    std::vector<TExpectedBlock> Chain;
};

class ParseTableTest : public GCodeTest, public ::testing::WithParamInterface<TParseCase>
{};

TEST_P(ParseTableTest, LastLineGivesTheExpectedChain)
{
    const TParseCase& c = GetParam();
    // Fixed rapid and work speeds give the table's feed figures: a G0 with no F expects 1000, a G1
    // with no F expects 300.
    GeneralSettings.RapidSpeed = 1000;
    GeneralSettings.WorkSpeed = 300;
    // All lines are compiled in order, so modal state set by earlier lines (G20, G91, G51) applies
    // to the last line, whose block chain is then checked.
    auto program = Compiled(c.Lines);
    auto chain = Chain(program->Blocks.back());
    // Asserting the length first keeps the loop below from indexing past the expected chain.
    ASSERT_EQ(chain.size(), c.Chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE(i);
        const TExpectedBlock& e = c.Chain[i];
        EXPECT_EQ(chain[i]->G, e.G);
        EXPECT_EQ(chain[i]->M, e.M);
        // NEAR rather than EQ because unit conversion multiplies: X1 under G20 must come out as
        // 25.4.
        EXPECT_NEAR(chain[i]->Coord[axX], e.X, 1e-9);
        EXPECT_NEAR(chain[i]->Coord[axZ], e.Z, 1e-9);
        // A NaN feed marks a feed the case does not check; NaN never compares equal, so it must be
        // skipped here rather than compared.
        if (!std::isnan(e.F)) {
            EXPECT_DOUBLE_EQ(chain[i]->F, e.F);
        }
        EXPECT_EQ(chain[i]->Flags, e.Flags);
    }
}

// Worked cases: "Inch" reads X1 F10 as 25.4 and 254; "Incremental" adds X5 to the earlier X2 for
// 7; "ScaleWordAfterAxisWord" scales X10 about X5 by 2, giving 5 + 2 × (10 − 5) = 15. In the G and
// M columns, −1 means no code. A line holding several codes becomes a chain, and a modal-only
// block keeps its own words.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTableTest,
    ::testing::Values(TParseCase{"Probe", {"G38.2 Z-10 F100"}, {{3802, -1, 0, -10, 100, wfZ}}},
                      TParseCase{"LowerCaseAndComma", {"g1 x10,5"}, {{1, -1, 10.5, 0, 300, wfX}}},
                      TParseCase{"MoveThenM", {"G1 X10 M3"}, {{1, -1, 10, 0, 300, wfX}, {-1, 3, 10, 0, 300, 0}}},
                      TParseCase{"MThenMove", {"M3 G1 X10"}, {{-1, 3, 0, 0, 300, 0}, {1, -1, 10, 0, 300, wfX}}},
                      TParseCase{"ModalThenMove", {"G90 G1 X10"}, {{90, -1, 0, 0, Any, 0}, {1, -1, 10, 0, 300, wfX}}},
                      TParseCase{"CommentBeforeWords", {"(probefile out.txt) G0 X1"}, {{0, -1, 1, 0, 1000, wfX}}},
                      TParseCase{"Inch", {"G20", "G1 X1 F10"}, {{1, -1, 25.4, 0, 254, wfX}}},
                      TParseCase{"Incremental", {"G1 X2", "G91", "X5"}, {{1, -1, 7, 0, 300, wfX}}},
                      // (A G10 with an L word is refused: LoadBoundsTest.)
                      TParseCase{"LetterLJoinsTheGWord", {"G0 X1", "G1 L2 P1 X5"}, {{0, -1, 5, 0, 1000, wfX}}},
                      TParseCase{"LineNumberDropped", {"N10 G1 X3"}, {{1, -1, 3, 0, 300, wfX}}},
                      TParseCase{"LineNumberInsideAWord", {"G0 X1", "G1N10X5"}, {{0, -1, 5, 0, 1000, wfX}}},
                      TParseCase{"FeedOnlyTakesTheModalMotion", {"G1 X1", "F250"}, {{1, -1, 1, 0, 250, 0}}},
                      TParseCase{"EmptyLine", {"G1 X4", ""}, {{-1, -1, 4, 0, -1.0, 0}}},
                      TParseCase{"UniformScaleFromNextLine", {"G51 P2", "G1 X10"}, {{1, -1, 20, 0, 300, wfX}}},
                      TParseCase{"ScaleWordAfterAxisWord", {"G51 X5 P2", "G1 X10"}, {{1, -1, 15, 0, 300, wfX}}},
                      TParseCase{"SemicolonComment", {"G1 X2 ; X9"}, {{1, -1, 2, 0, 300, wfX}}},
                      TParseCase{"CommentInsideAWord", {"G1 X1(note)2"}, {{1, -1, 12, 0, 300, wfX}}},
                      // A dwell never moves, whatever axis words its line holds.
                      TParseCase{"DwellIgnoresAxisWords", {"G1 X1", "G4 X5 P100"}, {{4, -1, 1, 0, Any, 0}}},
                      // A modal-only first block does not lend its words to the chained move.
                      TParseCase{"OffsetBlockIsNoStartPoint",
                                 {"G1 X1 Z2", "G10 X5 G1 Y3"},
                                 {{10, -1, 5, 0, Any, wfX}, {1, -1, 1, 2, 300, wfY}}}),
    [](const ::testing::TestParamInfo<TParseCase>& tested) { return std::string(tested.param.Name); });

// The directive names match in any case; the file name and the line format
// are kept as written (a Linux path is case-sensitive).
TEST_F(GCodeTest, ProbeDirectivesAreTakenFromComments)
{
    // The program has one G38.2, so room is made for exactly one probe result. The directives
    // appear both in a parenthesised comment and after a semicolon.
    auto program = Compiled({"(ProbeFile Out.TXT) G0 X1", "; PROBEFILEFORMAT X=%X Y=%y", "G38.2 Z-10 F100"});
    EXPECT_EQ(program->ProbeFileName, "Out.TXT");
    EXPECT_EQ(program->ProbeFileFormat, "X=%X Y=%y");
    EXPECT_EQ(program->ProbeCapacity, 1);
    EXPECT_EQ(program->ProbeResults.size(), 1u);
}

TEST_F(GCodeTest, WordOfADisabledAxisIsIgnored)
{
    // With A disabled, its words in both lines are dropped, so only the X flag is set and A stays
    // 0.
    AxisSettings[axA].Enabled = 0;
    auto program = Compiled({"G1 A4", "G1 X1 A7"});
    const TGCodeBlock& block = program->Blocks[1];
    EXPECT_EQ(block.Coord[axA], 0.0);
    EXPECT_EQ(block.Flags, wfX);
}

TEST_F(GCodeTest, SlaveAxisFollowsAndABadIndexIsIgnored)
{
    SlaveAxisSettings[axX].Enabled = 1;
    SlaveAxisSettings[axX].SlaveIndex = axA;
    SlaveAxisSettings[axY].Enabled = 1;
    // Indices 7 and −5 are outside the axis range. They must be ignored without writing B or C,
    // which both stay 0.
    SlaveAxisSettings[axY].SlaveIndex = 7;  // from a damaged settings file
    SlaveAxisSettings[axZ].Enabled = 1;
    SlaveAxisSettings[axZ].SlaveIndex = -5;
    auto program = Compiled({"G1 X3 Y4 Z5"});
    const TGCodeBlock& block = program->Blocks[0];
    EXPECT_EQ(block.Coord[axA], 3.0);
    EXPECT_EQ(block.Coord[axB], 0.0);
    EXPECT_EQ(block.Coord[axC], 0.0);

    // The slave copy of steps follows the same mapping: X's 10 steps land in A's slot, and the bad
    // Y and Z entries copy nothing.
    TDevicePosition steps = {10, 20, 30, 0, 0, 0};
    CopySlaveAxisSteps(program->Settings(), steps);
    EXPECT_EQ(steps, (TDevicePosition{10, 20, 30, 10, 0, 0}));
}

TEST_F(GCodeTest, SpindleSpeedBeyondItsFieldDoesNotWrap)
{
    // S is held to the 16-bit range (40000 gives 32767, −40000 gives −32768). A fraction is cut
    // off, so 12000.7 gives 12000, not 12001.
    auto program = Compiled({"M3 S40000", "M3 S-40000", "M3 S12000.7"});
    EXPECT_EQ(program->Blocks[0].S, 32767);
    EXPECT_EQ(program->Blocks[1].S, -32768);
    EXPECT_EQ(program->Blocks[2].S, 12000);
}

TEST_F(GCodeTest, NumbersBeyondTheirFieldsGiveTheDefaults)
{
    // Each code whose value does not fit its field, or is not a whole number (H1.5), keeps its −1
    // default. Non-finite axis and feed values are treated as absent.
    auto program = Compiled({"M70000 T99999 H1.5 P99999999999", "G1 X1e999 F1e400"});
    const TGCodeBlock& codes = program->Blocks[0];
    EXPECT_EQ(codes.M, -1);
    EXPECT_EQ(codes.T(), -1);
    EXPECT_EQ(codes.H, -1);
    EXPECT_EQ(codes.P, -1);
    const TGCodeBlock& move = program->Blocks[1];
    EXPECT_EQ(move.Coord[axX], 0.0);  // not a number: 0
    EXPECT_EQ(move.F, 300.0);  // not a number: no F, the feed memory
}

struct TEncodingCase
{
    const char* Text;
    int32_t Code;
};

class GEncodingTest : public ::testing::TestWithParam<TEncodingCase>
{};

TEST_P(GEncodingTest, EncodesTheWord)
{
    // 77 is what the encoder returns for a word it cannot read, as in "1n10" or a 20-digit number,
    // so those cases expect 77 back.
    constexpr int32_t previous = 77;
    EXPECT_EQ(EncodeGCode(GetParam().Text, previous), GetParam().Code);
}

// Whole part times 100 plus the fraction in hundredths: "38.2" gives 3802, "38.31" gives 3831,
// "1.5" gives 1005. A comma reads like a dot, and surrounding spaces are allowed.
INSTANTIATE_TEST_SUITE_P(
    Words, GEncodingTest,
    ::testing::Values(TEncodingCase{"38.2", 3802}, TEncodingCase{"31.1", 3101}, TEncodingCase{"38.31", 3831},
                      TEncodingCase{"90.1", 9001}, TEncodingCase{"91.1", 9101}, TEncodingCase{"59.1", 5901},
                      TEncodingCase{"1.5", 1005}, TEncodingCase{"38,2", 3802}, TEncodingCase{" 01 ", 1},
                      TEncodingCase{"38.", 3800}, TEncodingCase{".5", -9995}, TEncodingCase{"x.2", -998},
                      TEncodingCase{"38.x", 3800}, TEncodingCase{"1n10", 77}, TEncodingCase{"10 l2", 77},
                      TEncodingCase{"9999999999", 1000000000}, TEncodingCase{"99999999999999999999", 77},
                      TEncodingCase{"123456789.123456789", 123458023}),
    [](const ::testing::TestParamInfo<TEncodingCase>& tested) { return "Case" + std::to_string(tested.index); });

struct TNumberCase
{
    const char* Text;
    bool Valid;
    double Value;
};

class GCodeNumberTest : public ::testing::TestWithParam<TNumberCase>
{};

TEST_P(GCodeNumberTest, ReadsTheText)
{
    // Starting from −123, which no valid case expects, shows that a valid parse really wrote the
    // value.
    double value = -123.0;
    EXPECT_EQ(ParseGCodeNumber(GetParam().Text, value), GetParam().Valid);
    if (GetParam().Valid) {
        EXPECT_DOUBLE_EQ(value, GetParam().Value);
    }
}

// Surrounding whitespace and a decimal comma are accepted. An inner space, a doubled sign,
// overflow to infinity, "nan" and hex are refused.
INSTANTIATE_TEST_SUITE_P(Texts, GCodeNumberTest,
                         ::testing::Values(TNumberCase{"10.5", true, 10.5}, TNumberCase{" 10,5\t", true, 10.5},
                                           TNumberCase{"-.25", true, -0.25}, TNumberCase{"+3", true, 3.0},
                                           TNumberCase{"1e3", true, 1000.0}, TNumberCase{"5.", true, 5.0},
                                           TNumberCase{"", false, 0}, TNumberCase{"+-3", false, 0},
                                           TNumberCase{"1 0", false, 0}, TNumberCase{"1e999", false, 0},
                                           TNumberCase{"nan", false, 0}, TNumberCase{"0x10", false, 0}),
                         [](const ::testing::TestParamInfo<TNumberCase>& tested) {
                             return "Case" + std::to_string(tested.index);
                         });

// Numbers are read to the same double the standard library gives, bit for
// bit: a table of edge cases (signed zero, the 15-digit limit of the exact
// short form and texts just beyond it, malformed texts) and many random
// decimals of 1 to 20 digits.
TEST(GCodeNumberExactness, ReadsTheSameDoubleAsTheLibrary)
{
    // The reference is std::from_chars in general format. It counts as valid only when it consumes
    // the whole text and the result is finite, matching the parser's refusal of 1e999 and trailing
    // junk.
    auto library = [](const std::string& text, double& value) {
        const char* last = text.data() + text.size();
        auto [end, error] = std::from_chars(text.data(), last, value, std::chars_format::general);
        return error == std::errc() && end == last && std::isfinite(value);
    };
    auto check = [&](const std::string& text) {
        double expected = 0.0;
        double value = 0.0;
        const bool valid = library(text, expected);
        ASSERT_EQ(ParseGCodeNumber(text, value), valid) << text;
        if (valid) {
            // Comparing the bit patterns tells −0 from +0 and catches a last-bit rounding
            // difference that == on doubles could hide.
            EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(expected)) << text;
        }
    };
    for (const char* text : {"0",
                             "-0",
                             "-0.000",
                             "0.1",
                             "-0.3",
                             "12.3456",
                             "123456789012345",
                             "12345678901234.5",
                             "0.000000000000001",
                             "-999999999999999",
                             "9007199254740993",
                             "1234567890123456",
                             "0.1000000000000000055511151231257827",
                             "00000000000000000001.5",
                             "1.",
                             ".5",
                             "-.5",
                             "1..2",
                             "-",
                             "--1",
                             "1-",
                             "1.2.3",
                             "1e5",
                             "12a"})
        check(text);

    // A fixed seed makes the 20000 texts the same on every run, so a failure can be reproduced.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> digit(0, 9);
    std::uniform_int_distribution<int> wholeCount(1, 10);
    std::uniform_int_distribution<int> fractionCount(0, 10);
    for (int n = 0; n < 20000; ++n) {
        // Even-numbered texts are negative. With 1–10 whole digits and 0–10 fraction digits,
        // lengths run from 1 to 20 digits, past the 15-digit short form.
        std::string text = n % 2 == 0 ? "-" : "";
        for (int i = wholeCount(random); i > 0; --i)
            text += static_cast<char>('0' + digit(random));
        if (const int fraction = fractionCount(random); fraction > 0) {
            text += '.';
            for (int i = fraction; i > 0; --i)
                text += static_cast<char>('0' + digit(random));
        }
        check(text);
    }
}

TEST_F(GCodeTest, LongChainOfCodesIsParsedAndFreed)
{
    std::string line;
    // Unseparated "M8" words make one line of 50000 chained codes. Destroying the program at the
    // end of the test must then free the whole chain.
    for (int i = 0; i < 50000; ++i)
        line += "M8";
    auto program = Compiled({line});
    EXPECT_EQ(Chain(program->Blocks[0]).size(), 50000u);
}
}  // namespace
