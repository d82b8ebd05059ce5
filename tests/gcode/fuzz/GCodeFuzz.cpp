// libFuzzer target: the G-code parser and compiler on arbitrary bytes (the
// input layout is described in GCodeFuzzBody.h).
//
// Build and run with clang, the core library and the target both built with
// AddressSanitizer and UndefinedBehaviorSanitizer (from the repository root):
//
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
//         -DMILLRUNE_CORE_ONLY=ON -DMILLRUNE_BENCH=OFF -DMILLRUNE_SANITIZE=address,undefined
//   cmake --build build-fuzz --target millrune_core
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
//           -I. -Itests tests/gcode/fuzz/GCodeFuzz.cpp build-fuzz/libmillrune_core.a -lpthread \
//           -o build-fuzz/gcode_fuzz
//   mkdir -p build-fuzz/corpus && build-fuzz/gcode_fuzz -max_len=2048 -timeout=20 build-fuzz/corpus
//
// Every build's test run feeds a fixed set of pseudo-random and mutated
// programs through the same body (tests/gcode/FuzzTest.cpp).

#include <cstdlib>

#include "gcode/fuzz/GCodeFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gcodefuzz::FuzzGCodeProgram(data, size))
        std::abort();
    return 0;
}
