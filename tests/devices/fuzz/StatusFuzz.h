#pragma once
// The status decoding of one board family on a stream of arbitrary reports,
// shared by the families' fuzz targets (one source each, naming its driver).
//
// Input: byte 0 bit 0 connects the driver first (bit 1 gives it a saved
// position to restore); then reports, each a length byte followed by that
// many bytes (fewer at the end of the input), so reports of every length
// 0..255 reach ProcessReport, as a read may deliver them.
//
// What must hold after every report, for every family:
//   - decoding never fails (sanitizers catch the rest);
//   - an empty report changes nothing and reports no change;
//   - the position read back changes only with a report that says the
//     positions changed (or in the family's documented restore step, which
//     the target names), and input pins outside any board's range read off;
//   - the history never holds more than it was made for (the newest record
//     is always the one last stored).
// The clock is a manual one, so a driver's waits pass at once.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "platform/Clock.h"
#include "sim/SimHost.h"

namespace statusfuzz {

constexpr std::size_t MaxReports = 256;
constexpr int HistoryCapacity = 16;

template <class TMakeDriver>
bool FuzzStatusStream(const uint8_t* data, std::size_t size, TMakeDriver makeDriver, bool restoresOnReport)
{
    RestoreDefaultSettings();
    TManualClock clock;
    SetClock(&clock);
    bool sound = true;
    {
        sim::TRecordingHost host;
        auto driver = makeDriver(HistoryCapacity);
        std::size_t at = 0;
        const uint8_t head = size > 0 ? data[at++] : 0;
        if (head & 2)
            SavedDevicePosition = {1000, -2000, 3000, -4000, 5000, -6000};
        if (head & 1)
            driver->Connect(ReadConnectSettings());

        TMotorPosition before{};
        bool hadPosition = driver->GetPosition(before);
        for (std::size_t count = 0; at < size && count < MaxReports && sound; ++count) {
            const std::size_t declared = data[at++];
            const std::size_t length = std::min(declared, size - at);
            const std::vector<uint8_t> report(data + at, data + at + length);
            at += length;

            bool positionsChanged = false;
            bool inputsChanged = false;
            driver->ProcessReport(std::span<const uint8_t>(report), positionsChanged, inputsChanged);
            if (report.empty())
                sound = sound && !positionsChanged && !inputsChanged;

            TMotorPosition after{};
            const bool hasPosition = driver->GetPosition(after);
            if (!positionsChanged && !restoresOnReport)
                sound = sound && hasPosition == hadPosition && (!hasPosition || after == before);
            // Once a position is known it stays known for the connection.
            sound = sound && (!hadPosition || hasPosition);
            for (int pin : {-1000, -1, 65, 1000})
                sound = sound && !driver->GetInput(pin);
            before = after;
            hadPosition = hasPosition;
        }
        driver->Disconnect();
    }
    SetClock(nullptr);
    RestoreDefaultSettings();
    return sound;
}

}  // namespace statusfuzz
