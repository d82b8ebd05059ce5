/*
 * Decodes the DDxMxV5 driver's reports as the board reads them. DecodeReport checks the 16-bit
 * sequence in bytes 0-1 of every report, lets DecodeInit consume the reports of an initialisation
 * in progress, and switches the rest on the command in byte 2. DecodeMotion rebuilds each tick's
 * counts through Step in the coding FMode selects, and BuildStatus lays the state out as a 38-byte
 * status.
 */
#include "SimDDxMxV5.h"

#include <string>

namespace sim {

namespace {

constexpr int InitLength = 12;
constexpr int WidthLength = 9;
constexpr int PeriodLength = 7;
constexpr int PollLength = 11;
// Three header bytes plus six ticks of 9 bytes or ten ticks of 6 bytes give 57 and 63.
constexpr int SixTickLength = 57;
constexpr int TenTickLength = 63;

// The initialisation as the board expects it, after the sequence: command
// byte and second byte of each report; 07 and 06 are the pulse width and
// period (checked by their own decoding).
constexpr std::array<std::array<uint8_t, 2>, 10> InitReports = {
    {{0x08, 0x01}, {0x0B, 0x02}, {0x01, 0}, {0x0C, 0}, {0x07, 0}, {0x06, 0}, {0x04, 0}, {0, 0}, {0x04, 0}, {0x02, 0}}};
// Stages 4 and 5 (07 and 06) carry their value in byte 3, so only their command byte is checked in
// order.
constexpr int WidthStage = 4;
constexpr int PeriodStage = 5;

}  // namespace

TSimDDxMxV5::TSimDDxMxV5() : TSimFamilyBoard({VendorId, ProductId, StatusLength + 1, MaxReportPayload + 1}) {}

void TSimDDxMxV5::SetDeviceMode(int mode)
{
    auto state = LockState();
    FMode = mode;
}

TMotorPosition TSimDDxMxV5::AxisCounters() const
{
    auto state = LockState();
    return FCounters;
}

uint32_t TSimDDxMxV5::Outputs() const
{
    auto state = LockState();
    return FOutputs;
}

int TSimDDxMxV5::SpindleOutput() const
{
    auto state = LockState();
    return FPwm;
}

uint16_t TSimDDxMxV5::InversionMask() const
{
    auto state = LockState();
    return FMask;
}

int TSimDDxMxV5::PulseWidthId() const
{
    auto state = LockState();
    return FWidth;
}

int32_t TSimDDxMxV5::PulsePeriodId() const
{
    auto state = LockState();
    return FPeriod;
}

int TSimDDxMxV5::Initialisations() const
{
    auto state = LockState();
    return FInitialisations;
}

int TSimDDxMxV5::MotionReports() const
{
    auto state = LockState();
    return FMotionReports;
}

int TSimDDxMxV5::Polls() const
{
    auto state = LockState();
    return FPolls;
}

std::vector<uint16_t> TSimDDxMxV5::Sequences() const
{
    auto state = LockState();
    return FSequences;
}

std::array<int, MotorAxisCount> TSimDDxMxV5::LastTick() const
{
    auto state = LockState();
    return FLastTick;
}

void TSimDDxMxV5::SetAxisCounters(const TMotorPosition& counters)
{
    auto state = LockState();
    FCounters = counters;
}

void TSimDDxMxV5::SetInputPin(int pin, bool on)
{
    auto state = LockState();
    if (pin < 0 || pin > 31)
        return;
    // Pins count from 0 here: pin 0 is bit 0 and pin 31 is bit 31.
    const uint32_t mask = 1u << pin;
    FInputs = on ? FInputs | mask : FInputs & ~mask;
}

void TSimDDxMxV5::SetStatusWord(uint16_t word)
{
    auto state = LockState();
    FStatusWord = word;
}

std::vector<uint8_t> TSimDDxMxV5::BuildStatus() const
{
    // Bytes 0-1 and 37 carry the report number: the driver must not read them.
    TReportBuilder<StatusLength> status(StatusLength);
    status.PutU16(0, StatusNumber());
    // Bytes 2-3 hold the status word, 4-27 the six counters and 28-31 the inputs.
    status.PutU16(2, FStatusWord);
    for (int axis = 0; axis < MotorAxisCount; ++axis)
        status.PutI32(4 + 4 * axis, FCounters[size_t(axis)]);
    status.PutU32(28, FInputs);
    status.PutU8(37, uint8_t(StatusNumber()));
    const auto bytes = status.Report();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void TSimDDxMxV5::DecodeReport(uint8_t reportId, const TReportReader& report)
{
    if (reportId != 0)
        Fail("report id " + std::to_string(reportId) + ", the board reads only 0");
    const uint16_t sequence = report.U16(0);
    // The first report may carry any sequence, and the uint16_t cast lets 0 follow 65535; every
    // report is appended, even one that fails.
    if (!FSequences.empty() && sequence != uint16_t(FSequences.back() + 1))
        Fail("sequence " + std::to_string(sequence) + " after " + std::to_string(FSequences.back()));
    FSequences.push_back(sequence);

    if (DecodeInit(report))
        return;
    const int last = report.Size() - 1;
    switch (report.U8(2)) {
    case 0x02: DecodeMotion(report); break;
    case 0x03:
        ExpectZeros(report, PollLength, last, "poll");
        FOutputs = report.U32(3);
        FPwm = report.U8(7);
        if (report.U8(8) != 0)
            Fail("poll: byte 8 is not 0");
        FMask = report.U16(9);
        ++FPolls;
        break;
    case 0x06:
        ExpectZeros(report, PeriodLength, last, "pulse period");
        FPeriod = report.I32(3);
        break;
    case 0x07:
        for (int axis = 4; axis < WidthLength; ++axis)
            if (report.U8(axis) != report.U8(3))
                Fail("pulse width: the six width bytes differ");
        ExpectZeros(report, WidthLength, last, "pulse width");
        FWidth = report.U8(3);
        break;
    default: Fail("unknown command " + std::to_string(report.U8(2)));
    }
}

// The initialisation starts with 08 01 and must then run through in order;
// true when the report was one of it (pulse settings are decoded as usual).
bool TSimDDxMxV5::DecodeInit(const TReportReader& report)
{
    // 08 01 starts or restarts an initialisation at any time; otherwise stage 0 means none is
    // running and the report goes on to the usual decoding.
    const bool starts = report.U8(2) == InitReports[0][0] && report.U8(3) == InitReports[0][1];
    if (starts)
        FInitStage = 0;
    else if (FInitStage == 0)
        return false;
    const auto& expected = InitReports[size_t(FInitStage)];
    const bool pulseSetting = FInitStage == WidthStage || FInitStage == PeriodStage;
    // A report out of order is recorded, ends the initialisation and is then decoded as usual, so
    // a poll in the middle of it both fails and updates the outputs.
    if (report.U8(2) != expected[0] || (!pulseSetting && report.U8(3) != expected[1])) {
        Fail("initialisation report " + std::to_string(FInitStage) + " out of order");
        FInitStage = 0;
        return false;
    }
    if (!pulseSetting)
        ExpectZeros(report, 4, report.Size() - 1, "initialisation");
    // The tenth report, 02 00, completes an initialisation and is consumed here, so it is never
    // read as a motion report.
    if (++FInitStage == int(InitReports.size())) {
        FInitStage = 0;
        ++FInitialisations;
    }
    // Width and period return false so that DecodeReport stores their values and checks their zero
    // tails.
    return !pulseSetting;
}

void TSimDDxMxV5::Step(size_t axis, uint8_t delta)
{
    // The low byte accumulates each d modulo 256 and is read as the tick's signed count: low byte
    // 3 plus d 0xFE gives 1, and 1 plus d 0xFD gives 0xFE, a count of -2.
    FLowBytes[axis] = uint8_t(FLowBytes[axis] + delta);
    FLastTick[axis] = int8_t(FLowBytes[axis]);
}

void TSimDDxMxV5::DecodeMotion(const TReportReader& report)
{
    const bool sixTicks = FMode == 1;
    const int length = sixTicks ? SixTickLength : TenTickLength;
    ExpectZeros(report, length, report.Size() - 1, "motion");
    const int ticks = sixTicks ? 6 : 10;
    const int groupSize = sixTicks ? 9 : 6;
    for (int tick = 0; tick < ticks; ++tick) {
        const int group = 3 + tick * groupSize;
        if (sixTicks) {
            for (size_t first = 0; first < MotorAxisCount; first += 2) {
                // Each three-byte triple is the d of axis first, a flags byte whose high nibble
                // belongs to that axis and low nibble to the next, and the d of axis first + 1.
                const int at = group + 3 * int(first / 2);
                const uint8_t flags = report.U8(at + 1);
                const std::array<std::pair<uint8_t, uint8_t>, 2> axes = {
                    {{report.U8(at), uint8_t(flags >> 4)}, {report.U8(at + 2), uint8_t(flags & 0xF)}}};
                for (size_t k = 0; k < 2; ++k) {
                    const auto [byte, nibble] = axes[k];
                    const size_t axis = first + k;
                    // Nibble 7 with d FF marks an axis with no steps: its low byte and count
                    // become 0, and Step is skipped.
                    if (nibble == 0x7) {
                        if (byte != 0xFF)
                            Fail("motion: zero mark on byte " + std::to_string(byte));
                        FLowBytes[axis] = 0;
                        FLastTick[axis] = 0;
                        continue;
                    }
                    // Otherwise the nibble must copy d's sign bit: F for d 0x80-0xFF, 0 for
                    // 0x00-0x7F.
                    if (nibble != ((byte & 0x80) ? 0xF : 0x0))
                        Fail("motion: nibble " + std::to_string(nibble) + " for d " + std::to_string(byte));
                    Step(axis, byte);
                    // A count of 0 must be sent with the zero mark: low byte 3 with d 0xFD reaches
                    // 0 and is recorded as a failure.
                    if (FLastTick[axis] == 0)
                        Fail("motion: a count of 0 without the zero mark");
                }
            }
        } else {
            // The ten-tick coding has one d per axis at group + axis, with no marks and no checks.
            for (size_t axis = 0; axis < MotorAxisCount; ++axis)
                Step(axis, report.U8(group + int(axis)));
        }
        // After each tick, every counter adds that tick's count, wrapping at 32 bits.
        for (size_t axis = 0; axis < MotorAxisCount; ++axis)
            FCounters[axis] = AddSteps(FCounters[axis], FLastTick[axis]);
    }
    ++FMotionReports;
}

}  // namespace sim
