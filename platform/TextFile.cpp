#include "platform/TextFile.h"

#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Code points of 0x80..0x9F in code page 1252; 0 where the page has none
// (those bytes become U+FFFD).
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Appends the UTF-8 form of one code-page-1252 byte.
void AppendCp1252(std::string& out, uint8_t byte)
{
    if (byte < 0x80)
        out += char(byte);
    else if (byte < 0xA0)
        AppendUtf8(out, Cp1252High[byte - 0x80] ? Cp1252High[byte - 0x80] : 0xFFFD);
    else
        AppendUtf8(out, byte);
}

// Bytes of the UTF-8 form of a code point (U+FFFD for a lone surrogate: 3).
constexpr int Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Bytes of the UTF-8 form of one code-page-1252 byte.
int Cp1252Length(uint8_t byte)
{
    if (byte < 0x80)
        return 1;
    if (byte < 0xA0)
        return Cp1252High[byte - 0x80] ? Utf8Length(Cp1252High[byte - 0x80]) : 3;
    return 2;
}

// UTF-16 decoded a piece at a time: a high surrogate at the end of one
// piece pairs with a low one at the start of the next. Pieces hold whole
// units (even lengths); a surrogate without its partner becomes U+FFFD.
class TUtf16Decoder
{
public:
    explicit TUtf16Decoder(bool bigEndian) : FBigEndian(bigEndian) {}

    void Append(std::span<const uint8_t> bytes, std::string& out)
    {
        for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
            const char16_t unit = FBigEndian ? char16_t((bytes[index] << 8) | bytes[index + 1])
                                             : char16_t((bytes[index + 1] << 8) | bytes[index]);
            if (FHigh != 0) {
                const char16_t high = std::exchange(FHigh, char16_t(0));
                if (unit >= 0xDC00 && unit < 0xE000) {
                    AppendUtf8(out, 0x10000 + ((char32_t(high) - 0xD800) << 10) + (unit - 0xDC00));
                    continue;
                }
                AppendUtf8(out, 0xFFFD);
            }
            if (unit >= 0xD800 && unit < 0xDC00)
                FHigh = unit;
            else
                AppendUtf8(out, unit >= 0xDC00 && unit < 0xE000 ? char32_t(0xFFFD) : char32_t(unit));
        }
    }

    // The end of a line or of the text: a high surrogate waiting is alone.
    void Finish(std::string& out)
    {
        if (std::exchange(FHigh, char16_t(0)) != 0)
            AppendUtf8(out, 0xFFFD);
    }

private:
    bool FBigEndian;
    char16_t FHigh = 0;
};

std::string Utf16Text(std::span<const uint8_t> bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    TUtf16Decoder decoder(bigEndian);
    decoder.Append(bytes, out);
    decoder.Finish(out);
    return out;
}

std::string Cp1252Text(std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t byte : bytes)
        AppendCp1252(out, byte);
    return out;
}

// UTF-8 checked a byte at a time, so that a file is checked as it is read:
// a sequence may run across two pieces.
class TUtf8Check
{
public:
    void Feed(std::span<const uint8_t> bytes)
    {
        for (std::size_t index = 0; index < bytes.size() && !FInvalid; ++index) {
            const uint8_t byte = bytes[index];
            if (FNeed == 0) {
                if (byte < 0x80)
                    continue;
                if ((byte & 0xE0) == 0xC0)
                    Begin(2, byte & 0x1F);
                else if ((byte & 0xF0) == 0xE0)
                    Begin(3, byte & 0x0F);
                else if ((byte & 0xF8) == 0xF0)
                    Begin(4, byte & 0x07);
                else
                    FInvalid = true;
                continue;
            }
            if ((byte & 0xC0) != 0x80) {
                FInvalid = true;
                continue;
            }
            FCp = (FCp << 6) | (byte & 0x3F);
            // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
            constexpr char32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (--FNeed == 0 && (FCp < Smallest[FLength] || (FCp >= 0xD800 && FCp < 0xE000) || FCp > 0x10FFFF))
                FInvalid = true;
        }
    }
    // After the last byte: a sequence cut short is no UTF-8.
    bool Valid() const { return !FInvalid && FNeed == 0; }

private:
    void Begin(int length, char32_t cp)
    {
        FLength = length;
        FNeed = length - 1;
        FCp = cp;
    }

