#pragma once
// The NVxMxV2 driver on its own, with the simulated board behind it (see
// FamilyFixture.h), a clock whose sleeps take no time and hand the board's
// pending answers to the driver (as the reader thread would meanwhile), and
// builders of the board's status reports.

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "FamilyFixture.h"
#include "devices/Nvxmxv2Driver.h"
#include "sim/SimBytes.h"
#include "sim/SimClock.h"
#include "sim/SimNVxMxV2.h"

namespace nvxtest {

using familytest::SmallHistory;
using TBytes = std::vector<uint8_t>;

using sim::AppendU32;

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
    AppendU32(item, inputs);
    AppendU32(item, second);
    return item;
}

inline TBytes PositionsItem(const TMotorPosition& position)
{
    TBytes item = {0xCF, 0x20};
    for (int32_t axis : position)
        AppendU32(item, uint32_t(axis));
    return item;
}

inline TBytes InfoItem(uint8_t boardType, uint16_t wordA, uint16_t wordB)
{
    return sim::TSimNVxMxV2::InfoItem(boardType, wordA, wordB);
}

inline TBytes KeyItem(uint8_t code) { return sim::TSimNVxMxV2::KeyItem(code); }

inline TBytes Join(std::initializer_list<TBytes> parts)
{
    TBytes joined;
    for (const TBytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

class TNVxMxV2Test : public familytest::TFamilyTest<TDevNVxMxV2, sim::TSimNVxMxV2>
{
protected:
    void SetUp() override
    {
        TFamilyTest::SetUp();
        WaitClock.SetSleepHook([this] { Board.Deliver(Driver); });
        SetClock(&WaitClock);
    }

    // Hands one report to the driver as the reader thread would; what changed.
    TStatusChange Process(std::span<const uint8_t> report)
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

    sim::TSleepCountingClock WaitClock;
};

}  // namespace nvxtest
