// The DDxMxV5 driver: numbered reports, delta-coded motion and status
// decoding with software offsets. The report layouts are drawn in
// Ddxmxv5Driver.h.

#include "devices/Ddxmxv5Driver.h"

#include <algorithm>

namespace {

constexpr uint8_t MotionCommand = 0x02;
constexpr uint8_t PollCommand = 0x03;
constexpr uint8_t PulsePeriodCommand = 0x06;
constexpr uint8_t PulseWidthCommand = 0x07;

// The initialisation payloads (after the sequence, zero-padded to 10 bytes),
// one report each, before and after the pulse settings.
constexpr int InitPayloadLength = TDevDDxMxV5::InitLength - 2;
using TInitPayload = std::array<uint8_t, 2>;
constexpr std::array<TInitPayload, 4> FirstInitGroup = {{{0x08, 0x01}, {0x0B, 0x02}, {0x01, 0}, {0x0C, 0}}};
constexpr std::array<TInitPayload, 4> SecondInitGroup = {{{0x04, 0}, {0, 0}, {0x04, 0}, {0x02, 0}}};

// Tick period: period id × 2.52 + 8 µs.
constexpr double TickUsPerPeriodId = 2.52;
constexpr double TickBaseUs = 8.0;

// Mode 1 marks: a zero count sends this byte and nibble; a d with bit 7 set
// has nibble F.
constexpr uint8_t ZeroCountByte = 0xFF;
constexpr uint8_t ZeroCountNibble = 0x7;
constexpr uint8_t NegativeDeltaNibble = 0xF;

using TReport = TReportBuilder<MaxReportPayload>;

uint8_t Delta(int16_t count, int16_t previous) { return uint8_t(uint8_t(count) - uint8_t(previous)); }

uint8_t Nibble(int16_t count, uint8_t delta)
{
    if (count == 0)
        return ZeroCountNibble;
    return (delta & 0x80) ? NegativeDeltaNibble : 0;
}

}  // namespace

TDevDDxMxV5::TDevDDxMxV5(int historyCapacity) : TBaseDevice(Family, historyCapacity) {}

bool TDevDDxMxV5::EnumPulseWidths(const TDeviceOptionCallback& callback)
{
    OfferDeviceOption(callback, int16_t(PulseWidthId), "2 us", true);
    return true;
}

double TDevDDxMxV5::PacketPeriodMs(int ticksPerPacket, int periodId)
{
    const int period = std::clamp(periodId, FirstPulsePeriodId, LastPulsePeriodId);
    return ticksPerPacket * (period * TickUsPerPeriodId + TickBaseUs) / 1000.0;
}

int TDevDDxMxV5::EnumPulsePeriods(int16_t, const TDeviceOptionCallback& callback)
{
    const int ticks = GetTicksPerPacket();
    return WalkPulseList(
        FirstPulsePeriodId, LastPulsePeriodId, 0.0, [ticks](int id) { return PacketPeriodMs(ticks, id); },
        [&callback](int id, double ms) {
            OfferDeviceOption(callback, int16_t(id), PulseListText(ms, 0, "ms"), id == FirstPulsePeriodId);
        });
}

// The tick count of the mode taken at Connect and the period id the board was
// sent (taken into its range when sent), from one word: the runner paces at
// the rate the board runs, and never sees a zero or odd period.
TPacketFigures TDevDDxMxV5::PacketFigures()
{
    const int32_t timing = FTiming.load();
    TPacketFigures figures = Family.Packet;
    figures.TicksPerPacket = (timing & SixTicksBit) ? SixTickTicks : TenTickTicks;
    figures.PeriodMs = PacketPeriodMs(figures.TicksPerPacket, timing & 0xFFFF);
    return figures;
}

bool TDevDDxMxV5::SendNumbered(std::span<const uint8_t> body, int length)
{
    TReport report(length);
    report.U16(FSequence++).Bytes(body);
    return DeviceSendReport(report.Report());
}

