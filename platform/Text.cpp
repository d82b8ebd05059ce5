/*
 * Converts text between UTF-8, UTF-16 units and code points. DecodeUtf8 reads one code point at a
 * time and turns each malformed byte into U+FFFD. Utf8ToUtf16 feeds those code points into a fixed
 * buffer, splitting each one above U+FFFF into a surrogate pair. Utf16ToUtf8 joins pairs back
 * together and encodes each code point through AppendUtf8.
 */
#include "platform/Text.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Decodes one code point at text[pos], advancing pos; malformed input yields
// U+FFFD and advances by one byte.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos)
{
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    int length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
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
        ++pos;
        return Replacement;
    }
    // The sequence would run past the end of the text. Only the lead byte is consumed, so the
    // bytes after it are decoded again from the start.
    if (pos + length > text.size()) {
        ++pos;
        return Replacement;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[pos + i]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return Replacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // This is the smallest code point each length may carry. For example, C0 80 decodes to 0 with
    // length 2, below 0x80, so it is overlong and rejected.
    static constexpr char32_t MinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < MinForLength[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return Replacement;
    }
    pos += length;
    return cp;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        // For example, U+1F600 becomes F0 9F 98 80.
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::size_t Utf8ToUtf16(std::string_view text, char16_t* dest, std::size_t capacity)
{
    if (capacity == 0)
        return 0;
    std::size_t written = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = DecodeUtf8(text, pos);
        if (cp >= 0x10000) {
            // One unit is always kept for the closing NUL. A pair that does not fit ends the copy,
            // so no high surrogate is left alone. For example, with capacity 3 and one unit
            // written, 1 + 2 > 2, so it stops.
            if (written + 2 > capacity - 1)
                break;
            // For example, U+1F600 gives v = 0xF600, then 0xD83D and 0xDE00.
            const char32_t v = cp - 0x10000;
            dest[written++] = char16_t(0xD800 + (v >> 10));
            dest[written++] = char16_t(0xDC00 + (v & 0x3FF));
        } else {
            if (written + 1 > capacity - 1)
                break;
            dest[written++] = char16_t(cp);
        }
    }
    dest[written] = 0;
    return written;
}

std::string Utf16ToUtf8(const char16_t* text, std::size_t maxUnits)
{
    std::string out;
    for (std::size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        char32_t cp = text[i];
        // A high surrogate pairs only with a low one that follows within maxUnits; any other
        // surrogate becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = Replacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}
