/*
 * Decodes the DDUMxV1 driver's reports as the board reads them. DecodeReport switches on byte 0,
 * checks each command's fixed bytes and zero tail, and updates the counters, outputs and settings,
 * while InitStep tracks the initialisation stages. DecodeMotion applies a motion report's seven
 * ticks to the six counters, and BuildStatus lays the state out as a 64-byte status. The accessors
 * take the same LockState as decoding.
 */
#include "SimDDUMxV1.h"

#include <string>

namespace sim {

namespace {

// Report lengths as the board reads them.
constexpr int WidthLength = 7;
constexpr int PeriodLength = 5;
constexpr int SetPositionLength = 25;
constexpr int PollLength = 11;
constexpr int TickGroups = 7;
constexpr int TickGroupSize = 9;
constexpr uint8_t SignBits = 0x88;

// The initialisation stages: each report must follow the one before.
enum
{
    initNone,
    initFirst,  // 1A 01
    initSecond,  // 1D 02
    initThird,  // 01
    initWidth,
    initPeriod,
    initFourth,  // 19 18
    initFifth,  // 0C
    initSixth,  // 13
};

}  // namespace

// The lengths given to the base count the report id byte, so the 64-byte status is a 65-byte input
// report.
TSimDDUMxV1::TSimDDUMxV1() : TSimFamilyBoard({VendorId, ProductId, StatusLength + 1, MaxReportPayload + 1}) {}

TMotorPosition TSimDDUMxV1::AxisCounters() const
{
    auto state = LockState();
    return FCounters;
}

uint32_t TSimDDUMxV1::Outputs() const
{
    auto state = LockState();
    return FOutputs;
}

int TSimDDUMxV1::SpindleOutput() const
{
    auto state = LockState();
    return FPwm;
}

uint16_t TSimDDUMxV1::InversionMask() const
{
    auto state = LockState();
    return FMask;
}

int TSimDDUMxV1::PulseWidthId() const
{
    auto state = LockState();
    return FWidth;
}

int32_t TSimDDUMxV1::PulsePeriodId() const
{
    auto state = LockState();
    return FPeriod;
}

int TSimDDUMxV1::Initialisations() const
{
    auto state = LockState();
    return FInitialisations;
}

int TSimDDUMxV1::MotionReports() const
{
    auto state = LockState();
    return FMotionReports;
}

int TSimDDUMxV1::SetPositionReports() const
{
    auto state = LockState();
    return FSetPositionReports;
}

int TSimDDUMxV1::Polls() const
{
    auto state = LockState();
    return FPolls;
}

void TSimDDUMxV1::SetAxisCounters(const TMotorPosition& counters)
{
    auto state = LockState();
    FCounters = counters;
}

void TSimDDUMxV1::SetInputPin(int pin, bool on)
{
    auto state = LockState();
    if (pin < 1 || pin > 32)
        return;
    // Pins count from 1: pin 1 is bit 0 and pin 32 is bit 31; any other pin has already returned
    // and changes nothing.
    const uint32_t mask = 1u << (pin - 1);
    FInputs = on ? FInputs | mask : FInputs & ~mask;
}

void TSimDDUMxV1::SetFurtherStatus(const std::array<uint8_t, 5>& bytes)
{
    auto state = LockState();
    FFurther = bytes;
}

std::vector<uint8_t> TSimDDUMxV1::BuildStatus() const
{
    TReportBuilder<StatusLength> status(StatusLength);
    const uint8_t number = uint8_t(StatusNumber());
    // Every byte first carries the status number's low byte; the fields below overwrite bytes
    // 4-36, leaving it in 0-3 and 37-63.
    for (int i = 0; i < StatusLength; ++i)
        status.PutU8(i, number);
    for (int axis = 0; axis < MotorAxisCount; ++axis)
        status.PutI32(4 + 4 * axis, FCounters[size_t(axis)]);
    status.PutU32(28, FInputs);
    for (size_t i = 0; i < FFurther.size(); ++i)
        status.PutU8(32 + int(i), FFurther[i]);
    const auto bytes = status.Report();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The next stage of the initialisation: it must follow stage - 1.
void TSimDDUMxV1::InitStep(int stage, const char* what)
{
    if (FInitStage != stage - 1)
        Fail(std::string("initialisation report ") + what + " out of order");
    // An out-of-order report drops the stage to initNone, so the initialisation must start again
    // from 1A 01 before it can count.
    FInitStage = FInitStage == stage - 1 ? stage : initNone;
}

void TSimDDUMxV1::DecodeReport(uint8_t reportId, const TReportReader& report)
{
    if (reportId != 0)
        Fail("report id " + std::to_string(reportId) + ", the board reads only 0");
    const int last = report.Size() - 1;
    // U8 reads 0 past the report's end, so an empty unpadded report decodes as the empty command.
    switch (report.U8(0)) {
    case 0x1A:
        if (report.U8(1) != 0x01)
            Fail("1A: byte 1 is not 01");
        ExpectZeros(report, 2, last, "1A 01");
        // 1A 01 starts or restarts the initialisation from any stage, so it needs no InitStep
        // check.
        FInitStage = initFirst;
        break;
    case 0x1D:
        if (report.U8(1) != 0x02)
            Fail("1D: byte 1 is not 02");
        ExpectZeros(report, 2, last, "1D 02");
        InitStep(initSecond, "1D 02");
        break;
    case 0x01:
        ExpectZeros(report, 1, last, "01");
        InitStep(initThird, "01");
        break;
    case 0x15:
        // Bytes 1-6 carry the same width once per axis; a width outside the initialisation is
        // accepted, and it advances the stage only when it comes right after 01.
        for (int axis = 1; axis < WidthLength; ++axis)
            if (report.U8(axis) != report.U8(1))
                Fail("pulse width: the six width bytes differ");
        ExpectZeros(report, WidthLength, last, "pulse width");
        FWidth = report.U8(1);
        if (FInitStage == initThird)
            FInitStage = initWidth;
        break;
    case 0x16:
        ExpectZeros(report, PeriodLength, last, "pulse period");
        FPeriod = report.I32(1);
        if (FInitStage == initWidth)
            FInitStage = initPeriod;
        break;
    case 0x19:
        if (report.U8(1) != 0x18)
            Fail("19: byte 1 is not 18");
        ExpectZeros(report, 2, last, "19 18");
        InitStep(initFourth, "19 18");
        break;
    case 0x0C:
        ExpectZeros(report, 1, last, "0C");
        InitStep(initFifth, "0C");
        break;
    case 0x13:
        ExpectZeros(report, 1, last, "13");
        InitStep(initSixth, "13");
        break;
    case 0x00:
        ExpectZeros(report, 1, last, "empty report");
        // The empty report is the last stage, so anywhere else it is recorded as out of order;
        // reaching initSixth + 1 counts one complete initialisation and resets the stage.
        InitStep(initSixth + 1, "(empty)");
        if (FInitStage == initSixth + 1) {
            ++FInitialisations;
            FInitStage = initNone;
        }
        break;
    case 0x05:
        // Bytes 1-24 hold the six counters, four bytes each, which the board takes as they are.
        ExpectZeros(report, SetPositionLength, last, "set position");
        for (int axis = 0; axis < MotorAxisCount; ++axis)
            FCounters[size_t(axis)] = report.I32(1 + 4 * axis);
        ++FSetPositionReports;
        break;
    case 0x12: {
        ExpectZeros(report, PollLength, last, "poll");
        const uint16_t sequence = report.U16(1);
        // The first poll may carry any sequence; after that each must be one more, wrapping
        // through uint16_t so 0 may follow 65535.
        if (FLastPollSequence && sequence != uint16_t(*FLastPollSequence + 1))
            Fail("poll sequence " + std::to_string(sequence) + " after " + std::to_string(*FLastPollSequence));
        FLastPollSequence = sequence;
        FOutputs = report.U32(3);
        FPwm = report.U8(7);
        if (report.U8(8) != 0)
            Fail("poll: byte 8 is not 0");
        FMask = report.U16(9);
        ++FPolls;
        break;
    }
    case 0x11: DecodeMotion(report); break;
    default: Fail("unknown command " + std::to_string(report.U8(0)));
    }
}

void TSimDDUMxV1::DecodeMotion(const TReportReader& report)
{
    // Seven groups of nine bytes fill bytes 1-63, so a motion report has no zero tail.
    for (int tick = 0; tick < TickGroups; ++tick) {
        const int group = 1 + tick * TickGroupSize;
        for (int pair = 0; pair < 3; ++pair) {
            // Each group is three pairs of magnitude, signs, magnitude: tick 0, pair 1 reads axis
            // 2 from byte 4, the signs from byte 5 and axis 3 from byte 6.
            const int at = group + 3 * pair;
            const uint8_t signs = report.U8(at + 1);
            if (signs & ~SignBits)
                Fail("motion: signs byte " + std::to_string(signs));
            // Bit 7 negates the first axis and bit 3 the second, so magnitude 5 with signs 0x80
            // moves axis 2 by -5; a signs byte with other bits is recorded, yet its bits 7 and 3
            // still apply.
            const int first = report.U8(at) * ((signs & 0x80) ? -1 : 1);
            const int second = report.U8(at + 2) * ((signs & 0x08) ? -1 : 1);
            // Counters move tick by tick, so a report moves each axis by the sum of its seven
            // ticks, wrapping at 32 bits.
            FCounters[size_t(2 * pair)] = AddSteps(FCounters[size_t(2 * pair)], first);
            FCounters[size_t(2 * pair + 1)] = AddSteps(FCounters[size_t(2 * pair + 1)], second);
        }
    }
    ++FMotionReports;
}

}  // namespace sim
