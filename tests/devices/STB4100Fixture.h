#pragma once
// The STB4100 driver on its own: a fresh driver with a small history, the
// recording host in the machine layer's place, and the simulated board behind
// it, which reads every report and answers only when asked (SendStatus).
// Every test ends with the board having found nothing to reject.

#include "DriverFixture.h"
#include "devices/Stb4100Driver.h"
#include "sim/SimSTB4100.h"

namespace stb4100test {

using drivertest::SmallHistory;

class TSTB4100Test : public drivertest::TDriverTest<sim::TSimSTB4100>
{
protected:
    TDevSTB4100 Driver{SmallHistory};
};

}  // namespace stb4100test
