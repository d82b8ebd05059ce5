// Fuzz target: the STB5100 status decoding on a stream of arbitrary reports (see
// StatusFuzz.h for the input and what must hold). The driver decodes with the
// simulated board's tables (its masked variant's are not known here).

#include <memory>

#include "devices/fuzz/StatusFuzz.h"
#include "fuzz/FuzzInput.h"
#include "devices/Stb5100Driver.h"
#include "sim/SimSTB5100.h"

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    return statusfuzz::FuzzStatusStream(
        data, size,
        [](int capacity) {
            return std::make_unique<TDevSTB5100>(&sim::TSimSTB5100::TestProtocol(), nullptr, capacity);
        },
        false);
}
