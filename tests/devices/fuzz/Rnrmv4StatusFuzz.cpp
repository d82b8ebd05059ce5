// Fuzz target: the RNRMV4 status decoding on a stream of arbitrary reports (see
// StatusFuzz.h for the input and what must hold). The driver decodes with the
// simulated board's tables: the real ones are not known here.

#include <memory>

#include "devices/fuzz/StatusFuzz.h"
#include "fuzz/FuzzInput.h"
#include "devices/Rnrmv4Driver.h"
#include "sim/SimRNRMV4.h"

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    return statusfuzz::FuzzStatusStream(
        data, size,
        [](int capacity) { return std::make_unique<TDevRNRMV4>(&sim::TSimRNRMV4::TestProtocol(), capacity); }, false);
}
