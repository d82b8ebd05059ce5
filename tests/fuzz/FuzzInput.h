#pragma once
// The one function every fuzz target defines: it takes one input and returns
// false when an invariant does not hold (a crash or undefined behaviour is
// caught by the sanitizers). Two mains drive it:
//   - LibFuzzerMain.cpp, for libFuzzer (scripts/fuzz.sh builds and runs it);
//   - FuzzCorpusTest.cpp, a test that feeds it every file of the target's
//     committed corpus, in every build.
// Targets are listed in tests/fuzz/FuzzTargets.cmake, one line each.

#include <cstddef>
#include <cstdint>

bool FuzzInput(const uint8_t* data, std::size_t size);
