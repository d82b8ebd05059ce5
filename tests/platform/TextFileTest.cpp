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
