#pragma once
// The board state every driver keeps beside its protocol: the output pins as
// last set, the spindle value and its board scale, and the flag-word helpers
// both are built on. The status history and the software position offsets
// live in StatusHistory.h; TBaseDevice holds one of each.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "config/Settings.h"

// ---- spindle scaling ------------------------------------------------------

// Rescales a spindle value to a board's range 0..fullScale: fullScale above
// 49,999, else value × fullScale ÷ 50,000 truncated, in 64-bit arithmetic so
// no board range can overflow. A negative value counts as 0.
int ScaleSpindleValue(int value, int fullScale);

// ---- flag words -----------------------------------------------------------

// Sets or clears one bit of a word of flags (output pins, inversion masks)
// that setters on several threads change and a report copies whole.
template <typename T>
void SetFlagBit(std::atomic<T>& word, int bit, bool on)
{
    static_assert(std::is_unsigned_v<T>);
    const T mask = T(T(1) << bit);
    if (on)
        word.fetch_or(mask);
    else
        word.fetch_and(T(~mask));
}

template <typename T>
bool FlagBit(const std::atomic<T>& word, int bit)
{
    return ((word.load() >> bit) & 1u) != 0;
}

// The output pins First..Last of a board as bits 0.. of one word, set from
// the GUI or the runner and copied whole into the board's report.
class TOutputPins
{
public:
    TOutputPins(int first, int last) : FFirst(first), FLast(std::min(last, first + 31)) {}

    bool Contains(int pin) const { return pin >= FFirst && pin <= FLast; }
    // False (nothing changed) for a pin outside the board's range.
    bool Set(int pin, bool on)
    {
        if (!Contains(pin))
            return false;
        SetFlagBit(FWord, pin - FFirst, on);
        return true;
    }
    bool Get(int pin) const { return Contains(pin) && FlagBit(FWord, pin - FFirst); }
    uint32_t Word() const { return FWord.load(); }

private:
    const int FFirst;
    const int FLast;
    std::atomic<uint32_t> FWord{0};
};

// The spindle value as last set (0..50000) and the same on a board's scale.
class TSpindleOutput
{
public:
    explicit TSpindleOutput(int fullScale) : FFullScale(fullScale) {}

    void Set(int value)
    {
        FValue.store(value);
        FScaled.store(ScaleSpindleValue(value, FFullScale));
    }
    int Value() const { return FValue.load(); }
    int Scaled() const { return FScaled.load(); }

private:
    const int FFullScale;
    std::atomic<int32_t> FValue{0};
    std::atomic<int32_t> FScaled{0};
};
