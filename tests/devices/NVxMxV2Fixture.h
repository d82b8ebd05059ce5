#pragma once
// The NVxMxV2 driver on its own: a fresh driver with a small history, the
// recording host in the machine layer's place, the simulated board behind
// it, and a clock whose sleeps take no time and hand the board's pending
// answers to the driver (as the reader thread would meanwhile). Every test
// ends with the board having found nothing to reject.

#include <gtest/gtest.h>

#include <vector>

#include "config/Settings.h"
#include "devices/Nvxmxv2Driver.h"
#include "sim/SimClock.h"
#include "sim/SimHost.h"
#include "sim/SimNVxMxV2.h"

namespace nvxtest {

constexpr int SmallHistory = 64;
using TBytes = std::vector<uint8_t>;

inline void PutU32(TBytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

// A status report as the board sends it: byte 2 the item area's length, the
// items from byte 3, zeros up to 64 bytes.
inline TBytes StatusReport(const TBytes& items)
{
    TBytes report = {uint8_t(items.size() + 1), 0, uint8_t(items.size())};
    report.insert(report.end(), items.begin(), items.end());
    report.resize(64, 0);
    return report;
}

inline TBytes InputsItem(uint32_t inputs, uint32_t second = 0)
{
    TBytes item = {0xCF, 0x1C};
    PutU32(item, inputs);
    PutU32(item, second);
    return item;
}

inline TBytes PositionsItem(const TMotorPosition& position)
{
    TBytes item = {0xCF, 0x20};
    for (int32_t axis : position)
        PutU32(item, uint32_t(axis));
    return item;
}

inline TBytes InfoItem(uint8_t boardType, uint16_t wordA, uint16_t wordB)
{
    TBytes item(18, 0);
    item[0] = 0xDD;
    item[1] = 0x01;
    item[10] = boardType;
    item[11] = uint8_t(wordA);
    item[12] = uint8_t(wordA >> 8);
    item[14] = uint8_t(wordB);
    item[15] = uint8_t(wordB >> 8);
    return item;
}

inline TBytes KeyItem(uint8_t code) { return {0xCA, 0xAC, 0x02, 0x00, code}; }

inline TBytes Join(std::initializer_list<TBytes> parts)
{
    TBytes joined;
    for (const TBytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

class TNVxMxV2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        Host.AttachBoard(&Board);
        Board.SetAutoStatus(false);
        Clock.SetSleepHook([this] { Board.Deliver(Driver); });
    }

    void TearDown() override
    {
        EXPECT_TRUE(Board.Errors().empty()) << ::testing::PrintToString(Board.Errors());
        RestoreDefaultSettings();
    }

    TStatusChange Process(const TBytes& report)
    {
        TStatusChange change;
        Driver.ProcessReport(report, change.Positions, change.Inputs);
        return change;
    }

    // The items of the last C9 frame the board read.
    std::vector<sim::TSimItem> LastItems() const
    {
        const auto frames = Board.ItemFrames();
        return frames.empty() ? std::vector<sim::TSimItem>{} : frames.back();
    }

    sim::TSleepCountingClock Clock;
    sim::TRecordingHost Host;
    sim::TSimNVxMxV2 Board;
    TDevNVxMxV2 Driver{SmallHistory};
};

}  // namespace nvxtest
