/*
 * Simulates a board whose 64-byte reports carry their kind in the last byte; in its masked variant
 * it XORs reports with a table once an opening report has come in. Decode unmasks when needed and
 * records each kind and its last report. It then checks the bytes with ExpectLayout and updates
 * counters, inversions, scale, control flags and spindle, and DecodeMotion applies six ticks of
 * steps. Answers are sent only after the lock is released: an opening reply, and a status for each
 * 03h control report. Tests read and seed the same state through locked getters and setters.
 */
#include "SimSTB5100.h"

#include <algorithm>
#include <string>

#include "SimHidBackend.h"

namespace sim {

namespace {

using TReport = std::array<uint8_t, 64>;

// The last byte of every report, in both directions, names its kind.
constexpr int KindByte = 63;

// Two uppercase hex digits and an h, from the low byte only: 9Ch gives "9Ch", 1ABh gives "ABh".
std::string Hex(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    return std::string{digits[(value >> 4) & 15], digits[value & 15]} + "h";
}

}  // namespace

const TSTB5100Protocol& TSimSTB5100::TestProtocol()
{
    // Built once on first call. Each entry is 35h + 77*i kept to a byte: entry 0 is 35h, entry 1
    // is 82h, entry 4 is 169h cut to 69h.
    static const TSTB5100Protocol protocol = [] {
        TSTB5100Protocol table;
        for (int i = 0; i < TSTB5100Protocol::MaskLength; ++i)
            table.MaskingTable[size_t(i)] = uint8_t(0x35 + 77 * i);
        return table;
    }();
    return protocol;
}

// Scale starts zeroed. The variant chooses plain or masked behaviour and can be changed later with
// SetVariant.
TSimSTB5100::TSimSTB5100(TVariant variant) : TBoardSimulator(ReportLength), FVariant(variant) { FScale.fill(0); }

void TSimSTB5100::PlugInto(TSimHidBackend& backend, const std::string& path)
{
    backend.Plug(TSimHidBackend::Interface(path, VendorId, ProductId, InputReportLength, OutputReportLength));
    // The handler captures this, and the answer sink captures the backend by reference, so both
    // must outlive the link.
    backend.SetWriteHandler(path, [this](const std::vector<uint8_t>& report) { ReceiveWithId(report); });
    SetAnswerSink([&backend, path](std::vector<uint8_t> report) { backend.QueueInput(path, std::move(report)); });
}

std::array<int32_t, TSimSTB5100::AxisCount> TSimSTB5100::Counters() const
{
    auto s = LockState();
    return FCounters;
}
uint32_t TSimSTB5100::ControlFlags() const
{
    auto s = LockState();
    return FControlFlags;
}
uint8_t TSimSTB5100::SpindleByte() const
{
    auto s = LockState();
    return FSpindle;
}
uint8_t TSimSTB5100::DirectionInvert() const
{
    auto s = LockState();
    return FDirInvert;
}
uint8_t TSimSTB5100::StepInvert() const
{
    auto s = LockState();
    return FStepInvert;
}
std::array<uint16_t, TSimSTB5100::AxisCount> TSimSTB5100::Scale() const
{
    auto s = LockState();
    return FScale;
}
bool TSimSTB5100::Opened() const
{
    auto s = LockState();
    return FOpened;
}
int TSimSTB5100::Configurations() const
{
    auto s = LockState();
    return FConfigurations;
}
int TSimSTB5100::StatusRequests() const
{
    auto s = LockState();
    return FStatusRequests;
}
int TSimSTB5100::MotionReports() const
{
    auto s = LockState();
    return FMotionReports;
}
std::vector<uint8_t> TSimSTB5100::Kinds() const
{
    auto s = LockState();
    return FKinds;
}
std::vector<uint8_t> TSimSTB5100::TickDirections() const
{
    auto s = LockState();
    return FTickDirections;
}
std::vector<uint8_t> TSimSTB5100::LastOfKind(uint8_t kind) const
{
    auto s = LockState();
    // Empty for a kind never received.
    return FLastOfKind[kind];
}
void TSimSTB5100::SetVariant(TVariant variant)
{
    auto s = LockState();
    FVariant = variant;
}
void TSimSTB5100::SetAnswerOpening(bool on)
{
    auto s = LockState();
    FAnswerOpening = on;
}
void TSimSTB5100::SetCounters(const std::array<int32_t, AxisCount>& counters)
{
    auto s = LockState();
    FCounters = counters;
}
void TSimSTB5100::SetAutoStatus(bool on)
{
    auto s = LockState();
    FAutoStatus = on;
}

void TSimSTB5100::SetInput(int pin, bool on)
{
    auto s = LockState();
    // Pins 1..24; pins 9 and up end up in the high word at bytes 40-41.
    if (pin < 1 || pin > 24)
        return;
    const uint32_t mask = 1u << (pin - 1);
    FInputs = on ? FInputs | mask : FInputs & ~mask;
}

std::vector<uint8_t> TSimSTB5100::PlainStatus() const
{
    auto s = LockState();
    std::vector<uint8_t> bytes(ReportLength, 0);
    // Pins 1..8 in byte 0, with pins 5 and 6 on each other's bit.
    const uint8_t low = uint8_t(FInputs);
    // Pin 5 alone (10h) shows as 20h, and pin 6 alone (20h) shows as 10h.
    bytes[0] = uint8_t((low & 0xCF) | ((low & 0x10) << 1) | ((low & 0x20) >> 1));
    bytes[1] = FStatusNumber;  // kept, not read: shows a driver that took it for a field
    // Counters go four bytes per axis from byte 4.
    for (int axis = 0; axis < AxisCount; ++axis)
        PutLittleEndian(bytes, 4 + 4 * axis, uint32_t(FCounters[size_t(axis)]), 4);
    // FInputs >> 8 holds pins 9..24 in 16 bits.
    PutLittleEndian(bytes, 40, uint16_t(FInputs >> 8), 2);
    bytes[KindByte] = 0x03;
    return bytes;
}

std::vector<uint8_t> TSimSTB5100::StatusReport() const
{
    std::vector<uint8_t> bytes = PlainStatus();
    // PlainStatus takes the lock itself, so the lock is taken here only after it returns.
    auto s = LockState();
    if (FVariant == TVariant::Masked)
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(bytes[i] ^ TestProtocol().MaskingTable[64 - i]);
    return bytes;
}

void TSimSTB5100::SendStatus()
{
    std::vector<uint8_t> report = StatusReport();
    {
        auto s = LockState();
        // Numbered after the report is built, so the first status carries 0 in byte 1.
        ++FStatusNumber;
    }
    Answer(std::move(report));
}

std::vector<uint8_t> TSimSTB5100::OpeningAnswer() const
{
    auto s = LockState();
    std::vector<uint8_t> bytes(ReportLength, 0);
    // The reply's kind depends on the variant; every other byte is zero.
    bytes[KindByte] = FVariant == TVariant::Masked ? 0x90 : 0x62;
    return bytes;
}

void TSimSTB5100::ExpectLayout(const TReport& report, std::initializer_list<std::pair<int, uint8_t>> fixed,
                               std::initializer_list<std::pair<int, int>> variable, const char* what)
{
    // Bytes not named in fixed are expected to be zero, and the inclusive ranges in variable are
    // skipped. Only the first mismatch is recorded. Set position, for example, frees 4..27, so
    // bytes 0-3 and 28-62 must be zero and byte 63 must be 02h.
    TReport expected{};
    for (const auto& [offset, value] : fixed)
        expected[size_t(offset)] = value;
    for (int offset = 0; offset < ReportLength; ++offset) {
        bool free = false;
        for (const auto& [first, last] : variable)
            free = free || (offset >= first && offset <= last);
        if (!free && report[size_t(offset)] != expected[size_t(offset)]) {
            Fail(std::string(what) + ": byte " + std::to_string(offset) + " is " + Hex(report[size_t(offset)]) +
                 ", the board expects " + Hex(expected[size_t(offset)]));
            return;
        }
    }
}

void TSimSTB5100::Decode(uint8_t reportId, const TReportReader& received)
{
    bool status = false;
    bool answerOpening = false;
    {
        auto s = LockState();
        // A wrong id or size is recorded, but decoding goes on.
        if (reportId != 0)
            Fail("report id " + std::to_string(reportId) + ", the board reads only 0");
        if (received.Size() != ReportLength)
            Fail("report of " + std::to_string(received.Size()) + " bytes, the board reads 64");
        TReport report{};
        received.CopyTo(0, report);
        // Every connection opens with a plain opening report, also to a board
        // that has been masking since the last one.
        const bool plainOpening = report[KindByte] == 0x62 && report[22] == 0x16;
        // Only a masked board that has already seen an opening unmasks, so before the first
        // opening even a masked board reads reports plain.
        if (FVariant == TVariant::Masked && FOpened && !plainOpening)
            for (size_t i = 0; i < report.size(); ++i)
                report[i] = uint8_t(report[i] ^ TestProtocol().MaskingTable[i]);
        const uint8_t kind = report[KindByte];
        // Kinds and last reports are recorded as the board reads them, after unmasking.
        FKinds.push_back(kind);
        FLastOfKind[kind].assign(report.begin(), report.end());
        switch (kind) {
        case 0x62:
            if (report[22] == 0x16) {
                // The opening report, always plain; 55-58 carry the axis set-up's bytes.
                ExpectLayout(report,
                             {{22, 0x16},
                              {41, 0xB6},
                              {51, 0xBD},
                              {54, 0x1F},
                              {57, 0x7F},
                              {58, 0x1E},
                              {59, 0x08},
                              {60, 0xC0},
                              {61, 0x1F},
                              {62, 0xBA},
                              {63, 0x62}},
                             {{55, 56}}, "opening report");
                // Sets FOpened, so later reports to a masked board are unmasked. An opening reply
                // follows only if SetAnswerOpening allowed it.
                FOpened = true;
                answerOpening = FAnswerOpening;
            } else {
                // Kind 62h without 16h at byte 22 is the plain axis set-up.
                if (FVariant == TVariant::Masked)
                    Fail("plain axis set-up sent to a masked board");
                ExpectLayout(
                    report,
                    {{18, 0x02}, {25, 0x40}, {54, 0x1F}, {57, 0x7F}, {58, 0x1E}, {61, 0x1F}, {62, 0xBA}, {63, 0x62}},
                    {{55, 56}}, "axis set-up");
                // Bytes 55 and 56 carry direction and step inversion.
                FDirInvert = report[55];
                FStepInvert = report[56];
            }
            break;
        case 0x9C:
            if (FVariant != TVariant::Masked)
                Fail("masked axis set-up sent to a plain board");
            // The same fixed bytes as the opening report, but with kind 9Ch.
            ExpectLayout(report,
                         {{22, 0x16},
                          {41, 0xB6},
                          {51, 0xBD},
                          {54, 0x1F},
                          {57, 0x7F},
                          {58, 0x1E},
                          {59, 0x08},
                          {60, 0xC0},
                          {61, 0x1F},
                          {62, 0xBA},
                          {63, 0x9C}},
                         {{55, 56}}, "masked axis set-up");
            FDirInvert = report[55];
            FStepInvert = report[56];
            break;
        case 0x0F:
            ExpectLayout(report,
                         {{1, 0x02},
                          {2, 0x04},
                          {3, 0x06},
                          {4, 0x08},
                          {5, 0x01},
                          {6, 0x03},
                          {7, 0x05},
                          {8, 0x07},
                          {9, 0x09},
                          {11, 0x0E},
                          {17, 0x0A},
                          {18, 0x0B},
                          {19, 0x0C},
                          {20, 0x0D},
                          {40, 0x80},
                          {63, 0x0F}},
                         {}, "fixed set-up");
            break;
        case 0x0E:
            // Bytes 0..49 are free. Per axis, a scale word sits at byte 2*axis and two 32-bit
            // words at 10+4*axis and 30+4*axis, which must read 8000 and 64000.
            ExpectLayout(report,
                         {{52, 0x54},
                          {53, 0xFA},
                          {54, 0x19},
                          {56, 0x43},
                          {57, 0x54},
                          {58, 0x88},
                          {59, 0x71},
                          {60, 0x41},
                          {63, 0x0E}},
                         {{0, 49}}, "scale");
            for (int axis = 0; axis < AxisCount; ++axis) {
                FScale[size_t(axis)] = TReportReader(report).U16(2 * axis);
                if (TReportReader(report).U32(10 + 4 * axis) != 8000 ||
                    TReportReader(report).U32(30 + 4 * axis) != 64000)
                    Fail("scale: the 8000 and 64000 words differ");
            }
            break;
        case 0x63:
        // 63h counts as a configuration and 03h as a status request; only 03h triggers an auto
        // status.
        case 0x03:
            ExpectLayout(report,
                         {{5, 0x01}, {6, 0x40}, {7, 0x01}, {15, 0x6F}, {16, 0x12}, {17, 0x83}, {18, 0x3A}, {63, kind}},
                         {{0, 4}}, "control");
            // Flags come from bytes 0-3 and the spindle from byte 4. The low six bits must be all
            // clear or all set, and bit 23 and above clear: 3Fh passes, 01h fails, 800000h fails.
            FControlFlags = TReportReader(report).U32(0);
            if ((FControlFlags & 0x3F) != 0 && (FControlFlags & 0x3F) != 0x3F)
                Fail("control: mode flags neither all clear nor all set");
            if (FControlFlags >> 23)
                Fail("control: output bits beyond pin 16");
            FSpindle = report[4];
            if (FSpindle > 103)
                Fail("control: spindle above 103");
            if (kind == 0x63) {
                ++FConfigurations;
            } else {
                ++FStatusRequests;
                status = FAutoStatus;
            }
            break;
        case 0x04: DecodeMotion(report); break;
        case 0x02:
            ExpectLayout(report, {{63, 0x02}}, {{4, 27}}, "set position");
            for (int axis = 0; axis < AxisCount; ++axis)
                FCounters[size_t(axis)] = int32_t(TReportReader(report).U32(4 + 4 * axis));
            break;
        default: Fail("unknown kind " + Hex(kind));
        }
    }
    // Both answers go out after the lock is released, because Answer and SendStatus run unlocked.
    if (answerOpening)
        Answer(OpeningAnswer());
    if (status)
        SendStatus();
}

void TSimSTB5100::DecodeMotion(const TReport& report)
{
    // Runs under Decode's lock. Six ticks of ten bytes fill bytes 0..59, bytes 60-61 must be zero,
    // and byte 62 must be 06h.
    ExpectLayout(report, {{62, 0x06}, {63, 0x04}}, {{0, 59}}, "motion");
    for (int tick = 0; tick < 6; ++tick) {
        const int first = tick * 10;
        // Byte 0 of each tick holds one direction bit per axis; a set bit means positive steps.
        const uint8_t directions = report[size_t(first)];
        if (directions > 0x1F)
            Fail("motion: direction bits beyond B");
        FTickDirections.push_back(directions);
        for (int axis = 0; axis < AxisCount; ++axis) {
            // One magnitude byte per axis follows. Directions 01h with magnitudes 3 and 2 move
            // axis 0 by +3 and axis 1 by -2.
            const int magnitude = report[size_t(first + 1 + axis)];
            if (magnitude > 200)
                Fail("motion: " + std::to_string(magnitude) + " steps in one tick");
            const int steps = (directions >> axis) & 1 ? magnitude : -magnitude;
            FCounters[size_t(axis)] += steps;
        }
        // Bytes first+6..first+9 of each tick must read 1.
        if (TReportReader(report).U32(first + 6) != 1)
            Fail("motion: a tick's u32 is not 1");
    }
    // Counted once per report, not once per tick.
    ++FMotionReports;
}

TMotorPosition TSimSTB5100::AxisCounters() const
{
    // Goes through Counters, so the lock is held only for the copy; any further entries stay zero.
    const auto counters = Counters();
    TMotorPosition position{};
    std::copy(counters.begin(), counters.end(), position.begin());
    return position;
}

void TSimSTB5100::SetAxisCounters(const TMotorPosition& counters)
{
    // Only the first AxisCount entries are taken, and the rest is ignored.
    std::array<int32_t, AxisCount> carried{};
    std::copy_n(counters.begin(), AxisCount, carried.begin());
    SetCounters(carried);
}

}  // namespace sim
