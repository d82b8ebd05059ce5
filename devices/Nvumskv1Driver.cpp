// The NVUMSKV1 driver: command streams, motion transfers and status decoding.
// The transfer framing and the commands are drawn in Nvumskv1Driver.h.

#include "devices/Nvumskv1Driver.h"

#include <algorithm>

namespace {

constexpr uint8_t Marker = 0xCC;
constexpr std::array<uint8_t, 4> CommandEndWord = {0xCC, 0xDD, 0xAA, 0xBB};
constexpr std::array<uint8_t, 4> MotionEndWord = {0xEE, 0xDD, 0xAA, 0xBB};
constexpr std::array<uint8_t, 4> ClosingWord = {0xFF, 0xDD, 0xAA, 0xBB};

// Commands sent.
constexpr uint8_t CmdSpindle = 0x00;
constexpr uint8_t CmdDirMask = 0x01;
constexpr uint8_t CmdStepMask = 0x02;
constexpr uint8_t CmdStatusRequest = 0x05;
constexpr uint8_t CmdOutputs = 0x0F;
constexpr std::array<uint8_t, 2> SpindlePrefix = {0x5D, 0x09};
constexpr std::array<uint8_t, 5> StatusRequestParameters = {0x00, 0x01, 0x00, 0x01, 0x00};

// Commands read, and the parameter lengths by which the scan steps over the rest.
constexpr uint8_t CmdInputs = 0x08;
constexpr uint8_t CmdPositions = 0x0C;
constexpr int PositionsLength = 24;

int ParameterLength(uint8_t command)
{
    switch (command) {
    case 0x05: return 5;
    case 0x08:
    case 0x09:
    case 0x0A: return 4;
    case 0x0C: return PositionsLength;
    case 0x10: return 1;
    default: return 8;
    }
}

// The fixed part of the initialisation, as the board expects it. The two
// masks go between the first three commands and the status request.
constexpr std::array<uint8_t, 16> InitHead = {
    0xCC, 0x0E, 0xE0, 0x01,  // CC 0E
    0xCC, 0x03, 0xB7, 0x01, 0x00, 0x00,  // CC 03
    0xCC, 0x04, 0xB7, 0x01, 0x00, 0x00,  // CC 04
};
constexpr std::array<uint8_t, 28> InitMiddle = {
    0xCC, 0x1C, 0xFF, 0x0B, 0x00, 0x00, 0xFE, 0x03, 0x00, 0x00, 0xCC, 0x1B, 0x02, 0x03,
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
};
// Six u32 each: the first axis' value, then the same value for the other five.
struct TInitAxisValues
{
    uint8_t Command;
    uint32_t First;
    uint32_t Rest;
};
constexpr std::array<TInitAxisValues, 4> InitAxisValues = {{
    {0x06, 0x0015566C, 0x002AACD9},
    {0x14, 0x51, 0xA3},
    {0x13, 0x0015566C, 0x002AACD9},
    {0x07, 0x00008312, 0x00010624},
}};
constexpr std::array<uint8_t, 56> InitTail = {
    0xCC, 0x1F, 0x35, 0x5A, 0x5A, 0x00, 0x00, 0x00, 0x00, 0xF5, 0x01,  // 9 bytes
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,  // nineteen 00
    0x01, 0,    0,    0,    0,    0,    0,  // 01, six 00
    0x64, 0x64, 0x64, 0x00, 0x02, 0,    0,    0,    0,    0,    0,    0, 0, 0,  // 64 64 64 00 02, nine 00
    0x0F, 0x00, 0x00, 0x00, 0x00,
};
constexpr std::array<uint8_t, 2> InitReady = {0xCC, 0x18};
constexpr std::array<uint8_t, 3> InitStart = {0xCC, 0x17, 0x01};

// The longest stream: 30 ticks of 12 bytes and the end word.
constexpr int MaxStreamLength = TDevNVUMSKV1::Family.Packet.TicksPerPacket * int(sizeof(TStepTick)) + 4;
using TStream = TReportBuilder<MaxStreamLength>;

void StatusRequest(TStream& stream) { stream.U8(Marker).U8(CmdStatusRequest).Bytes(StatusRequestParameters); }

}  // namespace

TDevNVUMSKV1::TDevNVUMSKV1(int historyCapacity) : TBaseDevice(Family, historyCapacity) {}

std::vector<TDevNVUMSKV1::TReport> TDevNVUMSKV1::CutTransfer(std::span<const uint8_t> stream)
{
    std::vector<TReport> reports;
    size_t taken = 0;
    TReport report{};
    for (;;) {
        const TReport previous = report;
        report.fill(0);
        if (!reports.empty()) {
            report[0] = previous[ReportLength - 2];
            report[1] = previous[ReportLength - 1];
        }
        const size_t count = std::min(size_t(StreamBytesPerReport), stream.size() - taken);
        std::copy_n(stream.begin() + ptrdiff_t(taken), count, report.begin() + RepeatedBytes);
        taken += count;
        const bool streamDone = taken == stream.size();
        const bool roomForClosing = RepeatedBytes + int(count) <= ClosingOffset;
        if (streamDone && roomForClosing)
            std::copy(ClosingWord.begin(), ClosingWord.end(), report.begin() + ClosingOffset);
        reports.push_back(report);
        if (streamDone && roomForClosing)
            return reports;
        // A stream that filled its last report goes on with an empty one that
        // carries only the repeated bytes and the closing word.
    }
}

