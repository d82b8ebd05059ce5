// Fuzz target: the STB4100's status decoding on a stream of arbitrary
// reports. Input: byte 0 bit 0 connects the driver first (so that the first
// usable report completes the connection); then reports, each a length byte
// (0..64) followed by that many bytes (fewer at the end of the input).
//
// After every report of full length (shorter ones are ignored): the positions are the report's four counters (B and C
// zero), the inputs its 16 pin bits, and the handwheel made exactly the jog
// steps its counter and selector inputs ask for (a model of the handwheel
// written from the report layout, not from the driver).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "config/Settings.h"
#include "devices/Stb4100Driver.h"
#include "fuzz/FuzzInput.h"
#include "sim/SimHost.h"

namespace {
constexpr int MaxReportLength = 64;
constexpr std::size_t MaxReports = 256;

struct TDecoded
{
    TMotorPosition Position{};
    uint16_t Inputs = 0;
    int16_t Counter = 0;
};

TDecoded Decode(const std::vector<uint8_t>& report)
{
    std::vector<uint8_t> padded = report;
    padded.resize(std::max<std::size_t>(padded.size(), TSTB4100Status::Length), 0);
    TDecoded decoded;
    for (int axis = 0; axis < TDevSTB4100::Family.Axes; ++axis)
        std::memcpy(&decoded.Position[static_cast<std::size_t>(axis)],
                    padded.data() + TSTB4100Status::PositionOffset(axis), sizeof(int32_t));
    std::memcpy(&decoded.Inputs, padded.data() + TSTB4100Status::Inputs, sizeof(uint16_t));
    std::memcpy(&decoded.Counter, padded.data() + TSTB4100Status::HandwheelCounter, sizeof(int16_t));
    return decoded;
}

bool Pin(uint16_t inputs, int pin) { return ((inputs >> (pin - 1)) & 1u) != 0; }

// The jog call the handwheel must make for this report, if any: inputs 5..8
// pick X..A (the lowest wins), input 9 doubles, input 10 quadruples, and the
// counter's change since the last report (modulo 2^16) is the count.
std::optional<sim::THostCall> ExpectedJog(const std::optional<TDecoded>& previous, const TDecoded& current)
{
    int axis = -1;
    for (int candidate = 0; candidate < TDevSTB4100::Family.Axes && axis < 0; ++candidate)
        if (Pin(current.Inputs, 5 + candidate))
            axis = candidate;
    if (axis < 0 || !previous)
        return std::nullopt;
    const int difference = int16_t(uint16_t(current.Counter) - uint16_t(previous->Counter));
    if (difference == 0)
        return std::nullopt;
    const int multiplier = Pin(current.Inputs, 9) ? 2 : Pin(current.Inputs, 10) ? 4 : 1;
    return sim::THostCall{"StepJogAxis", {axis, difference * multiplier, multiplier}, {}};
}
}  // namespace

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    RestoreDefaultSettings();
    sim::TRecordingHost host;
    TDevSTB4100 driver(64);
    std::size_t at = 0;
    if (size > 0 && (data[at++] & 1) != 0)
        driver.Connect(ReadConnectSettings());
    host.ClearCalls();

    std::optional<TDecoded> previous;
    bool sound = true;
    for (std::size_t count = 0; at < size && count < MaxReports && sound; ++count) {
        const std::size_t asked = data[at++] % (MaxReportLength + 1);
        const std::size_t length = std::min(asked, size - at);
        const std::vector<uint8_t> report(data + at, data + at + length);
        at += length;

        bool positionsChanged = false;
        bool inputsChanged = false;
        driver.ProcessReport(std::span<const uint8_t>(report), positionsChanged, inputsChanged);
        if (report.size() < std::size_t(TSTB4100Status::Length)) {
            // A report shorter than a status report is ignored: nothing changes, nothing jogs.
            sound = sound && !positionsChanged && !inputsChanged && host.Calls().empty();
            continue;
        }
        const TDecoded current = Decode(report);

        TMotorPosition position;
        sound = sound && driver.GetPosition(position);
        for (int axis = 0; axis < AxisCount; ++axis)
            sound = sound &&
                position[static_cast<std::size_t>(axis)] ==
                    (axis < TDevSTB4100::Family.Axes ? current.Position[static_cast<std::size_t>(axis)] : 0);
        for (int pin = TDevSTB4100::Family.Inputs.First; pin <= TDevSTB4100::Family.Inputs.Last; ++pin)
            sound = sound && driver.GetInput(pin) == Pin(current.Inputs, pin);
        sound = sound && !driver.GetInput(0) && !driver.GetInput(TDevSTB4100::Family.Inputs.Last + 1);
        if (!previous)
            sound = sound && positionsChanged && inputsChanged;

        std::vector<sim::THostCall> jogs;
        for (const sim::THostCall& call : host.Calls())
            if (call.Name == "StepJogAxis")
                jogs.push_back(call);
        const std::optional<sim::THostCall> expected = ExpectedJog(previous, current);
        sound = sound && (expected ? jogs.size() == 1 && jogs[0] == *expected : jogs.empty());
        host.ClearCalls();
        previous = current;
    }
    RestoreDefaultSettings();
    return sound;
}
