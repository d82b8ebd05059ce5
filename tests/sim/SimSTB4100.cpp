/*
 * Simulates the board side of a HID link with two numbered output reports. Id 3 carries
 * configuration, set-position and motion commands; id 2 carries the two start commands, outputs
 * and spindle. Decode routes each report to DecodeCommand or DecodeStart, which lock the state,
 * check the bytes against the layout and update counters, configuration and the start stage.
 * Afterwards, with auto status on, SendStatus builds an unnumbered 49-byte status report from the
 * same state. Started needs a configuration, then start command 1, then start command 2, in that
 * order.
 */
#include "SimSTB4100.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "SimHidBackend.h"

namespace sim {

namespace {

// Report ids and command words as the board reads them.
constexpr uint8_t ConfigReportId = 3;
constexpr uint8_t StartReportId = 2;
constexpr uint16_t TemplateCommand = 0x0F;
constexpr uint16_t SetPositionCommand = 9;
constexpr uint16_t MotionCommand = 5;
constexpr uint16_t OutputsCommand = 3;
constexpr uint16_t SpindleCommand = 0x0E;
constexpr uint32_t StartCommand1 = 0x00050002;  // bytes 02 00 05 00
constexpr uint32_t StartCommand2 = 0x0124000A;  // bytes 0A 00 24 01
constexpr uint16_t SpindleTrailer = 0x411A;
// Bytes a report 3 command uses; every byte from here to the end of the report must be zero.
constexpr int CommandLength = 26;
// Bytes a report 2 outputs or spindle command uses; later bytes must be zero.
constexpr int PollLength = 8;
// Largest step count per axis in one motion report, of either sign.
constexpr int MaxStepsPerTick = 480;

// Status report layout.
constexpr int NotReadyFlagByte = 2;
constexpr int NotReadyWordByte = 3;
// The first axis block starts at byte 5. Four blocks of 8 bytes cover bytes 5..36.
constexpr int AxisBlocks = 5;
constexpr int AxisBlockSize = 8;
constexpr int InputsByte = 42;
constexpr int HandwheelByte = 46;

// Little endian, low byte first, so 1234h is written 34 12.
void PutU16(std::vector<uint8_t>& bytes, int offset, uint16_t value)
{
    bytes[size_t(offset)] = uint8_t(value);
    bytes[size_t(offset) + 1] = uint8_t(value >> 8);
}

// Low word first, then high word, so -2 is written FE FF FF FF.
void PutI32(std::vector<uint8_t>& bytes, int offset, int32_t value)
{
    PutU16(bytes, offset, uint16_t(uint32_t(value)));
    PutU16(bytes, offset + 2, uint16_t(uint32_t(value) >> 16));
}

}  // namespace

TSimSTB4100::TSimSTB4100() : TBoardSimulator(MaxReportPayload) {}

void TSimSTB4100::PlugInto(TSimHidBackend& backend, const std::string& path)
{
    PlugBoardInto(*this, backend, path, {VendorId, ProductId, InputReportLength, OutputReportLength});
}

std::array<int32_t, TSimSTB4100::AxisCount> TSimSTB4100::Counters() const
{
    auto state = LockState();
    return FCounters;
}

uint32_t TSimSTB4100::OutputWord() const
{
    auto state = LockState();
    return FOutputWord;
}

uint16_t TSimSTB4100::SpindleWord() const
{
    auto state = LockState();
    return FSpindleWord;
}

uint8_t TSimSTB4100::InvertBits() const
{
    auto state = LockState();
    return FInvertBits;
}

uint8_t TSimSTB4100::PulseWidthId() const
{
    auto state = LockState();
    return FPulseWidthId;
}

uint8_t TSimSTB4100::PulsePeriodId() const
{
    auto state = LockState();
    return FPulsePeriodId;
}

int TSimSTB4100::Configurations() const
{
    auto state = LockState();
    return FConfigurations;
}

bool TSimSTB4100::Started() const
{
    auto state = LockState();
    // True only once start command 2 has followed start command 1, with a configuration read
    // before.
    return FStartStage == 2;
}

int TSimSTB4100::MotionReports() const
{
    auto state = LockState();
    return FMotionReports;
}

int TSimSTB4100::SetPositionReports() const
{
    auto state = LockState();
    return FSetPositionReports;
}

uint16_t TSimSTB4100::MotionOutputByte() const
{
    auto state = LockState();
    return FMotionOutputByte;
}

std::vector<uint16_t> TSimSTB4100::Sequences() const
{
    auto state = LockState();
    return FSequences;
}

void TSimSTB4100::SetCounters(const std::array<int32_t, AxisCount>& counters)
{
    auto state = LockState();
    FCounters = counters;
}

TMotorPosition TSimSTB4100::AxisCounters() const
{
    auto state = LockState();
    TMotorPosition counters{};
    std::copy(FCounters.begin(), FCounters.end(), counters.begin());
    return counters;
}

void TSimSTB4100::SetAxisCounters(const TMotorPosition& counters)
{
    auto state = LockState();
    // Copies the first four entries under the lock; any further entries of counters are dropped.
    std::copy_n(counters.begin(), AxisCount, FCounters.begin());
}

void TSimSTB4100::SetInputs(uint16_t pins)
{
    auto state = LockState();
    FInputs = pins;
}

void TSimSTB4100::SetInput(int pin, bool on)
{
    auto state = LockState();
    // Pins outside 1..16 are ignored; pin n is bit n-1.
    if (pin < 1 || pin > 16)
        return;
    const uint16_t mask = uint16_t(1u << (pin - 1));
    FInputs = on ? uint16_t(FInputs | mask) : uint16_t(FInputs & ~mask);
}

void TSimSTB4100::SetHandwheelCounter(int16_t counter)
{
    auto state = LockState();
    FHandwheel = counter;
}

void TSimSTB4100::SetNotReady(int count, TNotReady kind)
{
    auto state = LockState();
    // count is how many status reports carry the mark; each SendStatus uses up one.
    FNotReadyCount = count;
    FNotReadyKind = kind;
}

void TSimSTB4100::SetAutoStatus(bool on)
{
    auto state = LockState();
    FAutoStatus = on;
}

std::vector<uint8_t> TSimSTB4100::BuildStatus() const
{
    // Both callers hold the lock. Bytes never written stay zero: 37..41, 44..45 and 48.
    std::vector<uint8_t> bytes(StatusLength, 0);
    PutU16(bytes, 0, FStatusNumber);
    // Only the kind chosen by SetNotReady is marked, and only while the count is above zero.
    if (FNotReadyCount > 0) {
        if (FNotReadyKind == TNotReady::Flag)
            bytes[NotReadyFlagByte] = 1;
        else
            PutU16(bytes, NotReadyWordByte, 0xFFFF);
    }
    for (int axis = 0; axis < AxisCount; ++axis) {
        const int block = AxisBlocks + axis * AxisBlockSize;
        // The first half of each block is the board's own; it carries the
        // report number here so a driver that read it as a position would show.
        PutU16(bytes, block, FStatusNumber);
        // The counter fills the block's second half: axis 0 at bytes 9-12, axis 3 at bytes 33-36.
        PutI32(bytes, block + 4, FCounters[size_t(axis)]);
    }
    PutU16(bytes, InputsByte, FInputs);
    PutU16(bytes, HandwheelByte, uint16_t(FHandwheel));
    return bytes;
}

std::vector<uint8_t> TSimSTB4100::StatusReport() const
{
    auto state = LockState();
    // Read-only: neither the not-ready count nor the report number moves.
    return BuildStatus();
}

void TSimSTB4100::SendStatus()
{
    std::vector<uint8_t> report;
    {
        auto state = LockState();
        // Building, using up the not-ready mark and numbering happen under one lock; Answer runs
        // after it is released.
        report = BuildStatus();
        if (FNotReadyCount > 0)
            --FNotReadyCount;
        ++FStatusNumber;
    }
    Answer(std::move(report));
}

void TSimSTB4100::ExpectZeros(const TReportReader& report, int first, int last, const char* what)
{
    for (int offset = first; offset <= last; ++offset)
        if (report.U8(offset) != 0) {
            Fail(std::string(what) + ": byte " + std::to_string(offset) + " is " + std::to_string(report.U8(offset)) +
                 ", the board expects 0");
            return;
        }
}

void TSimSTB4100::TakeSequence(const TReportReader& report)
{
    // Bytes 2-3 of every sequenced command. Only an immediate repeat fails, so gaps and steps
    // backwards pass.
    const uint16_t sequence = report.U16(2);
    if (!FSequences.empty() && FSequences.back() == sequence)
        Fail("sequence number " + std::to_string(sequence) + " repeated");
    FSequences.push_back(sequence);
}

void TSimSTB4100::Decode(uint8_t reportId, const TReportReader& report)
{
    // Decode itself holds no lock here because both decoders lock on their own. An unknown id is
    // only recorded, and auto status still answers.
    if (reportId == ConfigReportId)
        DecodeCommand(report);
    else if (reportId == StartReportId)
        DecodeStart(report);
    else
        Fail("unknown report id " + std::to_string(reportId));

    bool answer;
    {
        auto state = LockState();
        answer = FAutoStatus;
    }
    if (answer)
        SendStatus();
}

// Report id 3: configuration template, set position, motion.
void TSimSTB4100::DecodeCommand(const TReportReader& report)
{
    auto state = LockState();
    // The trailing padding is checked first, for every command in report 3.
    ExpectZeros(report, CommandLength, report.Size() - 1, "padding");
    switch (report.U16(0)) {
    case TemplateCommand:
        ExpectZeros(report, 1, 12, "configuration");
        if (report.U8(13) != 0x20)
            Fail("configuration: byte 13 is not 20h");
        ExpectZeros(report, 17, CommandLength - 1, "configuration");
        FInvertBits = report.U8(14);
        FPulseWidthId = report.U8(15);
        FPulsePeriodId = report.U8(16);
        ++FConfigurations;
        // A new configuration restarts the start sequence.
        FStartStage = 0;
        break;
    case SetPositionCommand:
        TakeSequence(report);
        for (int axis = 0; axis < AxisCount; ++axis)
            FCounters[size_t(axis)] = report.I32(4 + 4 * axis);
        if (report.U8(20) != 0x0F)
            Fail("set position: byte 20 is not 0Fh");
        ExpectZeros(report, 21, CommandLength - 1, "set position");
        ++FSetPositionReports;
        break;
    case MotionCommand:
        TakeSequence(report);
        if (report.U32(4) != 0)
            Fail("motion: bytes 4-7 are not 0");
        for (int axis = 0; axis < AxisCount; ++axis) {
            const int32_t steps = report.I32(8 + 4 * axis);
            // -480 passes and -481 fails; the counter still moves by the full amount.
            if (std::abs(steps) > MaxStepsPerTick)
                Fail("motion: " + std::to_string(steps) + " steps in one tick");
            // Added through uint32_t so the counter wraps modulo 2^32 instead of overflowing.
            FCounters[size_t(axis)] = int32_t(uint32_t(FCounters[size_t(axis)]) + uint32_t(steps));
        }
        // Read as a 16-bit word, although only its low byte may be non-zero.
        FMotionOutputByte = report.U16(24);
        if (FMotionOutputByte > 0xFF)
            Fail("motion: output word beyond its low byte");
        ++FMotionReports;
        break;
    default: Fail("unknown command " + std::to_string(report.U16(0)) + " in report 3");
    }
}

// Report id 2: start commands, outputs, spindle.
void TSimSTB4100::DecodeStart(const TReportReader& report)
{
    auto state = LockState();
    const uint32_t head = report.U32(0);
    // Start commands are matched on all four head bytes, and every byte after them must be zero.
    if (head == StartCommand1 || head == StartCommand2) {
        ExpectZeros(report, 4, report.Size() - 1, "start command");
        if (head == StartCommand1)
            FStartStage = FConfigurations > 0 ? 1 : 0;
        else
            FStartStage = FStartStage == 1 ? 2 : 0;
        return;
    }
    // For outputs and spindle, every byte from 8 on must be zero.
    ExpectZeros(report, PollLength, report.Size() - 1, "padding");
    switch (report.U16(0)) {
    case OutputsCommand:
        TakeSequence(report);
        // The full 32-bit output word, from bytes 4-7.
        FOutputWord = report.U32(4);
        break;
    case SpindleCommand:
        TakeSequence(report);
        FSpindleWord = report.U16(4);
        if (FSpindleWord > 1023)
            Fail("spindle word above 1023");
        if (report.U16(6) != SpindleTrailer)
            Fail("spindle: bytes 6-7 are not 411Ah");
        break;
    default: Fail("unknown command " + std::to_string(report.U16(0)) + " in report 2");
    }
}

}  // namespace sim
