#pragma once
// A family's driver on its own: a fresh driver with a small history, the
// recording host in the machine layer's place, the family's simulated board
// behind it (answering only when asked), a manual clock so that waits of the
// driver pass at once, and the log captured. Every test ends with the board
// having found nothing to reject.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "platform/Clock.h"
#include "sim/SimBoard.h"
#include "sim/SimHost.h"

namespace familytest {

constexpr int SmallHistory = 64;

using TBytes = std::vector<uint8_t>;

// count zero bytes after head.
inline TBytes Padded(std::initializer_list<uint8_t> head, int length)
{
    TBytes bytes(head);
    bytes.resize(size_t(length), 0);
    return bytes;
}

// One entry of a pulse-width, pulse-period or device-mode list.
struct TOption
{
    int16_t Id;
    std::string Text;
    bool IsDefault;
    bool operator==(const TOption&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TOption& option)
{
    return out << option.Id << " \"" << option.Text << "\"" << (option.IsDefault ? " default" : "");
}

// A callback that collects what a list offers.
inline TDeviceOptionCallback Collect(std::vector<TOption>& offered)
{
    return [&offered](int16_t id, std::string_view text, bool isDefault) {
        offered.push_back({id, std::string(text), isDefault});
        return true;
    };
}

template <class TDriver, class TBoardSim>
class TFamilyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        SetClock(&Clock);
        Host.AttachBoard(&Board);
        Board.SetAutoStatus(false);
    }

    void TearDown() override
    {
        EXPECT_TRUE(Board.Errors().empty()) << ::testing::PrintToString(Board.Errors());
        Host.AttachBoard(nullptr);
        SetClock(nullptr);
        RestoreDefaultSettings();
    }

    // The data of every report sent since the last call.
    std::vector<TBytes> TakeSent()
    {
        std::vector<TBytes> data;
        for (const sim::TSentReport& report : Host.Sent()) {
            EXPECT_EQ(report.ReportId, 0);
            data.push_back(report.Data);
        }
        Host.ClearSent();
        return data;
    }

    // The board sends one status report; the driver digests it.
    sim::TSimDelivery Report()
    {
        Board.SendStatus();
        return Board.Deliver(Driver);
    }

    // The driver digests these bytes as a report.
    sim::TSimDelivery Digest(TBytes report)
    {
        Board.QueueAnswer(std::move(report));
        return Board.Deliver(Driver);
    }

    TManualClock Clock;
    sim::TLogCapture Log;
    sim::TRecordingHost Host;
    TBoardSim Board;
    TDriver Driver{SmallHistory};
};

}  // namespace familytest
