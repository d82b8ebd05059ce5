#pragma once
// Text files from outside (G-code programs, HPGL drawings) as UTF-8 lines.
//
// A byte-order mark says UTF-8, UTF-16 LE or UTF-16 BE. Without one, text
// that is valid UTF-8 is taken as it is; anything else is read as the 8-bit
// Windows Western code page (1252), which is what files written on the
// machines these programs come from use. Lines end at CR LF, LF or a lone CR;
// a last line without an end is kept, an empty file has no lines.
//
// Program files (G-code, HPGL drawings) are read by ReadProgramFileLines,
// which refuses files that are not text (UTF-16 without its mark among them:
// its NUL bytes give it away) and files whose lines would not fit the memory
// budget of a loaded program (platform/ProgramMemory.h).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramMemory.h"

// The decoded lines of a file's bytes.
std::vector<std::string> DecodeTextLines(std::span<const uint8_t> bytes);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::span<const uint8_t> bytes);

// Reads a whole regular file (at most maxBytes) and decodes its lines. False,
// with a message for the operator in error, when it cannot be read. Programs
// and drawings are read by ReadProgramFileLines below, which also bounds
// their size by what they take in memory.
constexpr std::size_t MaxTextFileBytes = std::size_t(1) << 30;
bool ReadTextFileLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                       std::size_t maxBytes = MaxTextFileBytes);

// Whether bytes are text at all: a NUL byte (outside UTF-16 with its mark)
// or more than one byte in twenty that no text holds (control characters
// other than tab, line and page ends) says they are not. Empty bytes are text.
// alsoText names further control characters that the kind of file holds as
// text (an HPGL drawing's label terminator ETX and the escape sequences of
// its printer-language envelope); NUL never is.
bool LooksLikeText(std::span<const uint8_t> bytes, std::string_view alsoText = {});

// The lines of a program file's bytes, refused when they are not text or
// when they would take more than memoryBudget once loaded (the measure of
// platform/ProgramMemory.h, taken before any line is made): false, with a
// message naming the file in error ("... is not a text file ...", "... is too
// large ..."), and no lines. openedAs says what the file was to become in
// that message ("G-code", "an HPGL drawing"); alsoText is LooksLikeText's.
// Pure and thread-safe, for any thread that opens a program.
bool DecodeProgramFile(std::span<const uint8_t> bytes, const std::string& fileName, std::vector<std::string>& lines,
                       std::string& error, int64_t memoryBudget = ProgramMemoryBudget(),
                       std::string_view openedAs = "G-code", std::string_view alsoText = {});

// Bytes of a program file read at a time: the reader holds one piece of
// the file, never the whole, and looks whether to stop between two pieces.
constexpr std::size_t ProgramReadPieceBytes = std::size_t(4) << 20;

// Asked between the pieces of a read; true stops it (a load cancelled).
using TReadStop = std::function<bool()>;

// Reads a program file as DecodeProgramFile decodes it, a piece at a time,
// in two passes: the first measures the lines the file will make (and
// checks that it is text), the second makes them. A file whose lines
// cannot fit the budget is refused as soon as what was read shows it (a
// gigabyte of short lines after less than a hundred megabytes), before a
// line is made; one that fits is held as its lines and one piece, so that
// the read takes no more than the budget counts. A stop between pieces
// ends the read at once: false, no lines, and "... was cancelled" in error.
// alsoText is LooksLikeText's.
bool ReadProgramFileLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                          int64_t memoryBudget = ProgramMemoryBudget(), std::string_view openedAs = "G-code",
                          const TReadStop& stop = {}, std::string_view alsoText = {});

// The text with every control character (below 0x20, and DEL) written as
// \xNN, so a NUL or an escape sequence from a file shows in a message
// instead of cutting or garbling it.
std::string EscapeControlChars(std::string_view text);
