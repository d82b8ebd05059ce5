// The STB5100 driver: the opening handshake, the plain and masked variants,
// the reports, the status decoding and the configuration resend. The
// layouts are drawn in Stb5100Driver.h.
//
// Every report is built on the stack of the thread that sends it, from the
// driver's single-valued settings, so the status poll, a runner and the GUI
// thread can send at the same time without sharing a buffer.

#include "devices/Stb5100Driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "devices/ReportCodec.h"
#include "platform/MessageLog.h"

namespace {

// The board's own masking table. It has not been published for this board and
// cannot be worked out from the program's side, so the table is empty: a board
// of the masked variant is refused rather than sent reports masked with a
// guessed table.
constexpr const TSTB5100Protocol* STB5100BoardMask = nullptr;

constexpr std::string_view TextNotResponding = "The controller is not responding!";
constexpr std::string_view TextChooseMode =
    "Please go to \"Settings\"-\"Device controller\" and set \"Device Mode\" (Original, Other, MX3, MC3D3, PROVer)!";
constexpr std::string_view TextMaskUnknown =
    "STB5100: the board asks for masked reports, whose masking table is not known to this program. "
    "The connection was refused.";

using TReport = std::array<uint8_t, TSTB5100Report::Length>;
constexpr int Kind = TSTB5100Report::Kind;

// What each device mode of the list sets, in the list's order.
struct TModeFigures
{
    double PeriodMs;
    bool ModeFlags;  // the control report's bits 0 to 5
};
constexpr std::array<TModeFigures, TDevSTB5100::DeviceModes.size()> ModeFigures = {{
    {24.0, false},
    {24.0, false},
    {25.0, false},
    {24.0, true},
    {24.0, false},
    {26.0, false},
    {27.0, false},
}};
constexpr int FirstChosenMode = 10;
constexpr uint32_t ModeFlagBits = 0x3F;

// Fixed bytes of the reports: (offset, value).
struct TFixedByte
{
    int Offset;
    uint8_t Value;
};
constexpr TFixedByte OpeningBytes[] = {{22, 0x16}, {41, 0xB6}, {51, 0xBD}, {54, 0x1F}, {59, 0x08},
                                       {60, 0xC0}, {61, 0x1F}, {62, 0xBA}, {63, 0x62}};
constexpr TFixedByte AxisSetupBytes[] = {{18, 0x02}, {25, 0x40}, {54, 0x1F}, {57, 0x7F},
                                         {58, 0x1E}, {61, 0x1F}, {62, 0xBA}, {63, 0x62}};
constexpr TFixedByte FixedSetupBytes[] = {{1, 0x02},  {2, 0x04},  {3, 0x06},  {4, 0x08},  {5, 0x01},  {6, 0x03},
                                          {7, 0x05},  {8, 0x07},  {9, 0x09},  {11, 0x0E}, {17, 0x0A}, {18, 0x0B},
                                          {19, 0x0C}, {20, 0x0D}, {40, 0x80}, {63, 0x0F}};
constexpr TFixedByte ScaleBytes[] = {{52, 0x54}, {53, 0xFA}, {54, 0x19}, {56, 0x43}, {57, 0x54},
                                     {58, 0x88}, {59, 0x71}, {60, 0x41}, {63, 0x0E}};
constexpr TFixedByte ControlBytes[] = {{5, 0x01}, {6, 0x40}, {7, 0x01}, {15, 0x6F}, {16, 0x12}, {17, 0x83}, {18, 0x3A}};

constexpr int SetupDirectionByte = 55;
constexpr int SetupStepByte = 56;
constexpr int OpeningFromSetupFirst = 55;  // the opening report takes bytes 55..58 of the axis set-up
constexpr int OpeningFromSetupLast = 58;
constexpr int ScalePulses = 0;
constexpr int ScaleSteps = 10;
constexpr uint32_t ScaleStepsValue = 8000;
constexpr int ScaleLimits = 30;
constexpr uint32_t ScaleLimitsValue = 64000;
constexpr uint16_t InitialScale = 320;
constexpr int ControlFlags = 0;
constexpr int ControlSpindle = 4;
constexpr int TickLength = 10;
constexpr int MotionByte62 = 62;
constexpr uint8_t MotionTicks = 0x06;
constexpr int SetPositionFirst = 4;

// Output pin n is flag bit n + 6.
constexpr int OutputFlagShift = 7;  // output pin n is flag bit n + 6

template <size_t N>
void PutFixed(TReport& report, const TFixedByte (&bytes)[N])
{
    for (const TFixedByte& fixed : bytes)
        report[size_t(fixed.Offset)] = fixed.Value;
}

void Put(TReport& report, int offset, uint32_t value, int size) { PutLittleEndian(report, offset, value, size); }

// Input pins 1..24 as bits 0..23 from the status report: byte 0 holds pins
// 1..8 with pins 5 and 6 swapped (pin 5 is bit 5, pin 6 bit 4).
uint32_t StatusInputs(const TReportReader& reader)
{
    const uint8_t low = reader.U8(TSTB5100Report::StatusInputsLow);
    const uint8_t swapped = uint8_t((low & 0xCF) | ((low & 0x10) << 1) | ((low & 0x20) >> 1));
    return uint32_t(swapped) | (uint32_t(reader.U16(TSTB5100Report::StatusInputsHigh)) << 8);
}

// Pulses per unit as the scale report's u16: truncated, and held to the
// word's range so a huge or negative setting cannot wrap into a wrong scale.
uint16_t ScaleWord(double pulsesPerUnit)
{
    if (!(pulsesPerUnit > 0))
        return 0;
    return uint16_t(std::min(std::trunc(pulsesPerUnit), 65535.0));
}

}  // namespace

