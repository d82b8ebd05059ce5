#pragma once
// The bound on the G-code lines one conversion (HPGL drawing or picture) may
// give. A drawing or picture can ask for any number of lines; past this bound
// the conversion is refused with a message instead of filling the memory.
// The bound is a process-wide setting: the converters' dialogs read it, and
// it can be changed before a conversion starts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

// About 1 GB of program text at the most.
constexpr int64_t DefaultMaxConvertedLines = 20'000'000;

inline std::atomic<int64_t>& ConvertedLinesLimitSetting()
{
    static std::atomic<int64_t> limit{DefaultMaxConvertedLines};
    return limit;
}

// The bound in force; a value below 1 set by mistake reads as the default.
inline int64_t ConvertedLinesLimit()
{
    const int64_t limit = ConvertedLinesLimitSetting().load();
    return limit < 1 ? DefaultMaxConvertedLines : limit;
}

inline void SetConvertedLinesLimit(int64_t limit) { ConvertedLinesLimitSetting().store(limit); }

// The message for a conversion refused at the bound.
inline std::string TooManyLinesText(int64_t limit)
{
    return "The converted program would have more than " + std::to_string(limit) +
        " lines; nothing was converted. Use fewer passes, a larger step or a smaller drawing.";
}

// How one conversion runs: its bound on output lines and its progress.
struct TConvertOptions
{
    // A conversion that would give more lines than this is refused.
    int64_t MaxLines = DefaultMaxConvertedLines;
    // Called now and then (from the converting thread) with the share done,
    // 0 to 1; returning false cancels the conversion.
    std::function<bool(double)> Progress;
};

constexpr const char* ConversionCancelledText = "The conversion was cancelled.";
