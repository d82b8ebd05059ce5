#pragma once
// The machine's axes: how many there are and the letter of each, in the
// order every per-axis array of the program keeps them (X, Y, Z, A, B, C).
// Messages, G-code words, settings fields and the windows' captions all
// take their letters from here.

#include <string_view>

constexpr int AxisCount = 6;

// The letter of axis i is AxisLetters[i].
inline constexpr std::string_view AxisLetters = "XYZABC";
static_assert(AxisLetters.size() == AxisCount, "one letter per axis");