    int FLength = 0;
    int FNeed = 0;
    char32_t FCp = 0;
    bool FInvalid = false;
};

// The UTF-8 text of a file is either the file's own bytes (a byte span) or
// a decoded copy (a string view); the line helpers below take either.

// Calls line(offset, length) for each line of text: lines end at CR LF, LF
// or a lone CR; a last line without an end counts, an empty text has none.
template <class TText, class TLine>
void ForEachLine(const TText& text, TLine line)
{
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto c = text[pos];
        if (c != '\r' && c != '\n')
            continue;
        line(start, pos - start);
        if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            ++pos;
        start = pos + 1;
    }
    if (start < text.size())
        line(start, text.size() - start);
}

template <class TText>
std::vector<std::string> SplitLines(const TText& text, std::size_t count = 0)
{
    std::vector<std::string> lines;
    lines.reserve(count);
    ForEachLine(text, [&](std::size_t start, std::size_t length) {
        const auto first = text.begin() + std::ptrdiff_t(start);
        lines.emplace_back(first, first + std::ptrdiff_t(length));
    });
    return lines;
}

bool IsUtf16WithMark(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

// The UTF-8 text of a file's bytes: a view of the bytes themselves when they
// are UTF-8 already (no copy of a large file), else the decoded copy.
class TDecodedText
{
public:
    explicit TDecodedText(std::span<const uint8_t> bytes)
    {
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
            const auto body = bytes.subspan(3);
            if (IsValidUtf8(body))
                FBorrowed = body;
            else
                FOwned = Cp1252Text(body);
        } else if (IsUtf16WithMark(bytes)) {
            FOwned = Utf16Text(bytes.subspan(2), bytes[0] == 0xFE);
        } else if (IsValidUtf8(bytes)) {
            FBorrowed = bytes;
        } else {
            FOwned = Cp1252Text(bytes);
        }
    }

    // use(text) with the text as the file's bytes or as the decoded copy.
    template <class TUse>
    auto Use(TUse use) const
    {
        return FBorrowed.empty() ? use(std::string_view(FOwned)) : use(FBorrowed);
    }

private:
    std::span<const uint8_t> FBorrowed;
    std::string FOwned;
};

}  // namespace

bool IsValidUtf8(std::span<const uint8_t> bytes)
{
    TUtf8Check check;
    check.Feed(bytes);
    return check.Valid();
}

std::vector<std::string> DecodeTextLines(std::span<const uint8_t> bytes)
{
    return TDecodedText(bytes).Use([](const auto& text) { return SplitLines(text); });
}

namespace {

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, std::size_t maxBytes)
{
    // Never blocks on a FIFO or device that happens to carry the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "Cannot open file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        error = "\"" + path + "\" is not a file.";
        return false;
    }
    if (uint64_t(info.st_size) > uint64_t(maxBytes)) {
        ::close(fd);
        error = "File \"" + path + "\" is too large.";
        return false;
    }
    bytes.assign(std::size_t(info.st_size), 0);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int code = errno;
            ::close(fd);
            bytes.clear();
            error = "Error reading file \"" + path + "\": " + std::strerror(code);
            return false;
        }
        if (got == 0)
            break;
        filled += std::size_t(got);
    }
    ::close(fd);
    bytes.resize(filled);
    return true;
}

// Control characters that text files hold: tab, line feed, vertical tab,
// form feed, carriage return, and the end-of-file mark of old DOS editors.
bool IsTextControl(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1A; }

bool IsStrange(char32_t c) { return (c < 0x20 && !IsTextControl(c)) || c == 0x7F; }

// UTF-16 without its mark: in its first bytes, nearly every other byte is a
// NUL (the high byte of Latin text) and nearly none of the others is.
bool LooksLikeUtf16WithoutMark(std::span<const uint8_t> bytes)
{
    const std::size_t count = std::min<std::size_t>(bytes.size(), 4096) & ~std::size_t(1);
    if (count < 4)
        return false;
    std::size_t nulAt[2] = {0, 0};
    for (std::size_t index = 0; index < count; ++index)
        nulAt[index % 2] += bytes[index] == 0 ? 1 : 0;
    const std::size_t half = count / 2;
    return (nulAt[0] * 10 >= half * 9 && nulAt[1] * 10 < half) || (nulAt[1] * 10 >= half * 9 && nulAt[0] * 10 < half);
}

