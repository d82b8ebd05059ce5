// Outside text files as UTF-8 lines: byte-order marks, UTF-8 without one, the
// 8-bit code page for anything else, and every kind of line end.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <fstream>
#include <sys/stat.h>

#include "platform/TextFile.h"

namespace {

std::vector<std::string> Decode(std::initializer_list<int> bytes)
{
    std::vector<uint8_t> raw;
    for (int byte : bytes)
        raw.push_back(uint8_t(byte));
    return DecodeTextLines(raw);
}

std::vector<std::string> Decode(std::string_view text)
{
    return DecodeTextLines(std::vector<uint8_t>(text.begin(), text.end()));
}

using TLines = std::vector<std::string>;

}  // namespace

TEST(TextFile, EncodingsAndLineEnds)
{
    EXPECT_EQ(Decode(""), TLines{});
    EXPECT_EQ(Decode("G0 X1\r\nG1 Y2\nM2"), (TLines{"G0 X1", "G1 Y2", "M2"}));
    EXPECT_EQ(Decode("a\rb\r\rc\n"), (TLines{"a", "b", "", "c"}));
    EXPECT_EQ(Decode("(caf\xC3\xA9)\n"), TLines{"(caf\xC3\xA9)"});
    // UTF-8 with its mark.
    EXPECT_EQ(Decode({0xEF, 0xBB, 0xBF, 'X', '\n'}), TLines{"X"});
    // UTF-16 both ways, with a pair of units.
    EXPECT_EQ(Decode({0xFF, 0xFE, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE, '\r', 0, '\n', 0, 'b', 0}),
              (TLines{"a\xF0\x9F\x98\x80", "b"}));
    EXPECT_EQ(Decode({0xFE, 0xFF, 0, 'P', 0, 'U', 0, ';'}), TLines{"PU;"});
    // Not UTF-8: the 8-bit code page (0xE9 is é, 0x80 the euro sign).
    EXPECT_EQ(Decode({'(', 0xE9, 0x80, ')'}), TLines{"(\xC3\xA9\xE2\x82\xAC)"});
    // A lone surrogate or an overlong form is not UTF-8 either.
    EXPECT_EQ(Decode({0xC0, 0xAF}), TLines{"\xC3\x80\xC2\xAF"});
}

TEST(TextFile, ReadsRegularFilesOnly)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("millrune_textfile_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        std::ofstream(folder / "prog.ngc", std::ios::binary) << "G0 X1\r\nM2\r\n";
    }
    TLines lines;
    std::string error;
    ASSERT_TRUE(ReadTextFileLines((folder / "prog.ngc").string(), lines, error)) << error;
    EXPECT_EQ(lines, (TLines{"G0 X1", "M2"}));

    // A folder, a FIFO (never blocks) and a missing file give a message.
    ASSERT_EQ(::mkfifo((folder / "fifo.ngc").c_str(), 0600), 0);
    for (const char* name : {"", "fifo.ngc", "missing.ngc"}) {
        error.clear();
        EXPECT_FALSE(ReadTextFileLines((folder / name).string(), lines, error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
    // Larger than allowed.
    EXPECT_FALSE(ReadTextFileLines((folder / "prog.ngc").string(), lines, error, 4));
    std::filesystem::remove_all(folder);
}

namespace {

std::vector<uint8_t> Bytes(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// UTF-16 with its mark, from UTF-8 text holding only characters of the BMP
// below U+0800 (enough for these programs).
std::vector<uint8_t> Utf16(std::string_view utf8, bool bigEndian)
{
    std::vector<uint8_t> out = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
    for (std::size_t pos = 0; pos < utf8.size(); ++pos) {
        char16_t unit = uint8_t(utf8[pos]);
        if ((unit & 0xE0) == 0xC0) {
            unit = char16_t(((unit & 0x1F) << 6) | (uint8_t(utf8[pos + 1]) & 0x3F));
            ++pos;
        }
        const uint8_t high = uint8_t(unit >> 8), low = uint8_t(unit & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }
    return out;
}

}  // namespace

TEST(TextFile, Utf16ProgramsReadLikeTheirUtf8Copy)
{
    const std::string program = "G21 G90 (Fr\xC3\xA4sen)\r\nG1 X12.5 Y-3 F600\r\nG0 Z5\r\n";
    const TLines expected = {"G21 G90 (Fr\xC3\xA4sen)", "G1 X12.5 Y-3 F600", "G0 Z5"};
    for (const auto& bytes : {Bytes(program), Utf16(program, false), Utf16(program, true)}) {
        TLines lines;
        std::string error;
        ASSERT_TRUE(DecodeProgramFile(bytes, "part.nc", lines, error)) << error;
        EXPECT_EQ(lines, expected);
    }
}

TEST(TextFile, ProgramFilesMustHoldText)
{
    // Bytes of a file nobody wrote as text: a fixed pseudo-random sequence.
    std::vector<uint8_t> noise(65536);
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 24);
    }
    // The same without any NUL: its control characters give it away.
    std::vector<uint8_t> noNul = noise;
    for (uint8_t& byte : noNul)
        byte = byte == 0 ? 1 : byte;
    std::vector<uint8_t> utf16WithNul = Utf16("G0 X1", false);
    utf16WithNul.insert(utf16WithNul.end(), {0, 0, 'M', 0});

    struct TCase
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool text;
    };
    const TCase cases[] = {
        {"a program", Bytes("G0 X1\nM2\n"), true},
        {"empty", {}, true},
        {"tab, form feed, vertical tab and the DOS end mark", Bytes("G0\tX1\f\vM2\r\n\x1A"), true},
        {"code page 1252", Bytes("(Fr\xE4sen \x80)\n"), true},
        {"UTF-16 with its mark", Utf16("G0 X1\r\nM2", false), true},
        {"one control character in twenty bytes", Bytes("G0 X1\x01 G1 X20 Y30 M2"), true},
        {"two control characters in twenty bytes", Bytes("G0 X1\x01 G1 X20 Y3\x02M2"), false},
        {"one NUL", Bytes(std::string_view("G0 X1\0G1 X2", 11)), false},
        {"UTF-16 without its mark", Bytes(std::string_view("G\0000\0 \0X\0001\0", 10)), false},
        {"UTF-16 with a NUL character", utf16WithNul, false},
        {"random bytes", noise, false},
        {"random bytes without NUL", noNul, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LooksLikeText(c.bytes), c.text);
        TLines lines = {"old"};
        std::string error;
        EXPECT_EQ(DecodeProgramFile(c.bytes, "/tmp/in\x1B.nc", lines, error), c.text);
        if (c.text) {
            EXPECT_EQ(lines, DecodeTextLines(c.bytes));
        } else {
            EXPECT_TRUE(lines.empty());
            EXPECT_NE(error.find("not a text file"), std::string::npos) << error;
            EXPECT_NE(error.find("/tmp/in\\x1B.nc"), std::string::npos) << error;
        }
    }
}

TEST(TextFile, ControlCharactersAreEscaped)
{
    const std::pair<std::string, std::string> cases[] = {
        {"G0 X1", "G0 X1"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
        {"tab\there\r\n", "tab\\x09here\\x0D\\x0A"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(EscapeControlChars(text), escaped);
}
