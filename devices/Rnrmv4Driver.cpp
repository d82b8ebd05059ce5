// The RNRMV4 driver: frames and their coding, status decoding and the
// handwheel. The layouts are drawn in Rnrmv4Driver.h.

#include "devices/Rnrmv4Driver.h"

#include "devices/ReportCodec.h"
#include "platform/MessageLog.h"

namespace {

// The board's own value for bytes 4 to 7 of the configuration block. It has
// not been published for this board and cannot be worked out from the
// program's side, so the table is empty: a real board is refused rather than
// configured with a guessed value.
constexpr const TRNRMV4Protocol* RNRMV4BoardValue = nullptr;

constexpr std::string_view TextProtocolUnknown =
    "RNRMV4: the board's configuration block is not known to this program, so the board cannot be "
    "configured. The connection was refused.";

// Frame bytes.
constexpr int FrameKind = 1;
constexpr int FrameSequence = 2;
constexpr int FrameCommand = 3;
constexpr uint8_t KindConfiguration = 0x01;
constexpr uint8_t KindCommand = 0x02;
constexpr uint8_t CommandMotion = 0x03;  // also the poll
constexpr uint8_t CommandStart = 0x04;
constexpr uint8_t CommandAxisSetup = 0x0B;
constexpr uint8_t CommandStart2 = 0x0C;

// Configuration block fields (the board's own constants).
constexpr int ConfigValue = 4;
constexpr std::array<uint8_t, 4> ConfigBytes36 = {0x0A, 0x00, 0x01, 0x0B};

// Command frame fields.
constexpr int CmdOutputs = 4;
constexpr int CmdSpindle = 5;
constexpr int CmdWord = 7;
constexpr uint16_t MotionWord = 0x2500;
constexpr uint16_t AxisSetupWord = 8000;  // 1F40h
constexpr int MotionSteps = 13;
constexpr int SetupPositions = 9;
constexpr int SetupDirections = 29;
constexpr uint16_t DirectionInverted = 0x8000;
constexpr int SetupStepInvert = 41;
constexpr int SetupByte47 = 47;

// Handwheel bits of the input word's high byte (inputs 9..16).
constexpr int HandwheelAxes = 4;  // bits 0..3: X, Y, Z, A
constexpr uint8_t HandwheelDouble = 0x10;
constexpr uint8_t HandwheelQuadruple = 0x20;
constexpr uint8_t HandwheelEStop = 0x80;

using TFrame = std::array<uint8_t, TDevRNRMV4::FrameLength>;

void Put(TFrame& frame, int offset, uint32_t value, int size) { PutLittleEndian(frame, offset, value, size); }

// A command frame before numbering: kind, command and nothing else.
TFrame CommandFrame(uint8_t command)
{
    TFrame frame{};
    frame[FrameKind] = KindCommand;
    frame[FrameCommand] = command;
    return frame;
}

}  // namespace

TDevRNRMV4::TDevRNRMV4(const TRNRMV4Protocol* protocol, int historyCapacity)
    : TBaseDevice(Family, historyCapacity), FProtocol(protocol)
{}

const TRNRMV4Protocol* TDevRNRMV4::BoardProtocol() { return RNRMV4BoardValue; }

// Without the board's value nothing goes out: an unconfigured board is never
// polled or moved.
bool TDevRNRMV4::SendFrame(TFrame& frame)
{
    TLockGuard lock(FSendLock);
    if (FProtocol.load() == nullptr)
        return false;
    frame[0] = ReportId;
    frame[FrameSequence] = FSequence.fetch_add(1);
    for (size_t i = 1; i < frame.size(); ++i)
        frame[i] = uint8_t(frame[i] ^ frame[i - 1]);
    return DeviceSendReport(std::span<const uint8_t>(frame.data() + 1, SentLength), ReportId);
}

bool TDevRNRMV4::ConnectBoard(const TConnectSettings& settings)
{
    FDeviceMode.store(settings.DeviceMode);
    // A new connection starts without the previous board's records.
    FHistory.Clear();
    TLockGuard lock(FSendLock);
    FConnectionState.store(rnrConnecting);
    FHandwheelRestart.store(true);
    SetPulseWidth(settings.PulseWidth);
    SetPulsePeriod(settings.PulsePeriod);
    const TRNRMV4Protocol* protocol = FProtocol.load();
    if (protocol == nullptr) {
        DeviceLogMessage(TextProtocolUnknown, lkError, true);
        return false;
    }

    TFrame configuration{};
    configuration[FrameKind] = KindConfiguration;
    std::copy(protocol->ConfigurationValue.begin(), protocol->ConfigurationValue.end(),
              configuration.begin() + ConfigValue);
    Put(configuration, 24, 0x0113, 2);
    Put(configuration, 30, 0x02A9, 2);
    std::copy(ConfigBytes36.begin(), ConfigBytes36.end(), configuration.begin() + 36);
    Put(configuration, 48, 12653000, 4);
    Put(configuration, 56, 0x80006010u, 4);
    SendFrame(configuration);

    for (uint8_t command : {CommandStart, CommandStart2}) {
        TFrame frame = CommandFrame(command);
        SendFrame(frame);
    }
    FConnectionState.store(rnrConnected);
    return true;
}

TDevRNRMV4::TFrame TDevRNRMV4::OutputsFrame(uint8_t command) const
{
    TFrame frame = CommandFrame(command);
    frame[CmdOutputs] = uint8_t(FOutputs.Word());
    Put(frame, CmdSpindle, uint16_t(FSpindle.Scaled()), 2);
    return frame;
}

