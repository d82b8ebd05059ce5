// The STB4100 driver: report building, status decoding and the handwheel.
// The report layouts are drawn in Stb4100Driver.h.

#include "devices/Stb4100Driver.h"

#include <string>

namespace {

// Template bytes and their values at program start.
constexpr int TemplateInvertByte = 14;
constexpr int TemplateWidthByte = 15;
constexpr int TemplatePeriodByte = 16;
constexpr uint8_t InitialPulseWidthId = 100;
constexpr uint8_t InitialPulsePeriodId = 5;
constexpr uint8_t TemplateCommand = 0x0F;
constexpr uint8_t TemplateByte13 = 0x20;

// The start commands' leading bytes; the rest of each is zero.
constexpr std::array<uint8_t, 4> StartCommand1 = {0x02, 0x00, 0x05, 0x00};
constexpr std::array<uint8_t, 4> StartCommand2 = {0x0A, 0x00, 0x24, 0x01};

// Command words at the start of the numbered reports.
constexpr uint16_t SetPositionCommand = 9;
constexpr uint16_t MotionCommand = 5;
constexpr uint16_t OutputsCommand = 3;
constexpr uint16_t SpindleCommand = 0x0E;
constexpr uint8_t SetPositionTrailer = 0x0F;
constexpr uint16_t SpindleTrailer = 0x411A;  // 16666, the board's own constant

// Pulse periods: ids 5 to 30 are the period in milliseconds.
constexpr int FirstPulsePeriodMs = 5;
constexpr int LastPulsePeriodMs = 30;

// Handwheel selector inputs.
constexpr int HandwheelFirstAxisInput = 5;  // inputs 5..8 select X..A
constexpr int HandwheelDoubleInput = 9;  // x2
constexpr int HandwheelQuadrupleInput = 10;  // x4

constexpr TInputPins STB4100Inputs = TDevSTB4100::Family.Inputs;

// The handwheel counter and the selector bits (inputs 5..12, bits 4..11 of
// the input pins) are the bytes whose change runs the handwheel step.
constexpr uint32_t HandwheelSelectorMask = 0x0FF0;

using TCommandReport = TReportBuilder<TDevSTB4100::CommandLength>;
using TPollReport = TReportBuilder<TDevSTB4100::PollLength>;

bool InputOn(uint32_t inputs, int pin) { return (inputs >> STB4100Inputs.Bit(pin)) & 1u; }

int16_t HandwheelCounter(const TDeviceStatus& record)
{
    return int16_t(record.Raw[TSTB4100Status::HandwheelCounter] |
                   (record.Raw[TSTB4100Status::HandwheelCounter + 1] << 8));
}

}  // namespace

TDevSTB4100::TDevSTB4100(int historyCapacity)
    : TBaseDevice(Family, historyCapacity), FPulseWidthId(InitialPulseWidthId), FPulsePeriodId(InitialPulsePeriodId)
{}

int TDevSTB4100::EnumPulsePeriods(int16_t, const TDeviceOptionCallback& callback)
{
    for (int ms = FirstPulsePeriodMs; ms <= LastPulsePeriodMs; ++ms)
        OfferDeviceOption(callback, int16_t(ms), std::to_string(ms) + " ms", ms == FirstPulsePeriodMs);
    return 0;
}

// The board's period in ms for a period id: the id itself within the offered
// 5..30 ms, the default (5 ms) for any other id, so that the PC paces its
// packets at the period the board runs (Connect sends the same id).
namespace {
int STB4100PeriodMs(int32_t periodId)
{
    return periodId >= FirstPulsePeriodMs && periodId <= LastPulsePeriodMs ? int(periodId) : FirstPulsePeriodMs;
}
}  // namespace

// One tick per packet: the packet lasts the pulse period, whose id is in ms.
TPacketFigures TDevSTB4100::PacketFigures()
{
    TPacketFigures figures = Family.Packet;
    figures.PeriodMs = double(FPulsePeriodId.load());
    return figures;
}

std::array<uint8_t, TDevSTB4100::CommandLength> TDevSTB4100::ConfigurationTemplate() const
{
    std::array<uint8_t, CommandLength> bytes{};
    bytes[0] = TemplateCommand;
    bytes[13] = TemplateByte13;
    bytes[TemplateInvertByte] = uint8_t(InversionWord());
    bytes[TemplateWidthByte] = FPulseWidthId.load();
    bytes[TemplatePeriodByte] = FPulsePeriodId.load();
    return bytes;
}

