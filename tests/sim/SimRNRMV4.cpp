/*
 * Simulates the board side of a HID link in which every frame is coded with a running XOR. Decode
 * undoes the coding and checks the 65-byte frame against the layout the board expects. It then
 * updates counters, outputs and the start-up stage. With auto status on, SendStatus codes a status
 * report from the same state and hands it to the answer sink. The test's setters and getters share
 * that state with Decode under LockState, each taking the lock for one read or write. PlugInto
 * must come first, so that writes reach ReceiveWithId and answers reach the backend's input queue.
 */
#include "SimRNRMV4.h"

#include <algorithm>
#include <string>

#include "SimHidBackend.h"

namespace sim {

namespace {

using TFrame = std::array<uint8_t, 65>;

// The only report id the board accepts on writes, and the one it puts in byte 0 of each plain
// status report.
constexpr uint8_t ReportId = 0x02;

}  // namespace

const TRNRMV4Protocol& TSimRNRMV4::TestProtocol()
{
    // Built once on first call and returned by reference, so every caller compares the same four
    // configuration bytes.
    static const TRNRMV4Protocol protocol{{0x5A, 0xC3, 0x3C, 0xA5}};
    return protocol;
}

// The base is given MaxReportPayload, the payload size that Decode insists on (64 bytes after the
// id).
TSimRNRMV4::TSimRNRMV4() : TBoardSimulator(MaxReportPayload) {}

void TSimRNRMV4::PlugInto(TSimHidBackend& backend, const std::string& path)
{
    // Both lengths count the id byte: input reports are StatusLength long and output reports
    // MaxReportPayload + 1.
    backend.Plug(TSimHidBackend::Interface(path, VendorId, ProductId, InputReportLength, OutputReportLength));
    // The handler captures this, so the board must stay alive for as long as the backend can call
    // it.
    backend.SetWriteHandler(path, [this](const std::vector<uint8_t>& report) { ReceiveWithId(report); });
    // The sink holds the backend by reference and path by value, so the backend must outlive every
    // answer.
    SetAnswerSink([&backend, path](std::vector<uint8_t> report) { backend.QueueInput(path, std::move(report)); });
}

std::array<int32_t, TSimRNRMV4::AxisCount> TSimRNRMV4::Counters() const
{
    auto s = LockState();
    return FCounters;
}
uint8_t TSimRNRMV4::OutputByte() const
{
    auto s = LockState();
    return FOutputByte;
}
uint16_t TSimRNRMV4::SpindleWord() const
{
    auto s = LockState();
    return FSpindleWord;
}
std::array<uint16_t, TSimRNRMV4::AxisCount> TSimRNRMV4::DirectionWords() const
{
    auto s = LockState();
    return FDirections;
}
uint8_t TSimRNRMV4::StepInvertBits() const
{
    auto s = LockState();
    return FStepBits;
}
bool TSimRNRMV4::Configured() const
{
    auto s = LockState();
    // Configured only when the stage went 1, 2, 3: the configuration frame, then 04h, then 0Ch. A
    // 0Ch at any other point drops the stage to 0.
    return FStartStage == 3;
}
int TSimRNRMV4::MotionFrames() const
{
    auto s = LockState();
    return FMotionFrames;
}
int TSimRNRMV4::Polls() const
{
    auto s = LockState();
    return FPolls;
}
int TSimRNRMV4::AxisSetups() const
{
    auto s = LockState();
    return FAxisSetups;
}
std::vector<uint8_t> TSimRNRMV4::Sequences() const
{
    auto s = LockState();
    return FSequences;
}

std::vector<uint8_t> TSimRNRMV4::LastFrame() const
{
    auto s = LockState();
    return std::vector<uint8_t>(FLastFrame.begin(), FLastFrame.end());
}

void TSimRNRMV4::SetCounters(const std::array<int32_t, AxisCount>& counters)
{
    auto s = LockState();
    FCounters = counters;
}
void TSimRNRMV4::SetInputs(uint16_t pins)
{
    auto s = LockState();
    FInputs = pins;
}

void TSimRNRMV4::SetInput(int pin, bool on)
{
    auto s = LockState();
    // Pins outside 1..16 are ignored. Pin n maps to bit n-1, so pin 9 is mask 0100h.
    if (pin < 1 || pin > 16)
        return;
    const uint16_t mask = uint16_t(1u << (pin - 1));
    FInputs = on ? uint16_t(FInputs | mask) : uint16_t(FInputs & ~mask);
}

void TSimRNRMV4::SetHandwheel(uint8_t selector, int16_t count)
{
    auto s = LockState();
    // The selector replaces inputs 9..16 (the high byte) and keeps inputs 1..8, e.g. inputs 12F0h
    // with selector 04h become 04F0h.
    FInputs = uint16_t((FInputs & 0x00FF) | (selector << 8));
    FHandwheel = count;
}

void TSimRNRMV4::SetAutoStatus(bool on)
{
    auto s = LockState();
    FAutoStatus = on;
}

std::vector<uint8_t> TSimRNRMV4::Code(std::vector<uint8_t> plain)
{
    // Each byte is XORed with the already coded byte before it, and byte 0 stays as is. For 02 03
    // 00 the result is 02 01 01, and Decode's inverse turns it back into 02 03 00.
    for (size_t i = 1; i < plain.size(); ++i)
        plain[i] = uint8_t(plain[i] ^ plain[i - 1]);
    return plain;
}

std::vector<uint8_t> TSimRNRMV4::PlainStatus() const
{
    auto s = LockState();
    // StatusLength bytes with the id in byte 0; every byte not written below stays zero.
    std::vector<uint8_t> bytes(StatusLength, 0);
    bytes[0] = ReportId;
    bytes[1] = 0x03;
    // Inputs go at 9-10 and the handwheel count at 11-12, little endian. The count's
    // two's-complement bits go out as they are, so -1 is FF FF.
    PutLittleEndian(bytes, 9, FInputs, 2);
    PutLittleEndian(bytes, 11, uint16_t(FHandwheel), 2);
    // Bytes the driver keeps without reading: a running number shows a
    // driver that took them for a field.
    bytes[13] = FStatusNumber;
    // Five counters from byte 17, four bytes each, so they fill bytes 17..36.
    for (int axis = 0; axis < AxisCount; ++axis)
        PutLittleEndian(bytes, 17 + 4 * axis, uint32_t(FCounters[size_t(axis)]), 4);
    // Byte 40 carries the same running number as byte 13.
    bytes[40] = FStatusNumber;
    return bytes;
}

// Takes the lock only inside PlainStatus.
std::vector<uint8_t> TSimRNRMV4::StatusReport() const { return Code(PlainStatus()); }

void TSimRNRMV4::SendStatus()
{
    // The report is built before the number is bumped, so the first status carries 0 and the next
    // 1. Answer runs with the lock released.
    std::vector<uint8_t> report = StatusReport();
    {
        auto s = LockState();
        ++FStatusNumber;
    }
    Answer(std::move(report));
}

void TSimRNRMV4::ExpectZeros(const TFrame& frame, int first, int last, const char* what)
{
    // Checks the inclusive range first..last and records only the first non-zero byte, so one call
    // gives at most one Fail.
    for (int offset = first; offset <= last; ++offset)
        if (frame[size_t(offset)] != 0) {
            Fail(std::string(what) + ": byte " + std::to_string(offset) + " is " +
                 std::to_string(frame[size_t(offset)]) + ", the board expects 0");
            return;
        }
}

void TSimRNRMV4::Decode(uint8_t reportId, const TReportReader& report)
{
    {
        auto s = LockState();
        // This return leaves Decode entirely, so a frame with a wrong id changes nothing and gets
        // no auto status answer.
        if (reportId != ReportId) {
            Fail("report id " + std::to_string(reportId) + ", the board reads only 02h");
            return;
        }
        // A wrong size is only recorded, and decoding goes on.
        if (report.Size() != MaxReportPayload)
            Fail("report of " + std::to_string(report.Size()) + " bytes, the board reads 64");
        // Undo the running XOR from the top down; frame byte 64 is the pad
        // the write path added and carries nothing.
        TFrame coded{};
        // The coded frame is rebuilt as the write delivered it: the id in byte 0, the payload in
        // 1..64.
        coded[0] = reportId;
        report.CopyTo(0, std::span<uint8_t>(coded.data() + 1, 64));
        TFrame frame{};
        frame[0] = coded[0];
        // Each plain byte is the coded byte XOR the coded byte before it, the inverse of Code.
        // frame[64] is left at 0.
        for (size_t i = 1; i < 64; ++i)
            frame[i] = uint8_t(coded[i] ^ coded[i - 1]);
        if (coded[64] != 0)
            Fail("byte 64 is not the write path's zero pad");
        FLastFrame = frame;

        // Byte 2 must be the previous sequence plus 1 modulo 256, so 255 followed by 0 passes.
        const uint8_t sequence = frame[2];
        // A configuration block may start a fresh count (a restarted program).
        if (!FSequences.empty() && frame[1] != 0x01 && uint8_t(FSequences.back() + 1) != sequence)
            Fail("sequence " + std::to_string(sequence) + " after " + std::to_string(FSequences.back()));
        // Recorded even when out of order, so the next frame is checked against this value rather
        // than against the expected one.
        FSequences.push_back(sequence);

        // Configuration frame: byte 3 must be zero, bytes 4-7 the test protocol's value, then
        // fixed words and zeros. Mismatches are recorded, but the stage still becomes 1.
        if (frame[1] == 0x01) {
            if (frame[3] != 0)
                Fail("configuration: byte 3 is not 0");
            const auto& value = TestProtocol().ConfigurationValue;
            for (int i = 0; i < 4; ++i)
                if (frame[size_t(4 + i)] != value[size_t(i)])
                    Fail("configuration: byte " + std::to_string(4 + i) + " is not the board's value");
            ExpectZeros(frame, 8, 23, "configuration");
            if (TReportReader(frame).U16(24) != 0x0113 || TReportReader(frame).U16(30) != 0x02A9)
                Fail("configuration: words 24 and 30 are not 0113h and 02A9h");
            ExpectZeros(frame, 26, 29, "configuration");
            ExpectZeros(frame, 32, 35, "configuration");
            if (frame[36] != 0x0A || frame[37] != 0x00 || frame[38] != 0x01 || frame[39] != 0x0B)
                Fail("configuration: bytes 36-39 are not 0A 00 01 0B");
            ExpectZeros(frame, 40, 47, "configuration");
            if (TReportReader(frame).U32(48) != 12653000u || TReportReader(frame).U32(56) != 0x80006010u)
                Fail("configuration: bytes 48 and 56 are not 12653000 and 80006010h");
            ExpectZeros(frame, 52, 55, "configuration");
            ExpectZeros(frame, 60, 63, "configuration");
            // Set from any earlier stage, so a configuration block restarts the start-up sequence.
            FStartStage = 1;
        } else if (frame[1] == 0x02) {
            DecodeCommand(frame);
        } else {
            Fail("unknown frame kind " + std::to_string(frame[1]));
        }
    }
    // Auto status is read under a fresh lock, and SendStatus runs unlocked because it takes the
    // lock itself.
    bool answer;
    {
        auto s = LockState();
        answer = FAutoStatus;
    }
    if (answer)
        SendStatus();
}

void TSimRNRMV4::DecodeCommand(const TFrame& frame)
{
    // Runs under the lock Decode holds; byte 3 selects the command.
    switch (frame[3]) {
    // 03h sets the output byte and spindle word on every frame; word 7 then marks a poll (0) or a
    // motion frame (2500h).
    case 0x03: {
        FOutputByte = frame[4];
        FSpindleWord = TReportReader(frame).U16(5);
        if (FSpindleWord > 1023)
            Fail("spindle word above 1023");
        ExpectZeros(frame, 9, 12, "command 03h");
        ExpectZeros(frame, 63, 63, "command 03h");
        const uint16_t word = TReportReader(frame).U16(7);
        if (word == 0) {
            ExpectZeros(frame, 13, 62, "poll");
            ++FPolls;
        } else if (word == 0x2500) {
            // Motion: five ticks of five signed 16-bit step counts from byte 13, tick by tick.
            // Tick 1 axis 2 sits at 13 + 2*(5+2) = 27, and the last count ends at byte 62.
            for (int tick = 0; tick < 5; ++tick)
                for (int axis = 0; axis < AxisCount; ++axis) {
                    const int16_t steps = int16_t(TReportReader(frame).U16(13 + 2 * (tick * AxisCount + axis)));
                    // Added through uint32_t so the counter wraps modulo 2^32 instead of
                    // overflowing a signed int, e.g. INT32_MAX plus one step becomes INT32_MIN.
                    FCounters[size_t(axis)] = int32_t(uint32_t(FCounters[size_t(axis)]) + uint32_t(int32_t(steps)));
                }
            ++FMotionFrames;
        } else {
            Fail("command 03h: word 7 is neither 0 nor 2500h");
        }
        break;
    }
    case 0x04:
        ExpectZeros(frame, 4, 63, "command 04h");
        // 04h advances only from stage 1; at any other stage it leaves the stage as it is.
        if (FStartStage == 1)
            FStartStage = 2;
        break;
    case 0x0C:
        ExpectZeros(frame, 4, 63, "command 0Ch");
        // 0Ch completes start-up only right after 04h; otherwise it resets the stage to 0.
        FStartStage = FStartStage == 2 ? 3 : 0;
        break;
    // 0Bh carries the output byte and spindle word, then absolute counters from byte 9 (four bytes
    // per axis) and direction words from byte 29 (two bytes per axis).
    case 0x0B:
        FOutputByte = frame[4];
        FSpindleWord = TReportReader(frame).U16(5);
        if (TReportReader(frame).U16(7) != 8000)
            Fail("command 0Bh: word 7 is not 1F40h");
        for (int axis = 0; axis < AxisCount; ++axis) {
            // Counters are replaced, not added to.
            FCounters[size_t(axis)] = int32_t(TReportReader(frame).U32(9 + 4 * axis));
            FDirections[size_t(axis)] = TReportReader(frame).U16(29 + 2 * axis);
            if (FDirections[size_t(axis)] != 0 && FDirections[size_t(axis)] != 0x8000)
                Fail("command 0Bh: a direction word is neither 0 nor 8000h");
        }
        ExpectZeros(frame, 39, 40, "command 0Bh");
        FStepBits = frame[41];
        // Five axes use bits 0-4, so any value above 1Fh names a bit beyond axis B.
        if (FStepBits > 0x1F)
            Fail("command 0Bh: step-invert bits beyond B");
        ExpectZeros(frame, 42, 46, "command 0Bh");
        if (frame[47] != 0xFF)
            Fail("command 0Bh: byte 47 is not FFh");
        ExpectZeros(frame, 48, 63, "command 0Bh");
        ++FAxisSetups;
        break;
    default: Fail("unknown command " + std::to_string(frame[3]));
    }
}

TMotorPosition TSimRNRMV4::AxisCounters() const
{
    // Goes through Counters, so the lock is held only for the copy; any further TMotorPosition
    // entries stay zero.
    const auto counters = Counters();
    TMotorPosition position{};
    std::copy(counters.begin(), counters.end(), position.begin());
    return position;
}

void TSimRNRMV4::SetAxisCounters(const TMotorPosition& counters)
{
    // Only the first AxisCount entries are taken, and the rest of counters is ignored.
    std::array<int32_t, AxisCount> carried{};
    std::copy_n(counters.begin(), AxisCount, carried.begin());
    SetCounters(carried);
}

}  // namespace sim