bool TDevDDxMxV5::ConnectBoard(const TConnectSettings& settings)
{
    // A new connection starts without the previous board's records.
    FHistory.Clear();
    TLockGuard lock(FSendLock);
    FReportsSinceConnect.Restart();
    FRestorePending.store(true);
    {
        // Mode and period change together, before anything is sent.
        const int32_t period =
            std::clamp(settings.PulsePeriod, int32_t(FirstPulsePeriodId), int32_t(LastPulsePeriodId));
        FTiming.store(period | (settings.DeviceMode == SixTickMode ? SixTicksBit : 0));
    }
    for (const TInitPayload& payload : FirstInitGroup)
        SendNumbered(payload, InitLength);
    SetPulseWidth(settings.PulseWidth);
    SetPulsePeriod(settings.PulsePeriod);
    for (const TInitPayload& payload : SecondInitGroup)
        SendNumbered(payload, InitLength);
    static_assert(InitPayloadLength >= int(std::tuple_size_v<TInitPayload>));
    return true;
}

bool TDevDDxMxV5::SetPulseWidth(uint8_t widthId)
{
    const std::array<uint8_t, 7> body = {PulseWidthCommand, widthId, widthId, widthId, widthId, widthId, widthId};
    TLockGuard lock(FSendLock);
    SendNumbered(body, int(body.size()) + 2);
    return true;
}

// An id outside the board's range (a settings file of another board) is
// taken to the nearest id in range, once; that id is sent and paced with.
bool TDevDDxMxV5::SetPulsePeriod(int32_t requested)
{
    const int32_t periodId = std::clamp(requested, int32_t(FirstPulsePeriodId), int32_t(LastPulsePeriodId));
    int32_t timing = FTiming.load();
    while (!FTiming.compare_exchange_weak(timing, (timing & SixTicksBit) | periodId)) {
    }
    TReportBuilder<5> body;
    body.U8(PulsePeriodCommand).I32(periodId);
    TLockGuard lock(FSendLock);
    SendNumbered(body.Report(), body.Length() + 2);
    return true;
}

bool TDevDDxMxV5::Poll()
{
    TReportBuilder<PollLength - 2> body;
    body.U8(PollCommand).U32(FOutputs.Word()).U8(uint8_t(FSpindle.Scaled())).U8(0).U16(InversionMask());
    TLockGuard lock(FSendLock);
    SendNumbered(body.Report(), PollLength);
    return true;
}

bool TDevDDxMxV5::SendMotion(const TPacketTicks& ticks, int count)
{
    const bool sixTicks = (FTiming.load() & SixTicksBit) != 0;
    const int capacity = sixTicks ? SixTickTicks : TenTickTicks;
    const int used = std::clamp(count, 0, capacity);
    TReportBuilder<MaxReportPayload - 2> body;
    body.U8(MotionCommand);

    // Ticks past count are sent as ticks of no steps: a group of zero bytes
    // would tell the board to repeat the previous tick's counts.
    const TStepTick noSteps{};
    TLockGuard lock(FSendLock);
    for (int t = 0; t < capacity; ++t) {
        const auto& steps = (t < used ? ticks[size_t(t)] : noSteps).Steps;
        std::array<uint8_t, MotorAxisCount> delta;
        for (size_t axis = 0; axis < delta.size(); ++axis)
            delta[axis] = Delta(steps[axis], FPreviousTick[axis]);
        if (sixTicks) {
            for (size_t first = 0; first < delta.size(); first += 2) {
                const size_t second = first + 1;
                body.U8(steps[first] == 0 ? ZeroCountByte : delta[first])
                    .U8(uint8_t((Nibble(steps[first], delta[first]) << 4) | Nibble(steps[second], delta[second])))
                    .U8(steps[second] == 0 ? ZeroCountByte : delta[second]);
            }
        } else {
            body.Bytes(delta);
        }
        FPreviousTick = steps;
    }
    return SendNumbered(body.Report(), sixTicks ? SixTickMotionLength : TenTickMotionLength);
}

// The first three reports after Connect are not stored.
bool TDevDDxMxV5::ReadStatus(TStatusReport&) { return FReportsSinceConnect.Take() > IgnoredReports; }

// Right after the first record stored after them, the saved position becomes
// the current one (through the offsets, whatever the board reports).
TStatusChange TDevDDxMxV5::StatusRules(const TStatusReport& status)
{
    if ((status.Change.Positions || status.Change.Inputs) && FRestorePending.exchange(false))
        RestoreSavedPosition();
    return status.Change;
}
