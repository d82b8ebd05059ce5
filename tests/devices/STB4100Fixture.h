#pragma once
// The STB4100 driver on its own: a fresh driver with a small history, the
// recording host in the machine layer's place, and the simulated card behind
// it, which reads every report and answers only when asked (SendStatus).
// Every test ends with the card having found nothing to reject.

#include <gtest/gtest.h>

#include "config/Settings.h"
#include "devices/Stb4100Driver.h"
#include "sim/SimHost.h"
#include "sim/SimSTB4100.h"

namespace stb4100test {

// Plenty for the few reports a test sends; the program's 200,000 would cost
// every test a large allocation.
constexpr int SmallHistory = 64;

class TSTB4100Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        Host.AttachBoard(&Board);
        Board.SetAutoStatus(false);
    }

    void TearDown() override
    {
        EXPECT_TRUE(Board.Errors().empty()) << ::testing::PrintToString(Board.Errors());
        RestoreDefaultSettings();
    }

    sim::TRecordingHost Host;
    sim::TSimSTB4100 Board;
    TDevSTB4100 Driver{SmallHistory};
};

}  // namespace stb4100test