TDevSTB5100::TDevSTB5100(const TSTB5100Protocol* protocol, TClock* clock, int historyCapacity)
    : TBaseDevice(Family, historyCapacity), FClock(clock), FProtocol(protocol)
{
    for (auto& scale : FScale)
        scale.store(InitialScale);
}

const TSTB5100Protocol* TDevSTB5100::BoardProtocol() { return STB5100BoardMask; }

TPacketFigures TDevSTB5100::PacketFigures()
{
    TPacketFigures figures = Family.Packet;
    figures.PeriodMs = FPacketPeriodMs.load();
    return figures;
}

TSTB5100Coding TDevSTB5100::Coding() const
{
    TLockGuard lock(FCodingLock);
    return FRefused ? TSTB5100Coding::Refused : FMasked ? TSTB5100Coding::Masked : TSTB5100Coding::Plain;
}

bool TDevSTB5100::Answered() const
{
    TLockGuard lock(FCodingLock);
    return FAnswered;
}

bool TDevSTB5100::Send(const TReport& report)
{
    TReport sent = report;
    {
        TLockGuard lock(FCodingLock);
        if (FRefused)
            return false;
        if (FMasked) {
            const TSTB5100Protocol* protocol = FProtocol.load();
            if (protocol == nullptr)
                return false;
            for (size_t i = 0; i < sent.size(); ++i)
                sent[i] = uint8_t(sent[i] ^ protocol->MaskingTable[i]);
        }
    }
    return DeviceSendReport(sent, 0);
}

TDevSTB5100::TReport TDevSTB5100::PlainSetup() const
{
    TReport report{};
    PutFixed(report, AxisSetupBytes);
    report[SetupDirectionByte] = uint8_t(DirectionFlags());
    report[SetupStepByte] = FStepInvertHeld.load() ? 0 : uint8_t(StepFlags());
    return report;
}

