// The DDUMxV1 driver: report building and status decoding. The report
// layouts are drawn in Ddumxv1Driver.h.

#include "devices/Ddumxv1Driver.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint8_t PulseWidthCommand = 0x15;
constexpr uint8_t PulsePeriodCommand = 0x16;
constexpr uint8_t SetPositionCommand = 0x05;
constexpr uint8_t PollCommand = 0x12;
constexpr uint8_t MotionCommand = 0x11;

// The initialisation groups, one report each, before and after the pulse
// settings; the last report of the second group has no data bytes.
constexpr std::array<std::array<uint8_t, 2>, 3> FirstInitGroup = {{{0x1A, 0x01}, {0x1D, 0x02}, {0x01, 0}}};
constexpr std::array<int, 3> FirstInitLengths = {2, 2, 1};
constexpr std::array<std::array<uint8_t, 2>, 4> SecondInitGroup = {{{0x19, 0x18}, {0x0C, 0}, {0x13, 0}, {0, 0}}};
constexpr std::array<int, 4> SecondInitLengths = {2, 1, 1, 0};

// A motion tick group: three pairs, each |first| signs |second|.
constexpr int TickGroupSize = 9;
constexpr uint8_t FirstAxisNegative = 0x80;
constexpr uint8_t SecondAxisNegative = 0x08;

constexpr double PulseWidthTextDivisor = 1000000.0;
constexpr double TickClockDivisor = 2000000.0;

using TReport = TReportBuilder<MaxReportPayload>;

uint8_t Magnitude(int16_t steps) { return uint8_t(std::abs(int(steps)) & 0xFF); }

void SendInitGroup(std::span<const std::array<uint8_t, 2>> group, std::span<const int> lengths)
{
    for (size_t i = 0; i < group.size(); ++i) {
        TReport report;
        report.Bytes(std::span<const uint8_t>(group[i].data(), size_t(lengths[i])));
        DeviceSendReport(report.Report());
    }
}

}  // namespace

TDevDDUMxV1::TDevDDUMxV1(int historyCapacity) : TBaseDevice(Family, historyCapacity) {}

bool TDevDDUMxV1::EnumPulseWidths(const TDeviceOptionCallback& callback)
{
    for (int id = FirstPulseWidthId; id <= LastPulseWidthId; ++id) {
        const double us = double(BoardClockHz / id) / PulseWidthTextDivisor;
        OfferDeviceOption(callback, int16_t(id), PulseListText(us, 1, "us"), id == DefaultPulseWidthId);
    }
    return true;
}

double TDevDDUMxV1::PacketPeriodMs(int widthId, int periodId)
{
    const int width = std::clamp(widthId, FirstPulseWidthId, LastPulseWidthId);
    const int period = std::clamp(periodId, FirstPulsePeriodId, LastPulsePeriodId);
    return Family.Packet.TicksPerPacket * period * (BoardClockHz / double(width) / TickClockDivisor) / 1000.0;
}

int TDevDDUMxV1::EnumPulsePeriods(int16_t pulseWidthId, const TDeviceOptionCallback& callback)
{
    return WalkPulseList(
        FirstPulsePeriodId, LastPulsePeriodId, 0.0, [pulseWidthId](int id) { return PacketPeriodMs(pulseWidthId, id); },
        [&callback](int id, double ms) {
            OfferDeviceOption(callback, int16_t(id), PulseListText(ms, 0, "ms"), id == FirstPulsePeriodId);
        });
}

// The ids the board was sent (taken into its ranges when sent): the runner
// paces at the rate the board runs, and never sees a zero or infinite period.
TPacketFigures TDevDDUMxV1::PacketFigures()
{
    TPacketFigures figures = Family.Packet;
    figures.PeriodMs = PacketPeriodMs(FWidthId.load(), FPeriodId.load());
    return figures;
}

bool TDevDDUMxV1::ConnectBoard(const TConnectSettings& settings)
{
    // A new connection starts without the previous board's records.
    FHistory.Clear();
    // The whole initialisation is one transfer: no poll or packet between.
    TLockGuard lock(FSendLock);
    FReportsSinceConnect.Restart();
    SendInitGroup(FirstInitGroup, FirstInitLengths);
    SetPulseWidth(settings.PulseWidth);
    SetPulsePeriod(settings.PulsePeriod);
    SendInitGroup(SecondInitGroup, SecondInitLengths);
    return true;
}

// Ids outside the board's ranges (a settings file of another board) are
// taken to the nearest id in range, once, and that id is both sent and used
// for the packet period.
bool TDevDDUMxV1::SetPulseWidth(uint8_t requested)
{
    const uint8_t widthId = uint8_t(std::clamp(int(requested), FirstPulseWidthId, LastPulseWidthId));
    FWidthId.store(widthId);
    TReport report;
    report.U8(PulseWidthCommand);
    for (int axis = 0; axis < Family.Axes; ++axis)
        report.U8(widthId);
    DeviceSendReport(report.Report());
    return true;
}

bool TDevDDUMxV1::SetPulsePeriod(int32_t requested)
{
    const int32_t periodId = std::clamp(requested, int32_t(FirstPulsePeriodId), int32_t(LastPulsePeriodId));
    FPeriodId.store(periodId);
    TReport report;
    report.U8(PulsePeriodCommand).I32(periodId);
    DeviceSendReport(report.Report());
    return true;
}

bool TDevDDUMxV1::SetPosition(const TMotorPosition& position)
{
    TLockGuard lock(FSendLock);
    TReport report;
    report.U8(SetPositionCommand);
    for (int32_t steps : position)
        report.I32(steps);
    DeviceSendReport(report.Report());
    return true;
}

// The sequence is taken and the report written under the send lock, so polls
// from the status-poll thread and a runner reach the board in number order.
bool TDevDDUMxV1::Poll()
{
    TLockGuard lock(FSendLock);
    TReport report;
    report.U8(PollCommand)
        .U16(FPollSequence++)
        .U32(FOutputs.Word())
        .U8(uint8_t(FSpindle.Scaled()))
        .U8(0)
        .U16(InversionMask());
    DeviceSendReport(report.Report());
    return true;
}

bool TDevDDUMxV1::SendMotion(const TPacketTicks& ticks, int count)
{
    const int used = std::clamp(count, 0, Family.Packet.TicksPerPacket);
    TReport report(MotionLength);
    report.U8(MotionCommand);
    for (int t = 0; t < used; ++t) {
        const auto& steps = ticks[size_t(t)].Steps;
        for (int pair = 0; pair < MotorAxisCount / 2; ++pair) {
            const int16_t first = steps[size_t(2 * pair)];
            const int16_t second = steps[size_t(2 * pair + 1)];
            const uint8_t signs = uint8_t((first < 0 ? FirstAxisNegative : 0) | (second < 0 ? SecondAxisNegative : 0));
            report.U8(Magnitude(first)).U8(signs).U8(Magnitude(second));
        }
    }
    static_assert(1 + Family.Packet.TicksPerPacket * TickGroupSize == MotionLength);
    TLockGuard lock(FSendLock);
    return DeviceSendReport(report.Report());
}

// The first three reports after Connect are not stored; at the third, a board
// that powered up at zero is loaded with the saved position.
bool TDevDDUMxV1::ReadStatus(TStatusReport& status)
{
    const int number = FReportsSinceConnect.Take();
    if (number == IgnoredReports && AllZero(status.Record.Position))
        RestoreSavedPosition();
    return number > IgnoredReports;
}
