// Fuzz target: the HID report descriptor parser on arbitrary bytes.
//
// Invariants: no memory error or undefined behaviour on any bytes (the
// sanitizers watch); parsing is deterministic (the same bytes give the same
// result and lengths); an empty descriptor parses and describes no report.

#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "platform/HidDescriptor.h"

namespace {
bool SameLengths(const THidReportLengths& a, const THidReportLengths& b)
{
    return a.Input == b.Input && a.Output == b.Output && a.Feature == b.Feature && a.UsesReportIds == b.UsesReportIds;
}
}  // namespace

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    THidReportLengths first;
    const bool parsed = ParseHidReportDescriptor(data, size, first);
    THidReportLengths second;
    const bool again = ParseHidReportDescriptor(data, size, second);
    if (parsed != again || !SameLengths(first, second))
        return false;
    // An empty descriptor describes nothing.
    THidReportLengths empty;
    if (!ParseHidReportDescriptor(data, 0, empty) || empty.Input != 0 || empty.Output != 0 || empty.Feature != 0)
        return false;
    return true;
}
