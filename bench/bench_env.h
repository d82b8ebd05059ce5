#pragma once
// The benchmarks take their sizes from the environment: CI runs them briefly
// on small inputs (bench/CMakeLists.txt sets the variables), and run by hand
// without the variables they give the full-size figures.

#include <cstdint>
#include <cstdlib>

// The positive whole number in the environment variable `name`; otherwise
// (unset, not a number, zero or negative) `otherwise`.
inline int64_t EnvNumber(const char* name, int64_t otherwise)
{
    if (const char* text = std::getenv(name)) {
        const long long value = std::atoll(text);
        if (value > 0)
            return value;
    }
    return otherwise;
}

// The length of the program a benchmark loads or shows: MILLRUNE_BENCH_LINES,
// else the benchmark's own full size.
inline int64_t BenchLines(int64_t fullSize) { return EnvNumber("MILLRUNE_BENCH_LINES", fullSize); }
