#pragma once
// The STB4100 driver on its own, with the simulated card behind it (see
// DriverFixture.h).

#include "DriverFixture.h"
#include "devices/Stb4100Driver.h"
#include "sim/SimSTB4100.h"

namespace stb4100test {

using drivertest::SmallHistory;

using TSTB4100Test = drivertest::TDriverTest<sim::TSimSTB4100, TDevSTB4100>;

}  // namespace stb4100test
