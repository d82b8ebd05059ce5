/*
 * Keeps the program memory budget in one process-wide atomic that any thread may read or set, and
 * turns byte amounts into message text.
 */
#include "platform/ProgramMemory.h"

namespace {

std::atomic<int64_t>& BudgetSetting()
{
    static std::atomic<int64_t> budget{DefaultProgramMemoryBudget};
    return budget;
}

}  // namespace

int64_t ProgramMemoryBudget()
{
    const int64_t budget = BudgetSetting().load();
    // A stored value of zero or below reads as the default.
    return budget < 1 ? DefaultProgramMemoryBudget : budget;
}

void SetProgramMemoryBudget(int64_t bytes) { BudgetSetting().store(bytes); }

std::string MemoryAmountText(int64_t bytes)
{
    static constexpr const char* Units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " bytes";
    // Whole units, or one decimal where that is exact enough to say ("2.5 GiB").
    int unit = -1;
    int64_t whole = bytes;
    int64_t scale = 1;
    while (whole >= 1024 && unit < 3) {
        whole /= 1024;
        scale *= 1024;
        ++unit;
    }
    // Tenths are cut off, not rounded. For example, 1536 bytes gives whole 1, scale 1024 and
    // tenths 512 * 10 / 1024 = 5, so the text is "1.5 KiB". From 100 units up, the decimal is
    // dropped.
    const int64_t tenths = (bytes - whole * scale) * 10 / scale;
    std::string text = std::to_string(whole);
    if (tenths > 0 && whole < 100)
        text += "." + std::to_string(tenths);
    return text + " " + Units[unit];
}

std::string ProgramMemoryBoundText(int64_t budget)
{
    return MemoryAmountText(budget) + " of memory (" + std::to_string(LoadedLineBytes) + " bytes a line and its text)";
}
