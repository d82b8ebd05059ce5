// Program files read a piece at a time (ReadProgramFileLines): every seam
// between two pieces (a CR LF, a UTF-8 sequence, a UTF-16 pair, a line
// longer than a piece, a code-page byte after the seam that changes how the
// lines before it decode) gives the lines the whole file gives; a stop asked
// between two pieces ends the read there; and what the read holds at its
// peak is its lines and one piece, so that a file at the memory budget
// loads within about the budget, and one past it is refused holding no line.
//
// The heap is counted by this program's own operator new and delete (all
// the reader's strings and lists come through them), at every allocation:
// the peak is exact, not sampled.

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/ProgramMemory.h"
#include "platform/TextFile.h"

namespace {

std::atomic<int64_t> HeapInUse{0};
std::atomic<int64_t> HeapPeak{0};

void CountAllocation(void* block)
{
    const int64_t now = HeapInUse.fetch_add(int64_t(malloc_usable_size(block))) + int64_t(malloc_usable_size(block));
    int64_t peak = HeapPeak.load();
    while (now > peak && !HeapPeak.compare_exchange_weak(peak, now)) {
    }
}

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    CountAllocation(block);
    return block;
}

void Release(void* block) noexcept
{
    if (block == nullptr)
        return;
    HeapInUse.fetch_sub(int64_t(malloc_usable_size(block)));
    std::free(block);
}

}  // namespace

// The whole test program's allocations pass here; only these tests read the counts.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }

namespace {

using TLines = std::vector<std::string>;
using TBytes = std::vector<uint8_t>;

constexpr std::size_t Piece = ProgramReadPieceBytes;

// The heap's growth from now to its peak.
class THeapWatch
{
public:
    THeapWatch() : FBase(HeapInUse.load()) { HeapPeak.store(FBase); }
    int64_t Growth() const { return HeapPeak.load() - FBase; }

private:
    int64_t FBase;
};

// What lines take once loaded, by the one measure.
int64_t Loaded(const TLines& lines)
{
    int64_t text = 0;
    for (const std::string& line : lines)
        text += int64_t(line.size());
    return ProgramMemoryBytes(int64_t(lines.size()), text);
}

void Append(TBytes& bytes, std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }

// UTF-16 LE units of ASCII text.
void AppendWide(TBytes& bytes, std::string_view text)
{
    for (const char c : text)
        bytes.insert(bytes.end(), {uint8_t(c), 0});
}

// Lines of filler (64 bytes each, one unit wide or two), then one shorter
// line, so that the bytes reach exactly `at`.
void FillTo(TBytes& bytes, std::size_t at, bool wide)
{
    const std::size_t unit = wide ? 2 : 1;
    const std::string line = "G1 X1.25 Y2.5 (a line of filler that runs to sixty-four bytes)\n";
    while (bytes.size() + 2 * line.size() * unit <= at)
        wide ? AppendWide(bytes, line) : Append(bytes, line);
    const std::size_t left = (at - bytes.size()) / unit;
    const std::string last = left > 1 ? std::string(left - 1, 'Y') + "\n" : std::string(left, '\n');
    wide ? AppendWide(bytes, last) : Append(bytes, last);
}

class ProgramReadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::string Write(const TBytes& bytes) const
    {
        const std::filesystem::path path = Folder / "program.nc";
        std::ofstream(path, std::ios::binary) << std::string(bytes.begin(), bytes.end());
        return path.string();
    }

    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("millrune_programread_" + std::to_string(::getpid()));
};

// Each file puts something across the seam of the first two pieces (or of
// more); read in pieces it gives the lines that decoding it whole gives,
// and it is taken at exactly what those lines take and refused a byte below.
TEST_F(ProgramReadTest, EverySeamBetweenPiecesReadsAsTheWholeFile)
{
    struct TCase
    {
        const char* name;
        TBytes bytes;
    };
    std::vector<TCase> cases;
    {
        TBytes bytes;
        FillTo(bytes, Piece - 1, false);
        Append(bytes, "G0 X1\r\nG0 X2\n");  // CR the last byte of the first piece
        cases.push_back({"CR | LF", bytes});
    }
    {
        TBytes bytes;
        FillTo(bytes, Piece - 6, false);
        Append(bytes, "G0 X1\r\rG0 X2");  // a lone CR on either side; no end on the last line
        cases.push_back({"CR | CR and a last line without its end", bytes});
    }
    {
        TBytes bytes;
        FillTo(bytes, Piece - 3, false);
        Append(bytes, "(\xE2\x82\xAC \xC3\xA9)\n");  // the euro sign cut after its second byte
        cases.push_back({"a UTF-8 sequence cut by the seam", bytes});
    }
    {
        TBytes bytes;
        Append(bytes, "\xEF\xBB\xBF(marked)\n");
        FillTo(bytes, Piece - 10, false);
        Append(bytes, "(across the seam)");
        cases.push_back({"UTF-8 with its mark, the last line across the seam", bytes});
    }
    {
        // Valid UTF-8 up to the last byte, which only code page 1252 reads:
        // the lines of the first piece decode as 1252 too.
        TBytes bytes;
        Append(bytes, "(Fr\xC3\xA4sen)\n");
        FillTo(bytes, Piece - 4, false);
        Append(bytes, "(the seam)\n(euro \x80)\n");
        cases.push_back({"a code-page byte after the seam", bytes});
    }
    {
        // A line of code page 1252 longer than a piece, across two seams.
        TBytes bytes;
        Append(bytes, "G0 X0\n(");
        for (std::size_t index = 0; bytes.size() < 2 * Piece + 100; ++index)
            bytes.push_back(index % 61 == 0 ? 0xE9 : uint8_t('a' + index % 26));
        Append(bytes, ")\nG0 X1\n");
        cases.push_back({"a line longer than a piece", bytes});
    }
    {
        // A surrogate pair whose high unit ends the first piece.
        TBytes bytes = {0xFF, 0xFE};
        FillTo(bytes, Piece - 4, true);
        AppendWide(bytes, "(");
        bytes.insert(bytes.end(), {0x3D, 0xD8, 0x00, 0xDE});
        AppendWide(bytes, ")\r\n");
        cases.push_back({"a UTF-16 pair cut by the seam", bytes});
    }
    {
        TBytes bytes = {0xFE, 0xFF};
        TBytes little = {0xFF, 0xFE};
        FillTo(little, Piece - 2, true);
        AppendWide(little, "\r\nG0 X1\r\n");
        little.push_back('Z');  // an odd last byte is no unit
        for (std::size_t at = 2; at + 1 < little.size(); at += 2)
            bytes.insert(bytes.end(), {little[at + 1], little[at]});
        bytes.push_back('Z');
        cases.push_back({"UTF-16 big-endian CR | LF", bytes});
    }

    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), Piece);
        const std::string path = Write(c.bytes);
        const TLines expected = DecodeTextLines(c.bytes);
        TLines lines;
        std::string error;
        ASSERT_TRUE(ReadProgramFileLines(path, lines, error, Loaded(expected))) << error;
        EXPECT_TRUE(lines == expected) << lines.size() << " lines read, " << expected.size() << " expected";
        lines = {"old"};
        EXPECT_FALSE(ReadProgramFileLines(path, lines, error, Loaded(expected) - 1));
        EXPECT_TRUE(lines.empty());
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
        // The same bytes from memory.
        ASSERT_TRUE(DecodeProgramFile(c.bytes, path, lines, error, Loaded(expected))) << error;
        EXPECT_TRUE(lines == expected);
    }
}

