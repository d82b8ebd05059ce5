// Outside text files as UTF-8 lines: byte-order marks, UTF-8 without one, the
// 8-bit code page for anything else, and every kind of line end.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <fstream>
#include <sys/stat.h>

#include "platform/ProgramMemory.h"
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

namespace {

class ProgramFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::string Write(const char* name, const std::vector<uint8_t>& bytes) const
    {
        const std::filesystem::path path = Folder / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes.begin(), bytes.end());
        return path.string();
    }

    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("millrune_programfile_" + std::to_string(::getpid()));
};

// What lines take once loaded, by the one measure.
int64_t Loaded(const TLines& lines)
{
    int64_t text = 0;
    for (const std::string& line : lines)
        text += int64_t(line.size());
    return ProgramMemoryBytes(int64_t(lines.size()), text);
}

}  // namespace

// A file is measured by the lines it becomes: taken at the budget, refused
// one byte below it, with the file and the bound named and no lines made.
// The measure is that of the decoded text, which code page 1252 and UTF-16
// make longer or shorter than the file.
TEST_F(ProgramFileTest, ProgramsAreBoundedByWhatTheirLinesTakeOnceLoaded)
{
    std::string program;
    for (int index = 0; index < 1000; ++index)
        program += "G1 X" + std::to_string(index) + " Y" + std::to_string(index % 17) + "\r\n";
    struct TCase
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const TCase cases[] = {
        {"plain.nc", Bytes(program)},
        {"euro.nc", Bytes("(\x80\x80\x80\x80\x80\x80\x80\x80 \xE9)\nG0 X1\rM2")},  // each byte three in UTF-8
        {"wide.nc", Utf16(program, false)},
        {"marked.nc",
         [&] {
             std::vector<uint8_t> bytes = {0xEF, 0xBB, 0xBF};
             bytes.insert(bytes.end(), program.begin(), program.end());
             return bytes;
         }()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.name, c.bytes);
        const TLines expected = DecodeTextLines(c.bytes);
        const int64_t loaded = Loaded(expected);
        TLines lines;
        std::string error;
        ASSERT_TRUE(ReadProgramFileLines(path, lines, error, loaded)) << error;
        EXPECT_EQ(lines, expected);

        lines = {"old"};
        EXPECT_FALSE(ReadProgramFileLines(path, lines, error, loaded - 1));
        EXPECT_TRUE(lines.empty());
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
        EXPECT_NE(error.find(ProgramMemoryBoundText(loaded - 1)), std::string::npos) << error;
        EXPECT_NE(error.find("as G-code"), std::string::npos) << error;
    }
}

// A gigabyte of short lines (179 million of six bytes) is refused once the
// lines read show it, long before the end: here its last 900 MB are a hole
// of NUL bytes, which would make it "not a text file" had it been read whole.
TEST_F(ProgramFileTest, AGigabyteOfShortLinesIsRefusedBeforeItIsRead)
{
    constexpr int64_t Gigabyte = int64_t{1} << 30;
    constexpr int64_t LinesWritten = int64_t{124} << 20;  // bytes of "G0 X1\n" lines, the rest a hole
    const std::filesystem::path path = Folder / "short_lines.nc";
    {
        std::ofstream out(path, std::ios::binary);
        const std::string block = [] {
            std::string text;
            for (int index = 0; index < 65536; ++index)
                text += "G0 X1\n";
            return text;
        }();
        for (int64_t written = 0; written < LinesWritten; written += int64_t(block.size()))
            out.write(block.data(), std::streamsize(block.size()));
    }
    std::filesystem::resize_file(path, Gigabyte);
    // The lines written alone take more than the budget: the refusal comes
    // from them.
    ASSERT_GT(ProgramMemoryBytes(LinesWritten / 6, LinesWritten / 6 * 5), DefaultProgramMemoryBudget);
    TLines lines;
    std::string error;
    EXPECT_FALSE(ReadProgramFileLines(path.string(), lines, error));
    EXPECT_TRUE(lines.empty());
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    EXPECT_NE(error.find(ProgramMemoryBoundText(DefaultProgramMemoryBudget)), std::string::npos) << error;
    EXPECT_EQ(error.find("not a text file"), std::string::npos) << error;
}

// A file larger than the budget is refused from its size alone.
TEST_F(ProgramFileTest, AFileLargerThanTheBudgetIsRefusedFromItsSize)
{
    const std::string path = Write("long_line.nc", Bytes("G1 X1 (a comment that runs on and on)"));
    TLines lines;
    std::string error;
    EXPECT_FALSE(ReadProgramFileLines(path, lines, error, 20));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    ASSERT_TRUE(ReadProgramFileLines(path, lines, error, 168 + 37)) << error;
    EXPECT_EQ(lines, TLines{"G1 X1 (a comment that runs on and on)"});
}

// UTF-16 without its mark is refused as no text, and says why; what the
// file was to become is named.
TEST(TextFile, Utf16WithoutItsMarkIsRefusedWithItsReason)
{
    std::vector<uint8_t> bytes = Utf16("IN;PU0,0;PD400,0;\r\n", false);
    bytes.erase(bytes.begin(), bytes.begin() + 2);
    TLines lines = {"old"};
    std::string error;
    EXPECT_FALSE(DecodeProgramFile(bytes, "wide.plt", lines, error, DefaultProgramMemoryBudget, "an HPGL drawing"));
    EXPECT_TRUE(lines.empty());
    EXPECT_NE(error.find("not a text file"), std::string::npos) << error;
    EXPECT_NE(error.find("UTF-16"), std::string::npos) << error;
    EXPECT_NE(error.find("as an HPGL drawing"), std::string::npos) << error;
    // Other bytes that are no text do not blame UTF-16.
    EXPECT_FALSE(DecodeProgramFile(Bytes(std::string_view("G0\0\0\0\0X1", 8)), "zeros.nc", lines, error));
    EXPECT_EQ(error.find("UTF-16"), std::string::npos) << error;
}

TEST(ProgramMemory, TheBudgetAndItsWords)
{
    const std::pair<int64_t, std::string> amounts[] = {
        {900, "900 bytes"},
        {1536, "1.5 KiB"},
        {int64_t{40} << 20, "40 MiB"},
        {int64_t{2560} << 20, "2.5 GiB"},
        {(int64_t{1} << 30) - 1, "1023 MiB"},
    };
    for (const auto& [bytes, text] : amounts)
        EXPECT_EQ(MemoryAmountText(bytes), text) << bytes;
    if (sizeof(void*) >= 8) {
        // A plain program of 10 million lines of 30 characters loads; the
        // 18 million lines of a 3000 x 3000 checkerboard picture do not, even
        // without their text.
        EXPECT_LE(ProgramMemoryBytes(10'000'000, 300'000'000), DefaultProgramMemoryBudget);
        EXPECT_GT(ProgramMemoryBytes(18'000'005, 0), DefaultProgramMemoryBudget);
    }
    // Lowered for a test, and back; nonsense reads as the default.
    SetProgramMemoryBudget(1000);
    EXPECT_EQ(ProgramMemoryBudget(), 1000);
    SetProgramMemoryBudget(0);
    EXPECT_EQ(ProgramMemoryBudget(), DefaultProgramMemoryBudget);
}