std::string TooLargeText(const std::string& fileName, int64_t budget, std::string_view openedAs)
{
    return "\"" + EscapeControlChars(fileName) + "\" is too large: a loaded program may take at most " +
        ProgramMemoryBoundText(budget) + ", and its lines need more; it cannot be opened as " + std::string(openedAs) +
        ".";
}

std::string NotTextText(const std::string& fileName, std::span<const uint8_t> firstBytes, std::string_view openedAs)
{
    return "\"" + EscapeControlChars(fileName) + "\" is not a text file " +
        (LooksLikeUtf16WithoutMark(firstBytes)
             ? std::string("that can be read: it looks like UTF-16 text without its byte-order mark (save it as "
                           "UTF-8, or as UTF-16 with the mark)")
             : std::string("(it holds bytes that no program text has)")) +
        "; it cannot be opened as " + std::string(openedAs) + ".";
}

// ---- program files, a piece at a time ---------------------------------------------------
//
// A program file is read twice, a piece at a time, and never held whole:
//
//   1. the census: whether it is text, whether it is UTF-8 (else code page
//      1252, unless a mark says UTF-16), how many lines it makes and how many
//      bytes of text they hold once decoded. Nothing is made; a file is
//      refused here as soon as what it has shown, plus one byte for every
//      byte still unread, passes the memory budget.
//   2. the split: each piece is cut at its line ends and each line decoded
//      into its string, in a list reserved for the census' count. A line
//      that runs across pieces grows in a string reserved for its length,
//      which the census noted too.
//
// So a file the reader accepts is held as its lines and one piece, and the
// lines take what the measure of platform/ProgramMemory.h counts (the 168
// bytes a line count the parsed block and record that come after). Between
// pieces, both passes ask whether to stop (a load cancelled).

enum class TTextCode
{
    Utf8,
    Cp1252,
    Utf16Le,
    Utf16Be,
};

// A file's bytes, a piece at a time, from its start.
class TPieces
{
public:
    virtual ~TPieces() = default;
    // The next piece, empty at the end; false (with the message) when the
    // bytes cannot be read. Pieces are ProgramReadPieceBytes long but the
    // last, so a second pass meets the same pieces.
    virtual bool Next(std::span<const uint8_t>& piece, std::string& error) = 0;
    virtual bool Rewind(std::string& error) = 0;
    virtual int64_t Size() const = 0;
};

// Bytes already in memory.
class TSpanPieces final : public TPieces
{
public:
    explicit TSpanPieces(std::span<const uint8_t> bytes) : FBytes(bytes) {}
    bool Next(std::span<const uint8_t>& piece, std::string&) override
    {
        piece = FBytes.subspan(FAt, std::min(ProgramReadPieceBytes, FBytes.size() - FAt));
        FAt += piece.size();
        return true;
    }
    bool Rewind(std::string&) override
    {
        FAt = 0;
        return true;
    }
    int64_t Size() const override { return int64_t(FBytes.size()); }

private:
    std::span<const uint8_t> FBytes;
    std::size_t FAt = 0;
};

// A regular file, through one buffer of a piece.
class TFilePieces final : public TPieces
{
public:
    ~TFilePieces() override
    {
        if (FFd >= 0)
            ::close(FFd);
    }

