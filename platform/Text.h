#pragma once
// Text conversions. The core keeps text as UTF-8 in std::string; where a
// record holds UTF-16 units (the message log) or a board wants single bytes,
// the conversion is made here, once.

#include <cstddef>
#include <string>
#include <string_view>

// Writes the UTF-16 form of a UTF-8 text into dest (at most capacity - 1
// units, always NUL-terminated; a surrogate pair is never split). Malformed
// bytes become U+FFFD. Returns the number of units written. Never allocates.
std::size_t Utf8ToUtf16(std::string_view text, char16_t* dest, std::size_t capacity);

// The UTF-8 form of NUL-terminated (or length-bounded) UTF-16 text.
std::string Utf16ToUtf8(const char16_t* text, std::size_t maxUnits);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);
