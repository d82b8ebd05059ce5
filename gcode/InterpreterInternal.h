#pragma once
// Helpers shared by the interpreter's files; not part of its interface.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "gcode/GCodeProgram.h"

// Truncates towards zero into the range of the integer type; a NaN gives 0.
// Every double that ends up in an integer field of a block or record goes
// through here, so a silly number in a program cannot overflow a conversion.
template <typename TInt>
TInt SaturateTo(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double low = static_cast<double>(std::numeric_limits<TInt>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<TInt>::max());
    if (value <= low)
        return std::numeric_limits<TInt>::min();
    if (value >= high)
        return std::numeric_limits<TInt>::max();
    return static_cast<TInt>(value);
}

inline int32_t SaturateToInt32(double value) { return SaturateTo<int32_t>(value); }

inline int16_t SaturateToInt16(double value) { return SaturateTo<int16_t>(value); }

inline int32_t SaturateToInt32(int64_t value)
{
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// Asks the kernel to back the whole 2 MiB pages inside data..data+bytes with
// transparent huge pages (see GCodeProgram.cpp). A hint: nothing changes
// when the kernel ignores it.
void AdviseHugePages(const void* data, std::size_t bytes);

// Reserves room for count elements in an array that is about to be filled
// from end to end (a block per line, a record per block), in huge pages
// where it is large enough for them.
template <typename TElement>
void ReserveFilledArray(std::vector<TElement>& array, std::size_t count)
{
    array.reserve(count);
    AdviseHugePages(array.data(), array.capacity() * sizeof(TElement));
}

// G80: no drilling cycle, all cycle values 0 (the retract mode stays).
inline void ClearCannedCycle(TModalState& modal)
{
    modal.CycleActive = false;
    modal.CycleZ = modal.CycleR = modal.CycleF = modal.CycleQ = modal.CycleInitialZ = 0.0;
    modal.CycleP = 0;
}

// Thrown when the program's expansions need more than its budget
// (ExpansionBytesBudget); Load catches it.
struct TExpansionBudgetSpent
{};

// The bytes left in the budget of the program being loaded on this thread.
int64_t& ExpansionBudgetLeft();

// Takes bytes from the budget; throws TExpansionBudgetSpent when it is spent.
void SpendExpansionBudget(int64_t bytes);

// Hangs a sub-program of the given blocks on record: it starts where the
// parent's previously compiled block stands, with the parent's corner state
// and speed memories, is compiled, and hands the corner state back. chained:
// a line with a second G or M word, whose sub-program also takes the plane
// and drilling-cycle state and returns it with its previously compiled block.
// An arc passes its chords instead of blocks.
TGCodeProgram& BuildSubProgram(TGCodeProgram& parent, TGCodeLine& record, std::vector<TGCodeBlock> blocks, bool chained,
                               std::unique_ptr<TArcChords> chords = nullptr);

// The top-level line a record belongs to (0-based), for messages.
int32_t TopLevelLine(const TGCodeProgram& program, const TGCodeLine& record);