    bool Open(const std::string& path, std::string& error)
    {
        FPath = path;
        // Never blocks on a FIFO or device that happens to carry the name.
        FFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (FFd < 0) {
            error = "Cannot open file \"" + path + "\": " + std::strerror(errno);
            return false;
        }
        struct stat info
        {};
        if (::fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode)) {
            error = "\"" + path + "\" is not a file.";
            return false;
        }
        FSize = int64_t(info.st_size);
        FBuffer.resize(std::size_t(std::min<int64_t>(FSize, int64_t(ProgramReadPieceBytes))));
        return true;
    }

    bool Next(std::span<const uint8_t>& piece, std::string& error) override
    {
        // Only the bytes the file had when it was opened: one that grows
        // meanwhile is read as it was.
        const auto want = std::size_t(std::min<int64_t>(FSize - FAt, int64_t(FBuffer.size())));
        std::size_t filled = 0;
        while (filled < want) {
            const ssize_t got = ::read(FFd, FBuffer.data() + filled, want - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = "Error reading file \"" + FPath + "\": " + std::strerror(errno);
                return false;
            }
            if (got == 0)
                break;
            filled += std::size_t(got);
        }
        FAt += int64_t(filled);
        piece = std::span<const uint8_t>(FBuffer.data(), filled);
        return true;
    }

    bool Rewind(std::string& error) override
    {
        FAt = 0;
        if (::lseek(FFd, 0, SEEK_SET) == 0)
            return true;
        error = "Error reading file \"" + FPath + "\": " + std::strerror(errno);
        return false;
    }

    int64_t Size() const override { return FSize; }

private:
    std::string FPath;
    int FFd = -1;
    int64_t FSize = 0;
    int64_t FAt = 0;
    std::vector<uint8_t> FBuffer;
};

// The first pass (see above).
class TCensus
{
public:
    // alsoText: control characters the kind of file holds as text (LooksLikeText).
    explicit TCensus(std::string_view alsoText = {}) : FAlsoText(alsoText) {}

    // Lengths of a line that runs across pieces, as each decoding makes it.
    struct TLongLine
    {
        int64_t AsUtf8 = 0;
        int64_t AsCp1252 = 0;
    };

    // The first piece says how the text is written.
    void Start(std::span<const uint8_t> first)
    {
        const std::size_t keep = std::min<std::size_t>(first.size(), 4096);
        FFirstBytes.assign(first.begin(), first.begin() + std::ptrdiff_t(keep));
        if (IsUtf16WithMark(first)) {
            FUtf16 = true;
            FBigEndian = first[0] == 0xFE;
            FMark = 2;
        } else if (first.size() >= 3 && first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF) {
            FMark = 3;
        }
    }

    // Each piece in turn; false once a NUL shows the bytes are no text.
    bool Feed(std::span<const uint8_t> piece)
    {
        std::size_t from = 0;
        if (FMarkLeft() > 0) {
            // The mark is no text of a line, but counts as text for the 8-bit check.
            from = std::min<std::size_t>(FMarkLeft(), piece.size());
            if (!FUtf16)
                FUnits += from;
            FRead += int64_t(from);
        }
        const auto body = piece.subspan(from);
        if (FUtf16)
            FeedUtf16(body);
        else
            FeedBytes(body);
        FRead += int64_t(body.size());
        // A line still open at a piece's end runs across pieces.
        FCrossing = FCrossing || FInLine;
        return !FNul;
    }

    // The least the file's lines can take, from what is read so far: the
    // lines and text seen, and every unread byte (unit) at least one byte
    // of text or of a line end, which costs far more.
    int64_t Floor(int64_t fileSize) const
    {
        int64_t unread = std::max<int64_t>(fileSize - FRead, 0) / (FUtf16 ? 2 : 1);
        // The end of the line under way is counted with it (a CR LF: two
        // units), and so is the LF of a CR LF that a seam cut.
        unread -= std::min<int64_t>(unread, FInLine ? 2 : FAfterReturn ? 1 : 0);
        return ProgramMemoryBytes(FEnds + (FInLine ? 1 : 0), FUtf16 ? FUtf16Text : FUtf8Text) + unread;
    }

    // ---- after the last piece ----

    bool IsText() const { return !FNul && FStrange * 20 <= FUnits; }
    std::span<const uint8_t> FirstBytes() const { return FFirstBytes; }

    TTextCode Code() const
    {
        if (FUtf16)
            return FBigEndian ? TTextCode::Utf16Be : TTextCode::Utf16Le;
        return FUtf8.Valid() ? TTextCode::Utf8 : TTextCode::Cp1252;
    }
    std::size_t MarkBytes() const { return FMark; }
    int64_t Lines() const { return FEnds + (FInLine ? 1 : 0); }
    int64_t TextBytes() const
    {
        return FUtf16 ? FUtf16Text + (FHigh ? 3 : 0) : Code() == TTextCode::Utf8 ? FUtf8Text : FCp1252Text;
    }
    int64_t Bytes() const { return ProgramMemoryBytes(Lines(), TextBytes()); }