// A file of three and a half pieces, read twice (the measure, then the
// lines): a stop asked at any look ends the read there, with no lines and
// the reason; not one piece more is read.
TEST_F(ProgramReadTest, AStopEndsTheReadBetweenTwoPieces)
{
    TBytes bytes;
    FillTo(bytes, 3 * Piece + Piece / 2, false);
    const std::string path = Write(bytes);
    // Each pass looks before each of its four pieces and before its end.
    constexpr int Looks = 2 * (4 + 1);
    int looks = 0;
    TLines lines;
    std::string error;
    ASSERT_TRUE(ReadProgramFileLines(path, lines, error, ProgramMemoryBudget(), "G-code", [&] {
        ++looks;
        return false;
    })) << error;
    EXPECT_EQ(looks, Looks);
    EXPECT_EQ(lines.size(), DecodeTextLines(bytes).size());

    for (int stopAt = 1; stopAt <= Looks; ++stopAt) {
        SCOPED_TRACE(stopAt);
        looks = 0;
        lines = {"old"};
        EXPECT_FALSE(ReadProgramFileLines(path, lines, error, ProgramMemoryBudget(), "G-code",
                                          [&] { return ++looks >= stopAt; }));
        EXPECT_EQ(looks, stopAt);
        EXPECT_TRUE(lines.empty());
        EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

// Ten megabytes of 1000-character comment lines, as UTF-8, with one
// byte of code page 1252 on the first line, and as UTF-16: what the read
// holds at its peak is what its lines take, by the measure of the budget,
// and one piece. At that budget it loads; a byte below, it is refused
// before a line is made (the peak is the piece alone); at a third of its
// size it is refused before the file is read to its end.
TEST_F(ProgramReadTest, LongLinesAreHeldAsTheirLinesAndOnePiece)
{
    const std::string comment = "(" + std::string(998, 'c') + ")";
    struct TCase
    {
        const char* name;
        TBytes bytes;
    };
    std::vector<TCase> cases(3);
    cases[0].name = "UTF-8";
    cases[1].name = "code page 1252";
    cases[2].name = "UTF-16";
    cases[2].bytes = {0xFF, 0xFE};
    for (int line = 0; line < 10000; ++line) {
        Append(cases[0].bytes, comment + "\n");
        Append(cases[1].bytes, (line == 0 ? "(\xE9" + comment.substr(2) : comment) + "\n");
        AppendWide(cases[2].bytes, comment + "\r\n");
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write(c.bytes);
        const TLines expected = DecodeTextLines(c.bytes);
        const int64_t loaded = Loaded(expected);
        TLines lines;
        std::string error;
        {
            const THeapWatch heap;
            ASSERT_TRUE(ReadProgramFileLines(path, lines, error, loaded)) << error;
            EXPECT_LE(heap.Growth(), loaded + int64_t(Piece) + 65536);
        }
        EXPECT_TRUE(lines == expected);
        TLines().swap(lines);
        {
            const THeapWatch heap;
            EXPECT_FALSE(ReadProgramFileLines(path, lines, error, loaded - 1));
            EXPECT_NE(error.find("too large"), std::string::npos) << error;
            EXPECT_LE(heap.Growth(), int64_t(Piece) + 65536);
        }
        int pieces = 0;
        EXPECT_FALSE(ReadProgramFileLines(path, lines, error, int64_t(c.bytes.size()) / 3, "G-code", [&] {
            ++pieces;
            return false;
        }));
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
        EXPECT_LT(int64_t(pieces) * int64_t(Piece), int64_t(c.bytes.size())) << "the whole file was read";
    }
}

}  // namespace
