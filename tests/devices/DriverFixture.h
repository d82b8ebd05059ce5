#pragma once
// A driver on its own: a fresh driver with a small history, the recording
// host in the machine layer's place, and the family's simulated board behind
// it, which reads every report and answers only when asked. Every test ends
// with the board having found nothing to reject.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>

#include "config/Settings.h"
#include "devices/StatusHistory.h"
#include "sim/SimHost.h"

namespace drivertest {

// Plenty for the few reports a test sends; the program's 200,000 would cost
// every test a large allocation.
constexpr int SmallHistory = 64;

// TBoard: a board simulator with SetAutoStatus; TDriver: the family's driver.
template <class TBoard, class TDriver>
class TDriverTest : public ::testing::Test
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

    // Hands one report to the driver as the reader thread would; what changed.
    TStatusChange Process(std::span<const uint8_t> report)
    {
        TStatusChange change;
        Driver.ProcessReport(report, change.Positions, change.Inputs);
        return change;
    }

    sim::TRecordingHost Host;
    TBoard Board;
    TDriver Driver{SmallHistory};
};

}  // namespace drivertest