    // The decoded length of every line that runs across pieces, in order.
    std::vector<int64_t> LongLines()
    {
        if (FHigh)
            FLine.AsUtf8 += 3;  // the U+FFFD of a high surrogate at the end
        EndLine();
        std::vector<int64_t> lengths;
        lengths.reserve(FLongLines.size());
        const bool cp1252 = Code() == TTextCode::Cp1252;
        for (const TLongLine& line : FLongLines)
            lengths.push_back(cp1252 ? line.AsCp1252 : line.AsUtf8);
        return lengths;
    }

private:
    std::size_t FMarkLeft() const { return FRead < int64_t(FMark) ? FMark - std::size_t(FRead) : 0; }

    bool Strange(char32_t c) const { return IsStrange(c) && FAlsoText.find(char(c)) == std::string_view::npos; }

    void EndLine()
    {
        if (FCrossing)
            FLongLines.push_back(FLine);
        FCrossing = false;
        FLine = {};
    }

    // A line end unit: CR LF is one end, a lone CR or LF one each.
    void LineEnd(char32_t c)
    {
        if (!(c == '\n' && FAfterReturn)) {
            ++FEnds;
            EndLine();
        }
        FAfterReturn = c == '\r';
        FInLine = false;
    }

    void FeedBytes(std::span<const uint8_t> bytes)
    {
        FUtf8.Feed(bytes);
        FUnits += bytes.size();
        int64_t plain = 0;  // printable ASCII, the bulk of any program
        for (const uint8_t byte : bytes) {
            if (byte >= 0x20 && byte < 0x7F) {
                ++plain;
                continue;
            }
            if (plain > 0) {
                Text(plain, plain);
                plain = 0;
            }
            if (byte == '\r' || byte == '\n') {
                LineEnd(byte);
                continue;
            }
            FNul = FNul || byte == 0;
            FStrange += Strange(byte) ? 1 : 0;
            Text(1, Cp1252Length(byte));
        }
        if (plain > 0)
            Text(plain, plain);
    }

    void Text(int64_t asUtf8, int64_t asCp1252)
    {
        FInLine = true;
        FAfterReturn = false;
        FUtf8Text += asUtf8;
        FCp1252Text += asCp1252;
        FLine.AsUtf8 += asUtf8;
        FLine.AsCp1252 += asCp1252;
    }

    void FeedUtf16(std::span<const uint8_t> bytes)
    {
        for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
            const char16_t unit = FBigEndian ? char16_t((bytes[index] << 8) | bytes[index + 1])
                                             : char16_t((bytes[index + 1] << 8) | bytes[index]);
            ++FUnits;
            FNul = FNul || unit == 0;
            FStrange += Strange(unit) ? 1 : 0;
            if (FHigh) {
                FHigh = false;
                if (unit >= 0xDC00 && unit < 0xE000) {
                    Utf16Text(4);
                    continue;
                }
                Utf16Text(3);  // U+FFFD
            }
            if (unit == '\r' || unit == '\n')
                LineEnd(unit);
            else if (unit >= 0xD800 && unit < 0xDC00)
                HighSurrogate();
            else
                Utf16Text(unit >= 0xDC00 && unit < 0xE000 ? 3 : Utf8Length(unit));
        }
    }

    // Text whose length the next unit decides (4 bytes with a low surrogate).
    void HighSurrogate()
    {
        FHigh = true;
        FInLine = true;
        FAfterReturn = false;
    }

    void Utf16Text(int64_t bytes)
    {
        FInLine = true;
        FAfterReturn = false;
        FUtf16Text += bytes;
        FLine.AsUtf8 += bytes;
    }

    std::vector<uint8_t> FFirstBytes;
    std::string_view FAlsoText;
    bool FUtf16 = false, FBigEndian = false;
    std::size_t FMark = 0;
    int64_t FRead = 0;
    // Whether it is text: units, those no text holds, a NUL.
    uint64_t FUnits = 0, FStrange = 0;  // 64 bits: twenty times a gigabyte passes 32
    bool FNul = false;
    TUtf8Check FUtf8;
    // Lines: ends seen, text in each decoding, the line under way.
    int64_t FEnds = 0, FUtf8Text = 0, FCp1252Text = 0, FUtf16Text = 0;
    bool FInLine = false, FAfterReturn = false, FHigh = false, FCrossing = false;
    TLongLine FLine;
    std::vector<TLongLine> FLongLines;
};