bool TDevRNRMV4::SetPosition(const TMotorPosition& position)
{
    TLockGuard lock(FSendLock);
    TFrame setup = OutputsFrame(CommandAxisSetup);
    Put(setup, CmdWord, AxisSetupWord, 2);
    // The flags are kept for X..C and sent for X..B.
    const uint32_t directions = DirectionFlags();
    const uint32_t steps = StepFlags();
    uint8_t stepBits = 0;
    for (int axis = 0; axis < Family.Axes; ++axis) {
        Put(setup, SetupPositions + 4 * axis, uint32_t(position[size_t(axis)]), 4);
        if ((directions >> axis) & 1u)
            Put(setup, SetupDirections + 2 * axis, DirectionInverted, 2);
        if ((steps >> axis) & 1u)
            stepBits = uint8_t(stepBits | (1u << (Family.Axes - 1 - axis)));
    }
    setup[SetupStepInvert] = stepBits;
    setup[SetupByte47] = 0xFF;
    SendFrame(setup);

    TFrame start = CommandFrame(CommandStart);
    SendFrame(start);
    return true;
}

bool TDevRNRMV4::Poll()
{
    TFrame poll = OutputsFrame(CommandMotion);
    SendFrame(poll);
    return true;
}

bool TDevRNRMV4::EndOfMotion() { return true; }

bool TDevRNRMV4::IsEmergencyStop()
{
    switch (FDeviceMode.load()) {
    case ModeEStopNormallyOpen: return GetInput(EmergencyStopInput);
    case ModeEStopNormallyClosed: return !GetInput(EmergencyStopInput);
    default: return false;
    }
}

bool TDevRNRMV4::SendMotion(const TPacketTicks& ticks, int)
{
    TFrame motion = OutputsFrame(CommandMotion);
    Put(motion, CmdWord, MotionWord, 2);
    int offset = MotionSteps;
    for (int tick = 0; tick < Family.Packet.TicksPerPacket; ++tick)
        for (int axis = 0; axis < Family.Axes; ++axis, offset += 2)
            Put(motion, offset, uint16_t(ticks[size_t(tick)].Steps[size_t(axis)]), 2);
    return SendFrame(motion);
}

// The board's status is one whole 64-byte report (the layout takes no other
// length), decoded before it is read; the record keeps the decoded bytes.
bool TDevRNRMV4::ReadStatus(TStatusReport& status)
{
    std::array<uint8_t, TRNRMV4Status::Length> bytes{};
    status.Bytes.CopyTo(0, bytes);
    for (size_t i = bytes.size() - 1; i >= 1; --i)
        bytes[i] = uint8_t(bytes[i] ^ bytes[i - 1]);

    const TReportReader reader(bytes);
    if (reader.U8(TRNRMV4Status::Kind) != TRNRMV4Status::StatusKind)
        return false;
    if (reader.U8(TRNRMV4Status::IgnoreMark) == 0x01 && reader.U8(TRNRMV4Status::IgnoreMark + 1) == 0x11)
        return false;
    status.Record = DecodeStatus(reader, Family.Status);
    return true;
}

// The first status report of a connection loads the saved position into a
// board that reports all zero; every report runs the handwheel step.
TStatusChange TDevRNRMV4::StatusRules(const TStatusReport& status)
{
    int32_t connected = rnrConnected;
    if (FConnectionState.compare_exchange_strong(connected, rnrReady) && AllZero(status.Record.Position))
        RestoreSavedPosition();
    HandwheelStep(uint8_t(status.Record.Inputs >> 8),
                  TReportReader(status.Record.Raw).I16(TRNRMV4Status::HandwheelCount));
    return status.Change;
}

// The step compares with the previous report of this connection: the first
// report of a connection only takes the count as its baseline (its selector
// byte counts as all clear, so a pressed normally-open stop is still seen),
// and only a change of the count jogs, never a change of the selector alone.
void TDevRNRMV4::HandwheelStep(uint8_t high, int16_t count)
{
    if (FHandwheelRestart.exchange(false))
        FHandwheelKnown = false;
    const uint8_t previousHigh = FHandwheelKnown ? FHandwheelHigh : 0;
    const int16_t previousCount = FHandwheelKnown ? FHandwheelCount : count;
    FHandwheelKnown = true;
    FHandwheelHigh = high;
    FHandwheelCount = count;
    if (high == previousHigh && count == previousCount)
        return;

    const bool stopNow = (high & HandwheelEStop) != 0;
    const bool stopBefore = (previousHigh & HandwheelEStop) != 0;
    const int mode = FDeviceMode.load();
    if (mode == ModeEStopNormallyOpen || mode == ModeEStopNormallyClosed) {
        const bool pressedNow = mode == ModeEStopNormallyOpen ? stopNow : !stopNow;
        const bool pressedBefore = mode == ModeEStopNormallyOpen ? stopBefore : !stopBefore;
        if (pressedNow) {
            if (!pressedBefore)
                DeviceEmergencyStop();
            return;
        }
    }

    int axis = -1;
    for (int bit = 0; bit < HandwheelAxes && axis < 0; ++bit)
        if ((high >> bit) & 1u)
            axis = bit;
    if (axis < 0 || count == previousCount || count == 0)
        return;
    const int multiplier = (high & HandwheelDouble) ? 2 : (high & HandwheelQuadruple) ? 4 : 1;
    DeviceStepJog(axis, count * multiplier, multiplier);
}
