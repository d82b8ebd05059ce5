// Fuzz target: the WiXHC status decoding on a stream of arbitrary reports (see
// StatusFuzz.h for the input and what must hold).

#include <memory>

#include "devices/fuzz/StatusFuzz.h"
#include "fuzz/FuzzInput.h"
#include "devices/WixhcDriver.h"

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    return statusfuzz::FuzzStatusStream(
        data, size, [](int capacity) { return std::make_unique<TDevWiXHC>(capacity); }, false);
}
