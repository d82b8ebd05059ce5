#include "platform/TextFile.h"

#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <limits>
#include <cstring>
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

std::string Utf16Text(std::span<const uint8_t> bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t index) {
        const uint8_t a = bytes[2 * index], b = bytes[2 * index + 1];
        return bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a);
    };
    for (std::size_t index = 0; index < units; ++index) {
        const char16_t unit = unitAt(index);
        if (unit >= 0xD800 && unit < 0xDC00 && index + 1 < units) {
            const char16_t low = unitAt(index + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00));
                ++index;
                continue;
            }
        }
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? char32_t(0xFFFD) : char32_t(unit));
    }
    return out;
}

std::string Cp1252Text(std::span<const uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (uint8_t byte : bytes) {
        if (byte < 0x80)
            out += char(byte);
        else if (byte < 0xA0)
            AppendUtf8(out, Cp1252High[byte - 0x80] ? Cp1252High[byte - 0x80] : 0xFFFD);
        else
            AppendUtf8(out, byte);
    }
    return out;
}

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

// What the lines of a decoded text take once loaded (platform/ProgramMemory.h).
struct TLineMeasure
{
    int64_t Lines = 0;
    int64_t TextBytes = 0;

    int64_t Bytes() const { return ProgramMemoryBytes(Lines, TextBytes); }
};

