/*
 * Checks each 50-byte frame the driver sends and updates the simulated controller's state from it.
 * DecodeReport first checks the report id, the length, the checksum, the sequence byte and the
 * padding. It then acts on the command byte at offset 1. The 04h, A0h, CAh, C8h and B1h frames
 * advance FInitStage one stage at a time, and the controller counts as initialised only when B1h
 * completes the chain. BuildStatus turns the same fields back into a status report, and the public
 * accessors take LockState() around each read or write.
 */
#include "SimWiXHC.h"

#include <cstdlib>
#include <string>

namespace sim {

namespace {

// The last byte of the frame must equal the sum of bytes 0..48, wrapping modulo 256.
constexpr int ChecksumByte = 49;
constexpr uint8_t AvoidedSequence = 0xA5;
constexpr int MaxStepsPerTick = 32766;
constexpr int MotionBlocks = 3;
// The motion blocks start at bytes 1, 17 and 33, so block 0's header byte is the command byte
// itself.
constexpr int MotionBlockStride = 16;

// The stages in their required order; B1h has no name of its own and uses initTiming + 1.
enum
{
    initNone,
    initStart,  // 04h
    initPosition,  // A0h, all zero
    initAxes,  // CAh
    initTiming,  // C8h
};

// For example, A4h gives A6h, and FFh wraps to 00h through the uint8_t cast.
uint8_t NextSequence(uint8_t sequence)
{
    const uint8_t next = uint8_t(sequence + 1);
    return next == AvoidedSequence ? uint8_t(next + 1) : next;
}

}  // namespace

TSimWiXHC::TSimWiXHC() : TSimFamilyBoard({VendorId, ProductId, StatusLength + 1, FrameLength + 1}) {}

TMotorPosition TSimWiXHC::AxisCounters() const
{
    auto state = LockState();
    return FCounters;
}

uint16_t TSimWiXHC::OutputWord() const
{
    auto state = LockState();
    return FOutputs;
}

int TSimWiXHC::SpindleOutput() const
{
    auto state = LockState();
    return FSpindleValue;
}

int TSimWiXHC::SpindlePercent() const
{
    auto state = LockState();
    return FSpindlePercent;
}

uint16_t TSimWiXHC::InvertBits() const
{
    auto state = LockState();
    return FInvertBits;
}

bool TSimWiXHC::Initialised() const
{
    auto state = LockState();
    return FInitialised;
}

int TSimWiXHC::Initialisations() const
{
    auto state = LockState();
    return FInitialisations;
}

int TSimWiXHC::SetPositionFrames() const
{
    auto state = LockState();
    return FSetPositionFrames;
}

int TSimWiXHC::MotionFrames() const
{
    auto state = LockState();
    return FMotionFrames;
}

std::vector<uint8_t> TSimWiXHC::Sequences() const
{
    auto state = LockState();
    return FSequences;
}

void TSimWiXHC::SetAxisCounters(const TMotorPosition& counters)
{
    auto state = LockState();
    FCounters = counters;
}

// Pins outside 0..15 are ignored without a Fail.
void TSimWiXHC::SetInputPin(int pin, bool on)
{
    auto state = LockState();
    if (pin < 0 || pin > 15)
        return;
    const uint16_t mask = uint16_t(1u << pin);
    FInputs = on ? uint16_t(FInputs | mask) : uint16_t(FInputs & ~mask);
}

void TSimWiXHC::SetPowerMissing(bool on)
{
    auto state = LockState();
    FPowerMissing = on;
}

void TSimWiXHC::SetReinitialiseRequest(bool on)
{
    auto state = LockState();
    FReinitialise = on;
}

// Resetting the stage means the next initialisation has to start again from 04h.
void TSimWiXHC::LoseInitialisation()
{
    auto state = LockState();
    FInitialised = false;
    FInitStage = initNone;
}

void TSimWiXHC::SetKeptWord(uint16_t word)
{
    auto state = LockState();
    FKeptWord = word;
}

std::vector<uint8_t> TSimWiXHC::BuildStatus() const
{
    TReportBuilder<StatusLength> status(StatusLength);
    const uint8_t number = uint8_t(StatusNumber());
    for (int offset : {0, 1, 3, 4, 5, 30, 31, 36, 37, 38})
        status.PutU8(offset, number);
    // The flag bits are 01h initialised, 02h power missing and 10h re-initialisation requested.
    status.PutU8(2, uint8_t((FInitialised ? 0x01 : 0) | (FPowerMissing ? 0x02 : 0) | (FReinitialise ? 0x10 : 0)));
    for (int axis = 0; axis < MotorAxisCount; ++axis)
        status.PutU32BE(6 + 4 * axis, uint32_t(FCounters[size_t(axis)]));
    status.PutU16BE(32, FInputs);
    status.PutU16BE(34, FKeptWord);
    const auto bytes = status.Report();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// If the previous stage is not stage - 1, the frame is recorded as failed and the chain drops back
// to initNone. A CAh that arrives straight after 04h therefore breaks the chain.
void TSimWiXHC::InitStep(int stage, const char* what)
{
    if (FInitStage != stage - 1)
        Fail(std::string("initialisation frame ") + what + " out of order");
    FInitStage = FInitStage == stage - 1 ? stage : initNone;
}

void TSimWiXHC::DecodeReport(uint8_t reportId, const TReportReader& frame)
{
    if (reportId != 0)
        Fail("report id " + std::to_string(reportId) + ", the controller reads only 0");
    if (frame.Size() < FrameLength)
        Fail("frame of " + std::to_string(frame.Size()) + " bytes");
    uint8_t sum = 0;
    for (int i = 0; i < ChecksumByte; ++i)
        sum = uint8_t(sum + frame.U8(i));
    if (frame.U8(ChecksumByte) != sum)
        Fail("checksum " + std::to_string(frame.U8(ChecksumByte)) + ", the sum is " + std::to_string(sum));
    const uint8_t sequence = frame.U8(0);
    if (sequence == AvoidedSequence)
        Fail("sequence byte A5h");
    // The first frame may carry any sequence because there is no earlier frame to follow.
    if (!FSequences.empty() && sequence != NextSequence(FSequences.back()))
        Fail("sequence " + std::to_string(sequence) + " after " + std::to_string(FSequences.back()));
    FSequences.push_back(sequence);
    // Any bytes past the 50-byte frame must be zero.
    ExpectZeros(frame, FrameLength, frame.Size() - 1, "padding");

    switch (frame.U8(1)) {
    case 0x04:
        ExpectZeros(frame, 2, ChecksumByte - 1, "04h");
        // 04h always restarts the chain, whatever stage had been reached.
        FInitStage = initStart;
        break;
    case 0xA0:
        ExpectZeros(frame, 2, 5, "A0h");
        ExpectZeros(frame, 30, ChecksumByte - 1, "A0h");
        for (int axis = 0; axis < MotorAxisCount; ++axis)
            FCounters[size_t(axis)] = frame.I32(6 + 4 * axis);
        ++FSetPositionFrames;
        // A0h always sets the counters, but it is an initialisation step only straight after 04h.
        // Outside the chain it neither fails nor resets the stage.
        if (FInitStage == initStart) {
            for (int32_t steps : FCounters)
                if (steps != 0)
                    Fail("initialisation: A0h with a position");
            FInitStage = initPosition;
        }
        break;
    case 0xCA:
        for (int offset = 2; offset < ChecksumByte; ++offset)
            if (frame.U8(offset) != ((offset - 6) % 4 == 0 && offset >= 6 && offset <= 26 ? 0x03 : 0))
                Fail("CAh: byte " + std::to_string(offset));
        InitStep(initAxes, "CAh");
        break;
    case 0xC8:
        for (int offset = 2; offset < ChecksumByte; ++offset) {
            uint8_t expected = 0;
            if (offset == 6)
                expected = 0xDF;
            else if (offset == 18 || offset == 19)
                expected = offset == 18 ? 0x10 : 0x32;
            else if (offset == 26 || offset == 27)
                expected = offset == 26 ? 0x07 : 0x80;
            if (frame.U8(offset) != expected)
                Fail("C8h: byte " + std::to_string(offset));
        }
        InitStep(initTiming, "C8h");
        break;
    case 0xB1:
        ExpectZeros(frame, 2, 5, "B1h");
        ExpectZeros(frame, 8, ChecksumByte - 1, "B1h");
        FInvertBits = frame.U16(6);
        InitStep(initTiming + 1, "B1h");
        // The stage equals initTiming + 1 only if InitStep accepted B1h straight after C8h. Either
        // way, the stage is cleared so that the next chain needs a fresh 04h.
        if (FInitStage == initTiming + 1) {
            FInitialised = true;
            ++FInitialisations;
        }
        FInitStage = initNone;
        break;
    case 0xAF:
        ExpectZeros(frame, 2, 5, "AFh");
        ExpectZeros(frame, 8, ChecksumByte - 1, "AFh");
        // The frame carries the complement of the word the driver holds, so the value is inverted
        // back.
        FOutputs = uint16_t(~frame.U16(6));
        break;
    case 0xB0:
        ExpectZeros(frame, 2, 5, "B0h");
        ExpectZeros(frame, 7, 9, "B0h");
        ExpectZeros(frame, 12, ChecksumByte - 1, "B0h");
        // The percent is stored even when it is over 100, after the failure is recorded.
        FSpindlePercent = frame.U8(6);
        FSpindleValue = frame.U16(10);
        if (FSpindlePercent > 100)
            Fail("spindle percent " + std::to_string(FSpindlePercent));
        break;
    case 0x69:
        for (int block = 0; block < MotionBlocks; ++block) {
            const int at = 1 + block * MotionBlockStride;
            if (frame.U8(at) != 0x69 || frame.U8(at + 1) != 0 || frame.U8(at + 2) != 0 || frame.U8(at + 3) != 0)
                Fail("motion: block " + std::to_string(block) + " header");
            for (int axis = 0; axis < MotorAxisCount; ++axis) {
                // Each block holds one signed 16-bit step count per axis at at + 4 + 2·axis, and
                // all three ticks are applied in one frame.
                const int steps = frame.I16(at + 4 + 2 * axis);
                if (std::abs(steps) > MaxStepsPerTick)
                    Fail("motion: " + std::to_string(steps) + " steps in one tick");
                FCounters[size_t(axis)] = AddSteps(FCounters[size_t(axis)], steps);
            }
        }
        ++FMotionFrames;
        break;
    default: Fail("unknown command " + std::to_string(frame.U8(1)));
    }
}

}  // namespace sim