// The second pass (see above): lines out of the pieces.
class TSplitter
{
public:
    TSplitter(TTextCode code, std::size_t markBytes, std::vector<int64_t> longLines, std::vector<std::string>& lines)
        : FCode(code), FMarkLeft(markBytes), FLongLines(std::move(longLines)), FLines(lines),
          FUtf16(code == TTextCode::Utf16Be)
    {}

    void Feed(std::span<const uint8_t> piece)
    {
        const std::size_t skip = std::min(FMarkLeft, piece.size());
        FMarkLeft -= skip;
        piece = piece.subspan(skip);
        const std::size_t unit = Utf16() ? 2 : 1;
        std::size_t start = 0;
        for (std::size_t at = 0; at + unit <= piece.size(); at += unit) {
            const char16_t c = Utf16() ? UnitAt(piece, at) : char16_t(piece[at]);
            if (c != '\r' && c != '\n')
                continue;
            if (c == '\n' && FAfterReturn && at == start && !FBuilding) {
                // The LF of a CR LF whose CR ended the piece before.
                FAfterReturn = false;
                start = at + unit;
                continue;
            }
            EndLine(piece.subspan(start, at - start));
            FAfterReturn = c == '\r';
            if (FAfterReturn && at + 2 * unit <= piece.size() &&
                (Utf16() ? UnitAt(piece, at + unit) : char16_t(piece[at + unit])) == '\n') {
                at += unit;
                FAfterReturn = false;
            }
            start = at + unit;
        }
        // (Whole units: an odd byte at the end of UTF-16 is no text.)
        const std::size_t left = piece.size() - std::min(start, piece.size());
        const auto rest = piece.subspan(piece.size() - left, left - left % unit);
        if (!rest.empty()) {
            FAfterReturn = false;
            if (!FBuilding) {
                FBuilding = true;
                FLine.clear();
                FLine.reserve(std::size_t(FLongLine < FLongLines.size() ? FLongLines[FLongLine++] : 0));
            }
            Decode(rest, FLine);
        }
    }

    // After the last piece: a last line without its end.
    void Finish()
    {
        if (FBuilding)
            EndLine({});
    }

    int64_t TextBytes() const { return FTextBytes; }

private:
    bool Utf16() const { return FCode == TTextCode::Utf16Le || FCode == TTextCode::Utf16Be; }

    char16_t UnitAt(std::span<const uint8_t> bytes, std::size_t at) const
    {
        return FCode == TTextCode::Utf16Be ? char16_t((bytes[at] << 8) | bytes[at + 1])
                                           : char16_t((bytes[at + 1] << 8) | bytes[at]);
    }

    void Decode(std::span<const uint8_t> bytes, std::string& out)
    {
        switch (FCode) {
        case TTextCode::Utf8: out.append(bytes.begin(), bytes.end()); break;
        case TTextCode::Cp1252:
            // Runs of ASCII, the bulk of any program, in one append each.
            for (std::size_t at = 0; at < bytes.size();) {
                std::size_t end = at;
                while (end < bytes.size() && bytes[end] < 0x80)
                    ++end;
                out.append(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end));
                if (end < bytes.size())
                    AppendCp1252(out, bytes[end++]);
                at = end;
            }
            break;
        case TTextCode::Utf16Le:
        case TTextCode::Utf16Be: FUtf16.Append(bytes, out); break;
        }
    }

    void EndLine(std::span<const uint8_t> last)
    {
        if (FBuilding) {
            Decode(last, FLine);
            if (Utf16())
                FUtf16.Finish(FLine);
            FTextBytes += int64_t(FLine.size());
            FLines.push_back(std::move(FLine));
            FLine = {};
            FBuilding = false;
            return;
        }
        if (FCode == TTextCode::Utf8) {
            FLines.emplace_back(last.begin(), last.end());
        } else {
            // Decoded aside, so that the line's string holds what it needs.
            FScratch.clear();
            Decode(last, FScratch);
            if (Utf16())
                FUtf16.Finish(FScratch);
            FLines.emplace_back(FScratch);
        }
        FTextBytes += int64_t(FLines.back().size());
    }

    TTextCode FCode;
    std::size_t FMarkLeft;
    std::vector<int64_t> FLongLines;
    std::size_t FLongLine = 0;
    std::vector<std::string>& FLines;
    TUtf16Decoder FUtf16;
    std::string FLine, FScratch;
    bool FBuilding = false, FAfterReturn = false;
    int64_t FTextBytes = 0;
};

