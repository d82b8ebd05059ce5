// Objects that worker threads reach live until the process ends: the driver
// objects of the registry (the reader thread decodes status reports into
// them), the tool table, the hook tables. The process may end (std::exit
// runs the static destructors) while such a thread is still decoding; under
// AddressSanitizer a destroyed driver would show as a use after free and
// end the child with a failure instead of the exit code it asked for.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "devices/Stb4100Driver.h"

namespace {

void ExitWhileDecoding()
{
    CreateDeviceRegistry();
    TBaseDevice* driver = GetRegisteredDevice(DeviceIndexSTB4100);
    if (driver == nullptr)
        std::_Exit(3);
    std::atomic<bool> running{false};
    std::thread reader([driver, &running] {
        std::vector<uint8_t> report(TSTB4100Status::Length, 0);
        for (uint32_t n = 0;; ++n) {
            report[9] = uint8_t(n);  // X's position changes: every report is stored
            bool positions = false;
            bool inputs = false;
            driver->ProcessReport(report, positions, inputs);
            (void)ToolTable.Snapshot();
            running.store(true);
        }
    });
    reader.detach();
    while (!running.load()) {
    }
    std::exit(0);
}

TEST(ExitWithWorkerThreads, StaticDestructionLeavesTheirObjectsAlone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 3; ++round)
        EXPECT_EXIT(ExitWhileDecoding(), ::testing::ExitedWithCode(0), "") << "round " << round;
}

}  // namespace