bool TDevNVUMSKV1::SendTransfer(std::span<const uint8_t> stream)
{
    const std::vector<TReport> reports = CutTransfer(stream);
    bool written = true;
    TLockGuard lock(FSendLock);
    for (const TReport& report : reports)
        written = DeviceSendReport(report) && written;
    return written;
}

bool TDevNVUMSKV1::ConnectBoard(const TConnectSettings& settings)
{
    // A new connection starts without the previous board's records.
    FHistory.Clear();
    FConnectionState.store(nvuConnected);
    {
        // A board just opened may not hold what was sent to a board before
        // (it may have been reset or replaced): the first poll sends the outputs.
        TLockGuard lock(FSendLock);
        FOutputsSent = ~(FOutputs.Word() << 1);
    }

    TStream init;
    init.Bytes(InitHead);
    init.U8(Marker).U8(CmdDirMask).U8(uint8_t(DirectionFlags()));
    init.U8(Marker).U8(CmdStepMask).U8(uint8_t(StepFlags()));
    StatusRequest(init);
    init.Bytes(InitMiddle);
    for (const TInitAxisValues& values : InitAxisValues) {
        init.U8(Marker).U8(values.Command).U32(values.First);
        for (int axis = 1; axis < MotorAxisCount; ++axis)
            init.U32(values.Rest);
    }
    init.Bytes(InitTail).Bytes(CommandEndWord);
    SendTransfer(init.Report());

    TStream ready;
    ready.Bytes(InitReady).Bytes(CommandEndWord);
    SendTransfer(ready.Report());

    TStream start;
    start.Bytes(InitStart).Bytes(CommandEndWord);
    SendTransfer(start.Report());
    return true;
}

bool TDevNVUMSKV1::Poll()
{
    TLockGuard lock(FSendLock);
    const uint32_t outputs = FOutputs.Word() << 1;
    TStream stream;
    StatusRequest(stream);
    if (outputs != FOutputsSent)
        stream.U8(Marker).U8(CmdOutputs).U32(outputs);
    stream.Bytes(CommandEndWord);
    SendTransfer(stream.Report());
    FOutputsSent = outputs;
    return true;
}

bool TDevNVUMSKV1::SetSpindlePwm(int value)
{
    FSpindle.Set(value);
    TStream stream;
    stream.U8(Marker).U8(CmdSpindle).Bytes(SpindlePrefix).U16(uint16_t(FSpindle.Scaled()));
    stream.Bytes(CommandEndWord);
    SendTransfer(stream.Report());
    return true;
}

bool TDevNVUMSKV1::EndOfMotion() { return true; }

// The board always takes 30 ticks; those beyond the count go out as zeros.
bool TDevNVUMSKV1::SendMotion(const TPacketTicks& ticks, int count)
{
    const int ticksPerPacket = Family.Packet.TicksPerPacket;
    const TPacketTicks packet = TicksOfPacket(ticks, count, ticksPerPacket);
    TStream stream;
    for (int tick = 0; tick < ticksPerPacket; ++tick)
        for (int16_t steps : packet[size_t(tick)].Steps)
            stream.I16(steps);
    stream.Bytes(MotionEndWord);
    SendTransfer(stream.Report());
    return true;
}

// The board always sends whole reports; a shorter one is not a status report.
bool TDevNVUMSKV1::ReadStatus(TStatusReport& status)
{
    const TReportReader& reader = status.Bytes;
    TDeviceStatus& candidate = status.Record;
    for (int offset = 0; offset < reader.Size();) {
        if (reader.U8(offset) != Marker) {
            ++offset;
            continue;
        }
        const uint8_t command = reader.U8(offset + 1);
        const int parameters = offset + 2;
        const int length = ParameterLength(command);
        if (!reader.Has(parameters, length))
            break;
        if (command == CmdInputs)
            candidate.Inputs = reader.U32(parameters);
        else if (command == CmdPositions)
            for (int axis = 0; axis < MotorAxisCount; ++axis)
                candidate.Position[size_t(axis)] = reader.I32(parameters + 4 * axis);
        offset = parameters + length;
    }
    return true;
}

// The first report after Connect, stored or not, restores the saved position.
TStatusChange TDevNVUMSKV1::StatusRules(const TStatusReport& status)
{
    int32_t connected = nvuConnected;
    if (FConnectionState.compare_exchange_strong(connected, nvuReady))
        RestoreSavedPosition();
    return status.Change;
}