TDevSTB5100::TReport TDevSTB5100::AxisSetupReport() const
{
    TReport report = PlainSetup();
    bool masked;
    {
        TLockGuard lock(FCodingLock);
        masked = FMasked;
    }
    if (!masked)
        return report;
    // The masked variant takes the opening report, as sent, for its set-up.
    TReport opening = OpeningReport();
    opening[Kind] = TSTB5100Report::KindMaskedSetup;
    return opening;
}

TDevSTB5100::TReport TDevSTB5100::OpeningReport() const
{
    const TReport setup = PlainSetup();
    TReport report{};
    PutFixed(report, OpeningBytes);
    for (int offset = OpeningFromSetupFirst; offset <= OpeningFromSetupLast; ++offset)
        report[size_t(offset)] = setup[size_t(offset)];
    return report;
}

TDevSTB5100::TReport TDevSTB5100::ControlReport(uint8_t kind) const
{
    TReport report{};
    PutFixed(report, ControlBytes);
    Put(report, ControlFlags, FModeFlags.load() | (FOutputs.Word() << OutputFlagShift), 4);
    report[ControlSpindle] = uint8_t(FSpindle.Scaled());
    report[Kind] = kind;
    return report;
}

TDevSTB5100::TReport TDevSTB5100::ScaleReport() const
{
    TReport report{};
    PutFixed(report, ScaleBytes);
    for (int axis = 0; axis < Family.Axes; ++axis) {
        Put(report, ScalePulses + 2 * axis, FScale[size_t(axis)].load(), 2);
        Put(report, ScaleSteps + 4 * axis, ScaleStepsValue, 4);
        Put(report, ScaleLimits + 4 * axis, ScaleLimitsValue, 4);
    }
    return report;
}

void TDevSTB5100::SendConfiguration()
{
    Send(ControlReport(TSTB5100Report::KindConfiguration));
    Send(AxisSetupReport());
}

bool TDevSTB5100::ConnectBoard(const TConnectSettings& settings)
{
    // A new connection starts without the previous board's records.
    FHistory.Clear();
    // The device mode sets the packet period; without a chosen mode the board
    // runs at 24 ms with its step inversion off for this connection (the
    // settings and the stored inversion stay as they are).
    FModeFlags.store(0);
    const int mode = settings.DeviceMode;
    const TModeFigures* chosen = nullptr;
    for (size_t entry = 0; entry < DeviceModes.size(); ++entry)
        if (DeviceModes[entry].Id == mode && DeviceModes[entry].Id >= FirstChosenMode)
            chosen = &ModeFigures[entry];
    if (chosen) {
        FPacketPeriodMs.store(chosen->PeriodMs);
        if (chosen->ModeFlags)
            FModeFlags.store(ModeFlagBits);
        FStepInvertHeld.store(false);
    } else {
        FPacketPeriodMs.store(Family.Packet.PeriodMs);
        FStepInvertHeld.store(true);
        DeviceLogMessage(TextChooseMode, lkError, true);
    }

    FConnectionState.store(stb5Connecting);
    SetPulseWidth(settings.PulseWidth);
    SetPulsePeriod(settings.PulsePeriod);
    {
        TLockGuard lock(FCodingLock);
        FAnswered = false;
        FMasked = false;
        FRefused = false;
    }

    Send(OpeningReport());
    TClock& clock = Clock();
    for (int wait = 0; wait < AnswerWaits && !Answered(); ++wait)
        clock.SleepMs(AnswerWaitMs);
    if (!Answered()) {
        DeviceLogMessage(TextNotResponding, lkError, true);
        return false;
    }
    {
        TLockGuard lock(FCodingLock);
        if (FMasked && FProtocol.load() == nullptr)
            FRefused = true;
    }
    if (Coding() == TSTB5100Coding::Refused) {
        DeviceLogMessage(TextMaskUnknown, lkError, true);
        return false;
    }

    for (int axis = 0; axis < Family.Axes; ++axis)
        FScale[size_t(axis)].store(ScaleWord(settings.Axes[size_t(axis)].PulsesPerMm));
    SendConfiguration();
    TReport fixedSetup{};
    PutFixed(fixedSetup, FixedSetupBytes);
    Send(fixedSetup);
    Send(ScaleReport());
    FConnectionState.store(stb5Connected);
    return true;
}