bool TDevSTB4100::ConnectBoard(const TConnectSettings& settings)
{
    // A new connection starts without the previous board's records.
    FHistory.Clear();
    FConnectionState.store(stbConnecting);
    FHandwheelBaselineCleared.store(true);
    SetPulseWidth(settings.PulseWidth);
    SetPulsePeriod(settings.PulsePeriod);

    const auto configuration = ConfigurationTemplate();
    DeviceSendReport(configuration, ConfigReportId);

    TCommandReport start1(CommandLength);
    start1.Bytes(StartCommand1);
    DeviceSendReport(start1.Report(), StartReportId);

    TCommandReport start2(CommandLength);
    start2.Bytes(StartCommand2);
    DeviceSendReport(start2.Report(), StartReportId);

    FConnectionState.store(stbConnected);
    return true;
}

bool TDevSTB4100::SetPulseWidth(uint8_t widthId)
{
    FPulseWidthId.store(widthId);
    return true;
}

bool TDevSTB4100::SetPulsePeriod(int32_t periodId)
{
    FPulsePeriodId.store(uint8_t(STB4100PeriodMs(periodId)));
    return true;
}

bool TDevSTB4100::SetPosition(const TMotorPosition& position)
{
    TCommandReport report(CommandLength);
    report.U16(SetPositionCommand).U16(FSequence.Next());
    for (int axis = 0; axis < Family.Axes; ++axis)
        report.I32(position[size_t(axis)]);
    report.U8(SetPositionTrailer);
    DeviceSendReport(report.Report(), ConfigReportId);
    return true;
}

// Each poll report is built in its own local buffer: the poll runs on the
// status-poll thread and on a runner at the same time, and a shared buffer
// would let one thread's sequence number land in the other's report.
bool TDevSTB4100::Poll()
{
    TPollReport outputs(PollLength);
    outputs.U16(OutputsCommand).U16(FSequence.Next()).U32(FOutputs.Word());
    DeviceSendReport(outputs.Report(), StartReportId);

    TPollReport spindle(PollLength);
    spindle.U16(SpindleCommand).U16(FSequence.Next()).U16(uint16_t(FSpindle.Scaled())).U16(SpindleTrailer);
    DeviceSendReport(spindle.Report(), StartReportId);
    return true;
}

bool TDevSTB4100::SendMotion(const TPacketTicks& ticks, int)
{
    const TStepTick& tick = ticks[0];
    TCommandReport report(CommandLength);
    report.U16(MotionCommand).U16(FSequence.Next()).U32(0);
    for (int axis = 0; axis < Family.Axes; ++axis)
        report.I32(tick.Steps[size_t(axis)]);
    report.U16(uint16_t(FOutputs.Word() & 0xFF));
    return DeviceSendReport(report.Report(), ConfigReportId);
}

// A report shorter than the status layout never gets here: read as zeros it
// would be a position of zero (and could complete the connection with it).
TStatusChange TDevSTB4100::StatusRules(const TStatusReport& status)
{
    const TDeviceStatus& previous = status.Previous;
    const TDeviceStatus& current = status.Record;
    const bool handwheelChanged = !status.HasPrevious ||
        ((previous.Inputs ^ current.Inputs) & HandwheelSelectorMask) != 0 ||
        HandwheelCounter(previous) != HandwheelCounter(current);

    if (FConnectionState.load() == stbConnected && status.Bytes.U8(TSTB4100Status::NotReadyFlag) != 1 &&
        status.Bytes.U16(TSTB4100Status::NotReadyWord) != 0xFFFF) {
        if (AllZero(current.Position))
            RestoreSavedPosition();
        FConnectionState.store(stbReady);
    }

    // The first report of a connection sets the handwheel's baseline: the
    // counter of the connection before (a replug) is no reference.
    const bool newConnection = FHandwheelBaselineCleared.exchange(false);
    if (handwheelChanged)
        HandwheelStep(status.HasPrevious && !newConnection ? &previous : nullptr, current);
    return {status.Change.Positions, status.Change.Inputs || handwheelChanged};
}

void TDevSTB4100::HandwheelStep(const TDeviceStatus* previous, const TDeviceStatus& current)
{
    int axis = -1;
    for (int candidate = 0; candidate < Family.Axes && axis < 0; ++candidate)
        if (InputOn(current.Inputs, HandwheelFirstAxisInput + candidate))
            axis = candidate;
    if (axis < 0)
        return;

    const int16_t counter = HandwheelCounter(current);
    const int16_t before = previous ? HandwheelCounter(*previous) : counter;
    // The counter is a free-running 16-bit value: the difference is taken
    // modulo 2^16, so passing its end gives the few counts turned, not ±65535.
    const int difference = int16_t(uint16_t(counter) - uint16_t(before));
    if (difference == 0)
        return;

    const int multiplier = InputOn(current.Inputs, HandwheelDoubleInput) ? 2
        : InputOn(current.Inputs, HandwheelQuadrupleInput)               ? 4
                                                                         : 1;
    DeviceStepJog(axis, difference * multiplier, multiplier);
}
