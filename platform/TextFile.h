#pragma once
// Text files from outside (G-code programs, HPGL drawings) as UTF-8 lines.
//
// A byte-order mark says UTF-8, UTF-16 LE or UTF-16 BE. Without one, text
// that is valid UTF-8 is taken as it is; anything else is read as the 8-bit
// Windows Western code page (1252), which is what files written on the
// machines these programs come from use. Lines end at CR LF, LF or a lone CR;
// a last line without an end is kept, an empty file has no lines.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The decoded lines of a file's bytes.
std::vector<std::string> DecodeTextLines(std::span<const uint8_t> bytes);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::span<const uint8_t> bytes);

// Reads a whole regular file (at most maxBytes) and decodes its lines. False,
// with a message for the operator in error, when it cannot be read.
constexpr std::size_t MaxTextFileBytes = std::size_t(1) << 30;
bool ReadTextFileLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                       std::size_t maxBytes = MaxTextFileBytes);

// Whether bytes are text at all: a NUL byte (outside UTF-16 with its mark)
// or more than one byte in twenty that no text holds (control characters
// other than tab, line and page ends) says they are not. Empty bytes are text.
bool LooksLikeText(std::span<const uint8_t> bytes);

// The lines of a program file's bytes, refused when they are not text: false,
// with "... is not a text file ..." in error naming the file, and no lines.
// Pure and thread-safe, for any thread that opens a program.
bool DecodeProgramFile(std::span<const uint8_t> bytes, const std::string& fileName, std::vector<std::string>& lines,
                       std::string& error);

// Reads a program file: ReadTextFileLines with the text check of DecodeProgramFile.
bool ReadProgramFileLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                          std::size_t maxBytes = MaxTextFileBytes);

// The text with every control character (below 0x20, and DEL) written as
// \xNN, so a NUL or an escape sequence from a file shows in a message
// instead of cutting or garbling it.
std::string EscapeControlChars(std::string_view text);
