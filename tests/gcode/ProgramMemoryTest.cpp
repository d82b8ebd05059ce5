// The measure of a loaded program (platform/ProgramMemory.h) against what a
// loaded line holds here: its text, its parsed block and its compiled record.

#include <gtest/gtest.h>

#include <string>

#include "gcode/GCodeProgram.h"
#include "platform/ProgramMemory.h"

namespace {

constexpr std::size_t HeldPerLine = sizeof(std::string) + sizeof(TGCodeBlock) + sizeof(TGCodeLine);

// Never less than a line holds, or the reader and the converters would let
// through programs that do not fit.
static_assert(std::size_t(LoadedLineBytes) >= HeldPerLine, "a loaded line holds more than the measure counts");

}  // namespace

TEST(ProgramMemory, TheCostOfALineIsWhatALoadedLineHolds)
{
    // On a 32-bit machine pointers and strings are smaller, and the measure
    // errs on the safe side (the static_assert above); on a 64-bit one it is
    // exactly the sizes, so a change of the block or the record shows here.
    if (sizeof(void*) != 8)
        GTEST_SKIP() << "the measure is the sizes of a 64-bit build";
    EXPECT_EQ(std::size_t(LoadedLineBytes), HeldPerLine);
}
