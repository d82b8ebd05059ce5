#pragma once
// The bound on what one conversion (HPGL drawing or picture) may give. A
// drawing or picture can ask for any number of lines; the program it gives
// is bounded like a program file, by what its lines take in memory once
// loaded (platform/ProgramMemory.h: a fixed cost a line plus its text,
// against one budget). Past the bound the conversion is refused with a
// message instead of filling the memory. The budget is process-wide
// (ProgramMemoryBudget); the converters' dialogs read it when a conversion
// starts.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ProgramMemory.h"

// The message for a conversion refused at the bound; advice says what the
// operator can change.
inline std::string TooLargeProgramText(int64_t budget, std::string_view advice)
{
    return "The converted program would take more than " + ProgramMemoryBoundText(budget) +
        " once loaded, the bound for a program; nothing was converted. " + std::string(advice);
}

// How one conversion runs: its bound and its progress.
struct TConvertOptions
{
    // A conversion whose program would take more than this many bytes once
    // loaded (ProgramMemoryBytes of its lines) is refused.
    int64_t MaxProgramBytes = ProgramMemoryBudget();
    // Called now and then (from the converting thread) with the share done,
    // 0 to 1; returning false cancels the conversion.
    std::function<bool(double)> Progress;
};

constexpr const char* ConversionCancelledText = "The conversion was cancelled.";

// Appends a conversion's lines to the caller's list. Into an empty list (the
// main window's, which it emptied for the conversion) the lines are handed
// over whole, without touching a line: millions of lines are handed over at
// the cost of one. A list that already holds lines gets them moved in.
inline void AppendLines(std::vector<std::string>& target, std::vector<std::string>&& lines)
{
    if (target.empty())
        target.swap(lines);
    else
        target.insert(target.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}
