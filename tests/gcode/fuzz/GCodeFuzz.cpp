// Fuzz target: the G-code parser and compiler on arbitrary bytes (the input
// layout and the invariants are described in GCodeFuzzBody.h). Built and run
// by scripts/fuzz.sh; its corpus runs as a test in every build, and
// tests/gcode/FuzzTest.cpp feeds the body generated programs as well.

#include "fuzz/FuzzInput.h"
#include "gcode/fuzz/GCodeFuzzBody.h"

bool FuzzInput(const uint8_t* data, std::size_t size) { return gcodefuzz::FuzzGCodeProgram(data, size); }