template <class TText>
TLineMeasure MeasureLines(const TText& text)
{
    TLineMeasure measure;
    ForEachLine(text, [&measure](std::size_t, std::size_t length) {
        ++measure.Lines;
        measure.TextBytes += int64_t(length);
    });
    return measure;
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
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const uint8_t lead = bytes[pos];
        int length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            ++pos;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (pos + length > bytes.size())
            return false;
        for (int i = 1; i < length; ++i) {
            if ((bytes[pos + i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (bytes[pos + i] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        constexpr char32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < Smallest[length] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF)
            return false;
        pos += length;
    }
    return true;
}

std::vector<std::string> DecodeTextLines(std::span<const uint8_t> bytes)
{
    return TDecodedText(bytes).Use([](const auto& text) { return SplitLines(text); });
}

namespace {

// Bytes read from a file at a time.
constexpr std::size_t ReadPieceBytes = std::size_t(4) << 20;

// Called after every piece with the bytes read so far and the file's size;
// false stops the reading (with its message in error).
using TPieceCheck = std::function<bool(std::span<const uint8_t> read, int64_t fileSize, std::string& error)>;

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, std::size_t maxBytes,
                   const TPieceCheck& check = {})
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
    const auto size = std::size_t(info.st_size);
    bytes.clear();
    bytes.reserve(size);
    std::size_t filled = 0;
    while (filled < size) {
        // A piece at a time, so that the check sees the file as it comes.
        bytes.resize(std::min(size, filled + ReadPieceBytes));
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
        if (check && !check(std::span<const uint8_t>(bytes.data(), filled), int64_t(size), error)) {
            ::close(fd);
            bytes.clear();
            bytes.shrink_to_fit();
            return false;
        }
    }
    ::close(fd);
    bytes.resize(filled);
    return true;
}

// Control characters that text files hold: tab, line feed, vertical tab,
// form feed, carriage return, and the end-of-file mark of old DOS editors.
bool IsTextControl(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1A; }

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

// The least a file's lines can take once loaded, from the bytes read so far:
// each line end read is a line, and every other byte (UTF-16 unit) is at
// least one byte of text. Counts the new bytes of each piece only.
class TLoadedSizeFloor
{
public:
    int64_t Feed(std::span<const uint8_t> read)
    {
        const bool utf16 = IsUtf16WithMark(read);
        const bool bigEndian = utf16 && read[0] == 0xFE;
        if (utf16) {
            FCounted = std::max<std::size_t>(FCounted, 2);
            for (; FCounted + 1 < read.size(); FCounted += 2) {
                const unsigned unit = bigEndian ? (unsigned(read[FCounted]) << 8) | read[FCounted + 1]
                                                : (unsigned(read[FCounted + 1]) << 8) | read[FCounted];
                Count(unit);
            }
        } else {
            // A UTF-8 mark is no text.
            if (read.size() >= 3 && read[0] == 0xEF && read[1] == 0xBB && read[2] == 0xBF)
                FCounted = std::max<std::size_t>(FCounted, 3);
            const auto from = read.begin() + std::ptrdiff_t(std::min(FCounted, read.size()));
            FUnits += read.end() - from;
            FLineFeeds += std::count(from, read.end(), uint8_t('\n'));
            FReturns += std::count(from, read.end(), uint8_t('\r'));
            FCounted = read.size();
        }
        // CR LF is one line end; a lone CR or LF is one too.
        return ProgramMemoryBytes(std::max(FLineFeeds, FReturns), FUnits - FLineFeeds - FReturns);
    }

    // The least the whole file takes, from its size alone: every byte (unit)
    // but a UTF-8 mark is text or part of a line end, which costs far more.
    static int64_t OfSize(std::span<const uint8_t> read, int64_t fileSize)
    {
        return IsUtf16WithMark(read) ? (fileSize - 2) / 2 : fileSize - 3;
    }

private:
    void Count(unsigned unit)
    {
        ++FUnits;
        FLineFeeds += unit == '\n' ? 1 : 0;
        FReturns += unit == '\r' ? 1 : 0;
    }

    std::size_t FCounted = 0;
    int64_t FUnits = 0, FLineFeeds = 0, FReturns = 0;
};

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
    const auto strangeControl = [alsoText](char32_t c) {
        return ((c < 0x20 && !IsTextControl(c)) || c == 0x7F) && alsoText.find(char(c)) == std::string_view::npos;
    };
    uint64_t strange = 0, units = 0;  // 64 bits: twenty times a gigabyte passes 32
    if (IsUtf16WithMark(bytes)) {
        const bool bigEndian = bytes[0] == 0xFE;
        for (std::size_t index = 2; index + 1 < bytes.size(); index += 2) {
            const char16_t unit = bigEndian ? char16_t((bytes[index] << 8) | bytes[index + 1])
                                            : char16_t((bytes[index + 1] << 8) | bytes[index]);
            if (unit == 0)
                return false;
            strange += strangeControl(unit) ? 1 : 0;
            ++units;
        }
    } else {
        for (uint8_t byte : bytes) {
            if (byte == 0)
                return false;
            strange += strangeControl(byte) ? 1 : 0;
        }
        units = bytes.size();
    }
    return strange * 20 <= units;
}

bool DecodeProgramFile(std::span<const uint8_t> bytes, const std::string& fileName, std::vector<std::string>& lines,
                       std::string& error, int64_t memoryBudget, std::string_view openedAs, std::string_view alsoText)
{
    lines.clear();
    if (!LooksLikeText(bytes, alsoText)) {
        error = "\"" + EscapeControlChars(fileName) + "\" is not a text file " +
            (LooksLikeUtf16WithoutMark(bytes)
                 ? std::string("that can be read: it looks like UTF-16 text without its byte-order mark (save it as "
                               "UTF-8, or as UTF-16 with the mark)")
                 : std::string("(it holds bytes that no program text has)")) +
            "; it cannot be opened as " + std::string(openedAs) + ".";
        return false;
    }
    // Measured before a line is made: a refused file never holds its lines.
    const TDecodedText decoded(bytes);
    return decoded.Use([&](const auto& text) {
        const TLineMeasure measure = MeasureLines(text);
        if (measure.Bytes() > memoryBudget) {
            error = TooLargeText(fileName, memoryBudget, openedAs);
            return false;
        }
        lines = SplitLines(text, std::size_t(measure.Lines));
        return true;
    });
}

bool ReadProgramFileLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                          int64_t memoryBudget, std::string_view openedAs, std::string_view alsoText)
{
    lines.clear();
    TLoadedSizeFloor floor;
    const auto check = [&](std::span<const uint8_t> read, int64_t fileSize, std::string& message) {
        if (TLoadedSizeFloor::OfSize(read, fileSize) <= memoryBudget && floor.Feed(read) <= memoryBudget)
            return true;
        message = TooLargeText(path, memoryBudget, openedAs);
        return false;
    };
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error, std::numeric_limits<std::size_t>::max(), check))
        return false;
    return DecodeProgramFile(bytes, path, lines, error, memoryBudget, openedAs, alsoText);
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
