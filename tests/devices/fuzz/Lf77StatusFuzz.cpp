// Fuzz target: the LF77 status decoding on a stream of arbitrary reports (see
// StatusFuzz.h for the input and what must hold). The driver decodes with the
// simulated board's tables: the real ones are not known here.

#include <memory>

#include "devices/fuzz/StatusFuzz.h"
#include "fuzz/FuzzInput.h"
#include "devices/Lf77Driver.h"
#include "sim/SimLF77.h"

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    return statusfuzz::FuzzStatusStream(
        data, size, [](int capacity) { return std::make_unique<TDevLF77>(&sim::TSimLF77::TestProtocol(), capacity); },
        false);
}
