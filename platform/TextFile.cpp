#include "platform/TextFile.h"

#include "platform/Text.h"

#include <cerrno>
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

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(text, start, pos - start);
        if (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
            ++pos;
        start = pos + 1;
    }
    if (start < text.size())
        lines.emplace_back(text, start, text.size() - start);
    return lines;
}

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
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        const auto body = bytes.subspan(3);
        return SplitLines(IsValidUtf8(body) ? std::string(body.begin(), body.end()) : Cp1252Text(body));
    }
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return SplitLines(Utf16Text(bytes.subspan(2), false));
    if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return SplitLines(Utf16Text(bytes.subspan(2), true));
    if (IsValidUtf8(bytes))
        return SplitLines(std::string(bytes.begin(), bytes.end()));
    return SplitLines(Cp1252Text(bytes));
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
    if (std::size_t(info.st_size) > maxBytes) {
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

bool IsUtf16WithMark(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

// Control characters that text files hold: tab, line feed, vertical tab,
// form feed, carriage return, and the end-of-file mark of old DOS editors.
bool IsTextControl(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x1A; }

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

bool LooksLikeText(std::span<const uint8_t> bytes)
{
    uint64_t strange = 0, units = 0;  // 64 bits: twenty times a gigabyte passes 32
    if (IsUtf16WithMark(bytes)) {
        const bool bigEndian = bytes[0] == 0xFE;
        for (std::size_t index = 2; index + 1 < bytes.size(); index += 2) {
            const char16_t unit = bigEndian ? char16_t((bytes[index] << 8) | bytes[index + 1])
                                            : char16_t((bytes[index + 1] << 8) | bytes[index]);
            if (unit == 0)
                return false;
            strange += (unit < 0x20 && !IsTextControl(unit)) || unit == 0x7F ? 1 : 0;
            ++units;
        }
    } else {
        for (uint8_t byte : bytes) {
            if (byte == 0)
                return false;
            strange += (byte < 0x20 && !IsTextControl(byte)) || byte == 0x7F ? 1 : 0;
        }
        units = bytes.size();
    }
    return strange * 20 <= units;
}

bool DecodeProgramFile(std::span<const uint8_t> bytes, const std::string& fileName, std::vector<std::string>& lines,
                       std::string& error)
{
    lines.clear();
    if (!LooksLikeText(bytes)) {
        error = "\"" + EscapeControlChars(fileName) +
            "\" is not a text file (it holds bytes that no program text has); it cannot be opened as G-code.";
        return false;
    }
    lines = DecodeTextLines(bytes);
    return true;
}

bool ReadProgramFileLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                          std::size_t maxBytes)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error, maxBytes))
        return false;
    return DecodeProgramFile(bytes, path, lines, error);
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