// Both passes over the pieces.
bool ReadProgramPieces(TPieces& pieces, const std::string& fileName, std::vector<std::string>& lines,
                       std::string& error, int64_t memoryBudget, std::string_view openedAs, const TReadStop& stop,
                       std::string_view alsoText)
{
    const auto stopped = [&] {
        if (!stop || !stop())
            return false;
        error = "Reading \"" + EscapeControlChars(fileName) + "\" was cancelled.";
        return true;
    };
    TCensus census(alsoText);
    std::span<const uint8_t> piece;
    for (bool first = true;; first = false) {
        if (stopped() || !pieces.Next(piece, error))
            return false;
        if (first)
            census.Start(piece);
        if (piece.empty())
            break;
        const bool text = census.Feed(piece);
        if (census.Floor(pieces.Size()) > memoryBudget) {
            error = TooLargeText(fileName, memoryBudget, openedAs);
            return false;
        }
        if (!text)
            break;
    }
    if (!census.IsText()) {
        error = NotTextText(fileName, census.FirstBytes(), openedAs);
        return false;
    }
    if (census.Bytes() > memoryBudget) {
        error = TooLargeText(fileName, memoryBudget, openedAs);
        return false;
    }
    if (!pieces.Rewind(error))
        return false;

    lines.reserve(std::size_t(census.Lines()));
    TSplitter splitter(census.Code(), census.MarkBytes(), census.LongLines(), lines);
    for (;;) {
        if (stopped() || !pieces.Next(piece, error))
            return false;
        if (piece.empty())
            break;
        splitter.Feed(piece);
    }
    splitter.Finish();
    // A file changed between the passes could make more than was measured.
    if (int64_t(lines.size()) != census.Lines() || splitter.TextBytes() != census.TextBytes()) {
        error = "\"" + EscapeControlChars(fileName) + "\" changed while it was read; it cannot be opened as " +
            std::string(openedAs) + ".";
        return false;
    }
    return true;
}

}  // namespace

bool ReadTextFileLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                       std::size_t maxBytes)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error, maxBytes))
        return false;
    lines = DecodeTextLines(bytes);
    return true;
}

bool LooksLikeText(std::span<const uint8_t> bytes, std::string_view alsoText)
{
    TCensus census(alsoText);
    census.Start(bytes);
    census.Feed(bytes);
    return census.IsText();
}

bool DecodeProgramFile(std::span<const uint8_t> bytes, const std::string& fileName, std::vector<std::string>& lines,
                       std::string& error, int64_t memoryBudget, std::string_view openedAs, std::string_view alsoText)
{
    lines.clear();
    TSpanPieces pieces(bytes);
    if (ReadProgramPieces(pieces, fileName, lines, error, memoryBudget, openedAs, {}, alsoText))
        return true;
    std::vector<std::string>().swap(lines);
    return false;
}

bool ReadProgramFileLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                          int64_t memoryBudget, std::string_view openedAs, const TReadStop& stop,
                          std::string_view alsoText)
{
    lines.clear();
    TFilePieces pieces;
    if (pieces.Open(path, error) &&
        ReadProgramPieces(pieces, path, lines, error, memoryBudget, openedAs, stop, alsoText))
        return true;
    std::vector<std::string>().swap(lines);
    return false;
}

std::string EscapeControlChars(std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += Hex[byte >> 4];
            out += Hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}
