#pragma once
// What a loaded program costs in memory, and the one budget it must fit.
//
// Every line of a loaded program is held three times: as text (a
// std::string), as its parsed block and as its compiled record (TGCodeBlock
// and TGCodeLine in gcode/GCodeProgram.h). On 64-bit x86 these are 32 + 80 +
// 56 = 168 bytes a line, and a line longer than the string's own 15 bytes
// keeps its text on the heap besides. So a program of n lines holding t bytes
// of text costs about
//
//     n * LoadedLineBytes + t
//
// (tests/gcode keeps LoadedLineBytes equal to those sizes). This is the one
// size bound on programs: the program-file reader refuses a file whose lines
// would cost more than the budget before it makes a single line, and the
// converters refuse to give a program that would. Arcs, drilling cycles and
// chained lines are expanded at load within a budget of their own (gcode/).
//
// The budget: 2.5 GiB on a 64-bit machine. A plain program of 10 million
// lines of 30 characters costs 1.98 GB and loads; its 10 million lines may
// average 100 characters before it is refused. A 3000 x 3000 picture engraved
// as a checkerboard (18 million lines, about 3 GB loaded) is refused. What
// the measure leaves out (the heap's rounding of each line's text, the drawn
// path, the expansions' own budget) is counted in the README: the window
// takes at most about 3.7 GB with a plain program at the budget. A 32-bit
// process (4 GiB of address space at the most) gets 1 GiB.

#include <atomic>
#include <cstdint>
#include <string>

constexpr int64_t LoadedLineBytes = 168;

constexpr int64_t DefaultProgramMemoryBudget = sizeof(void*) >= 8 ? (int64_t{2560} << 20) : (int64_t{1024} << 20);

// The cost of lines holding textBytes bytes of text (line ends not counted).
constexpr int64_t ProgramMemoryBytes(int64_t lines, int64_t textBytes) { return lines * LoadedLineBytes + textBytes; }

// The budget in force. It is process-wide so that tests can lower it; a
// value below 1 reads as the default.
int64_t ProgramMemoryBudget();
void SetProgramMemoryBudget(int64_t bytes);

// An amount of memory for a message: "2.5 GiB", "40 MiB", "12 KiB", "900 bytes".
std::string MemoryAmountText(int64_t bytes);

// The bound as the operator reads it: "2.5 GiB of memory (168 bytes a line
// and its text)".
std::string ProgramMemoryBoundText(int64_t budget);

// Lines counted as they are made (a converter's output): the measure above
// and whether it passed a budget.
class TProgramMemoryCount
{
public:
    void AddLine(std::size_t textBytes)
    {
        ++FLines;
        FTextBytes += int64_t(textBytes);
    }
    int64_t Lines() const { return FLines; }
    int64_t Bytes() const { return ProgramMemoryBytes(FLines, FTextBytes); }

private:
    int64_t FLines = 0;
    int64_t FTextBytes = 0;
};
