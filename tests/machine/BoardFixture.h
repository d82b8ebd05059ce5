#pragma once
// What the end-to-end tests of the families beyond the STB4100 add to the
// board fixture of SimBoardFixture.h: polling until a condition holds, a recorder
// of the handwheel's jog steps, and the simulated board's protocol tables
// given to the registry's driver for one test.
#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "SimBoardFixture.h"
#include "MachineTestSupport.h"
#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "machine/LayerWiring.h"
#include "machine/io/MachineIO.h"
#include "machine/connection/StatusPoll.h"
#include "sim/SimHidBackend.h"
#include "sim/SimHost.h"
#include "sim/SimWait.h"

namespace boardtest {

// Polls the driver (as the status poll would) until pred holds; false after
// the board tests' wait.
template <class TPred>
bool PollUntil(TPred pred)
{
    return sim::WaitUntil(
        [&] {
            PollDevice();
            return pred();
        },
        simboardtest::BoardWaitMs);
}

// Gives the registry's driver of a family the simulated board's protocol
// tables for one test, and the real ones back afterwards.
template <class TDriver, class TProtocol>
class TTestProtocol
{
public:
    TTestProtocol(int index, const TProtocol* tables)
    {
        CreateDeviceRegistry();
        FDriver = dynamic_cast<TDriver*>(GetRegisteredDevice(index));
        if (FDriver)
            FDriver->UseProtocol(tables);
    }
    ~TTestProtocol()
    {
        if (FDriver)
            FDriver->UseProtocol(TDriver::BoardProtocol());
    }
    TTestProtocol(const TTestProtocol&) = delete;
    TTestProtocol& operator=(const TTestProtocol&) = delete;

    TDriver* Driver() const { return FDriver; }

private:
    TDriver* FDriver = nullptr;
};

}  // namespace boardtest
