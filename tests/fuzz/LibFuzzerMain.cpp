// libFuzzer's entry: one input through the target's body; a broken invariant
// aborts, which libFuzzer reports as a crash with the input saved.

#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "platform/MessageLog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Bad input is meant to be logged; nobody reads the log here.
    MainLogQueue().SetOpen(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FuzzInput(data, size))
        std::abort();
    return 0;
}