bool TDevSTB5100::SetPosition(const TMotorPosition& position)
{
    TReport report{};
    for (int axis = 0; axis < MotorAxisCount; ++axis)
        Put(report, SetPositionFirst + 4 * axis, uint32_t(position[size_t(axis)]), 4);
    report[Kind] = TSTB5100Report::KindSetPosition;
    Send(report);
    return true;
}

bool TDevSTB5100::Poll()
{
    {
        TLockGuard lock(FResendLock);
        if (FResendArmed) {
            TClock& clock = Clock();
            const double countsPerUs = double(clock.Frequency()) / 1e6;
            const auto idleUs = int64_t(double(clock.Now() - FLastMotionTime) / countsPerUs);
            if (idleUs >= ResendIdleUs) {
                SendConfiguration();
                Send(ScaleReport());
                FResendArmed = false;
            }
        }
    }
    Send(ControlReport(TSTB5100Report::KindStatus));
    return true;
}

bool TDevSTB5100::EndOfMotion()
{
    TLockGuard lock(FResendLock);
    FResendArmed = true;
    return true;
}

bool TDevSTB5100::SendMotion(const TPacketTicks& ticks, int)
{
    TReport report{};
    uint8_t directions = FDirectionBits.load();
    for (int tick = 0; tick < Family.Packet.TicksPerPacket; ++tick) {
        const int first = tick * TickLength;
        for (int axis = 0; axis < Family.Axes; ++axis) {
            const int steps = ticks[size_t(tick)].Steps[size_t(axis)];
            if (steps != 0)
                directions = uint8_t(steps > 0 ? directions | (1u << axis) : directions & ~(1u << axis));
            report[size_t(first + 1 + axis)] = uint8_t(std::abs(steps));
        }
        report[size_t(first)] = directions;
        Put(report, first + 6, 1, 4);
    }
    FDirectionBits.store(directions);
    report[MotionByte62] = MotionTicks;
    report[Kind] = TSTB5100Report::KindMotion;
    {
        TLockGuard lock(FResendLock);
        FLastMotionTime = Clock().Now();
    }
    return Send(report);
}

// Every report of the board's length is looked at: the first answer after
// Connect decides the variant. Only the board's 64 bytes are read, so the
// unmasking index 64 - i stays inside the table.
bool TDevSTB5100::ReadStatus(TStatusReport& status)
{
    TReport bytes{};
    status.Bytes.CopyTo(0, bytes);
    {
        TLockGuard lock(FCodingLock);
        const uint8_t kind = bytes[Kind];
        if (!FAnswered && (kind == TSTB5100Report::KindAnswerMasked || kind == TSTB5100Report::KindAnswerPlain)) {
            FAnswered = true;
            FMasked = kind == TSTB5100Report::KindAnswerMasked;
        }
        if (FMasked) {
            const TSTB5100Protocol* protocol = FProtocol.load();
            if (protocol == nullptr)
                return false;
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = uint8_t(bytes[i] ^ protocol->MaskingTable[TSTB5100Protocol::MaskLength - 1 - i]);
        }
    }
    if (bytes[Kind] != TSTB5100Report::KindStatus)
        return false;

    const TReportReader reader(bytes);
    status.Record = DecodeStatus(reader, Family.Status);
    status.Record.Inputs = StatusInputs(reader);
    return true;
}

// The first status report of a connection loads the saved position into a
// board that reports all zero.
TStatusChange TDevSTB5100::StatusRules(const TStatusReport& status)
{
    int32_t connected = stb5Connected;
    if (FConnectionState.compare_exchange_strong(connected, stb5Ready) && AllZero(status.Record.Position))
        RestoreSavedPosition();
    return status.Change;
}
