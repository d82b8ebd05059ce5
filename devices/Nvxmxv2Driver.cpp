// The NVxMxV2 driver: frames, the Connect sequence with its configuration
// stream, and status decoding. The frame and item layouts are drawn in
// Nvxmxv2Driver.h, the pendant in Nvxmxv2Pendant.h.

#include "devices/Nvxmxv2Driver.h"

#include <algorithm>

#include "platform/Clock.h"

namespace {

// Status items: tag, sub-tag.
constexpr uint8_t TagSkipped7F = 0x7F;
constexpr uint8_t TagKey = 0xCA;
constexpr uint8_t SubKey = 0xAC;
constexpr uint8_t TagStatus = 0xCF;
constexpr uint8_t SubInputs = 0x1C;
constexpr uint8_t SubStatusByte = 0x1F;
constexpr uint8_t SubPositions = 0x20;
constexpr uint8_t TagInfo = 0xDD;
constexpr uint8_t SubInfo = 0x01;
constexpr uint8_t TagDE = 0xDE;

// Offsets inside the items.
constexpr int KeyLengthByte = 2;  // CA AC: item length is 3 + this byte
constexpr int KeyCodeByte = 4;
constexpr int InputWordByte = 2;  // CF 1C
constexpr int SecondWordByte = 6;
constexpr int StatusByteByte = 2;  // CF 1F
constexpr int PositionsByte = 2;  // CF 20
constexpr int BoardTypeByte = 10;  // DD 01
constexpr int WordAByte = 11;
constexpr int WordBByte = 14;

// The item's length from its tag and sub-tag (and, for a key, its own byte 2).
int ItemLength(uint8_t tag, uint8_t sub, uint8_t keyLength)
{
    switch (tag) {
    case TagSkipped7F: return 30;
    case TagKey: return sub == SubKey ? 3 + keyLength : 2;
    case TagStatus:
        switch (sub) {
        case 0x1C:
        case 0x19: return 10;
        case 0x1D:
        case 0x1E: return 6;
        case 0x1F: return 3;
        case 0x20: return 26;
        case 0x2A: return 22;
        default: return 2;
        }
    case TagInfo: return sub == SubInfo ? 18 : 2;
    case TagDE: return sub == 0x05 ? 20 : sub == 0x01 ? 18 : 2;
    default: return 2;
    }
}

constexpr int RawSecondWord = TDevNVxMxV2::RawSecondWord;
constexpr int RawStatusByte = TDevNVxMxV2::RawStatusByte;

// Packet periods by word B of the device information; any other word B gives
// 30.12 ms when word A is 2, else the capability row's 60.24 ms.
struct TPeriodEntry
{
    uint16_t WordB;
    double PeriodMs;
};
constexpr std::array<TPeriodEntry, 4> PeriodTable = {{{562, 30.12}, {587, 45.18}, {848, 60.24}, {1049, 29.0}}};
constexpr uint16_t ShortPeriodWordA = 2;
constexpr double ShortPeriodMs = 30.12;

double PacketPeriodOf(const TNVxMxV2DeviceInfo& info, double withoutAnswerMs)
{
    for (const TPeriodEntry& entry : PeriodTable)
        if (entry.WordB == info.WordB)
            return entry.PeriodMs;
    return info.WordA == ShortPeriodWordA ? ShortPeriodMs : withoutAnswerMs;
}

// Configuration items.
constexpr uint8_t ItemOutputs = 0x23;
constexpr uint8_t ItemSpindle = 0x16;
constexpr uint32_t ConfigItem22 = 900;
constexpr double PulseScale1A = 3277.453125;
constexpr double AccelerationScale1B = 0.29490625;
constexpr double PulseScale2E = 117.9625;
constexpr uint8_t ConfigHandwheelAxis = 6;  // no axis until the pendant selects one
constexpr uint8_t BoardTypeWithExtras = 11;
constexpr std::array<uint8_t, 12> ConfigItem2F = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0, 0, 0, 0};
constexpr uint32_t ConfigItem32 = 0x0000BC00;
constexpr uint32_t ConfigItem15 = 2;
constexpr int ConnectAxisMaskAxis = 6;  // step and direction of axis 6 are always set

constexpr uint8_t MotionMarker = 0xAB;
constexpr uint8_t PrepareData = 0xFF;

}  // namespace

TDevNVxMxV2::TDevNVxMxV2(int historyCapacity) : TBaseDevice(Family, historyCapacity), FPendant(*this) {}

TPacketFigures TDevNVxMxV2::PacketFigures()
{
    TPacketFigures figures = Family.Packet;
    figures.PeriodMs = PacketPeriodOf(DeviceInfo(), figures.PeriodMs);
    return figures;
}

TNVxMxV2DeviceInfo TDevNVxMxV2::DeviceInfo() const
{
    TLockGuard lock(FInfoLock);
    return FInfo;
}

bool TDevNVxMxV2::SendFrame(uint8_t command, std::span<const uint8_t> data)
{
    TLockGuard lock(FSendLock);
    const size_t first = std::min(data.size(), size_t(FirstReportData));
    TReportBuilder<MaxReportPayload> head;
    head.U8(uint8_t(first + 2)).U8(FSequence.Next()).U8(uint8_t(data.size() + 1)).U8(command);
    head.Bytes(data.first(first));
    bool written = DeviceSendReport(head.Report());
    for (size_t sent = first; sent < data.size();) {
        const size_t count = std::min(data.size() - sent, size_t(ContinuationData));
        TReportBuilder<MaxReportPayload> more;
        more.U8(uint8_t(count)).U8(FSequence.Next()).Bytes(data.subspan(sent, count));
        written = DeviceSendReport(more.Report()) && written;
        sent += count;
    }
    return written;
}

std::array<uint8_t, 6> TDevNVxMxV2::SlaveMap(const TConnectSettings& settings)
{
    std::array<uint8_t, 6> map{};
    const auto& axes = settings.Axes;
    const int axisCount = int(axes.size());
    for (int master = 0; master < axisCount; ++master) {
        const int slaveAxis = axes[size_t(master)].SlaveAxis;
        if (!axes[size_t(master)].Enabled || slaveAxis < 0 || slaveAxis >= axisCount)
            continue;
        const int channel = axes[size_t(slaveAxis)].MotorChannel;
        if (channel >= 0 && channel < int(map.size()))
            map[size_t(channel)] = uint8_t(axes[size_t(master)].MotorChannel + 1);
    }
    return map;
}

std::vector<uint8_t> TDevNVxMxV2::ConfigurationItems(const TConnectSettings& settings) const
{
    const int mode = settings.DeviceMode;
    TTaggedItems items;
    items.Item(0x22).U32(ConfigItem22);
    items.Item(0x21).Bytes(SlaveMap(settings));
    items.Item(0x17).U32(mode >= NVModeStdEStopOpen ? 1 : 0).U32(0);
    items.Item(0x05, TTaggedItems::DE).U32(mode == NVModeStdEStopClosed ? 0xFFFFFFFEu : 0xFFFFFFFFu).U32(0);
    items.Item(0x45, TTaggedItems::DE).U32(0);
    items.Item(ItemSpindle).U32(SpindleCode());
    items.Item(0x1A);
    for (const TConnectAxis& axis : settings.Axes)
        items.U32(TruncateToU32(axis.PulsesPerMm * PulseScale1A));
    items.Item(0x1B);
    for (const TConnectAxis& axis : settings.Axes)
        items.U32(TruncateToU32(axis.Acceleration * axis.PulsesPerMm * AccelerationScale1B));
    items.Item(0x2E);
    for (const TConnectAxis& axis : settings.Axes)
        items.U32(TruncateToU32(axis.PulsesPerMm * PulseScale2E));
    items.Item(0x25).U8(ConfigHandwheelAxis);
    items.Item(0x26).U32(0).U32(1);
    items.Item(0x65, TTaggedItems::DE).U32(uint16_t(InversionWord()));
    if (DeviceInfo().BoardType == BoardTypeWithExtras) {
        items.Item(0x2F).Bytes(ConfigItem2F);
        items.Item(0x30).U8(1);
        items.Item(0x31).U32(0);
        items.Item(0x32).U32(ConfigItem32);
    }
    items.Item(0x15).U32(ConfigItem15);
    return items.Data();
}

// Sleeps in 100 ms steps on the program's clock (a test's clock returns at
// once) until the board has answered, at most 50 times; no lock is held.
bool TDevNVxMxV2::WaitForDeviceInfo()
{
    for (int sleep = 0; sleep < InfoWaitSleeps; ++sleep) {
        if (DeviceInfo().Received)
            return true;
        GetClock().SleepMs(InfoWaitSleepMs);
    }
    return DeviceInfo().Received;
}

bool TDevNVxMxV2::ConnectBoard(const TConnectSettings& settings)
{
    FPendant.SetMode(settings.DeviceMode);
    // A new connection starts without the previous board's records.
    FHistory.Clear();
    FConnectionState.store(nvxConnected);
    {
        // A board just opened may not hold what was sent to a board before
        // (it may have been reset or replaced): the first poll sends the outputs.
        TLockGuard lock(FSendLock);
        FOutputsSent = ~(FOutputs.Word());
    }
    FPendant.ResetSelection();
    {
        TLockGuard lock(FInfoLock);
        if (!FInfo.Received && settings.SpindleSignalInverted)
            FSpindle.Set(SpindleValueFullScale);
        FInfo = {};
    }
    SendFrame(CmdReset, {});
    SendFrame(CmdOpen, {});
    SendFrame(CmdDeviceInfo, {});

    // Without an answer the connection goes on with the default layout and
    // packet period.
    WaitForDeviceInfo();

    const std::array<uint8_t, 1> prepare = {PrepareData};
    SendFrame(CmdPrepare, prepare);
    SendFrame(CmdReset, {});
    SetInversionBit(Family.Inversion.StepBit + ConnectAxisMaskAxis * Family.Inversion.Stride, true);
    SetInversionBit(Family.Inversion.DirectionBit + ConnectAxisMaskAxis * Family.Inversion.Stride, true);
    SendFrame(CmdConfigure, ConfigurationItems(settings));
    SendFrame(CmdReleased, {});
    SetSpindlePwm(FSpindle.Value());
    return true;
}

bool TDevNVxMxV2::Poll()
{
    {
        TLockGuard lock(FSendLock);
        const uint32_t outputs = FOutputs.Word();
        if (outputs == FOutputsSent) {
            SendFrame(CmdPoll, {});
        } else {
            TTaggedItems items;
            items.Item(ItemOutputs).U32(outputs);
            SendFrame(CmdConfigure, items.Data());
            FOutputsSent = outputs;
        }
    }
    // The display update takes the pendant's lock, which comes before the send lock.
    if (FPendant.Mode() == NVModeNVMpg)
        FPendant.UpdateDisplay();
    return true;
}

bool TDevNVxMxV2::SetSpindlePwm(int value)
{
    FSpindle.Set(value);
    TTaggedItems items;
    items.Item(ItemSpindle).U32(SpindleCode());
    SendFrame(CmdConfigure, items.Data());
    return true;
}

bool TDevNVxMxV2::EndOfMotion() { return true; }

bool TDevNVxMxV2::IsEmergencyStop()
{
    const int mode = FPendant.Mode();
    return (mode == NVModeStdEStopOpen || mode == NVModeStdEStopClosed) && GetInput(0);
}

// All 20 ticks go out whatever the count; those beyond it as zeros.
bool TDevNVxMxV2::SendMotion(const TPacketTicks& ticks, int count)
{
    constexpr int ticksPerPacket = Family.Packet.TicksPerPacket;
    const TPacketTicks packet = TicksOfPacket(ticks, count, ticksPerPacket);
    TReportBuilder<2 + ticksPerPacket* int(sizeof(TStepTick))> data;
    data.U8(MotionMarker).U8(uint8_t(count));
    for (int tick = 0; tick < ticksPerPacket; ++tick)
        for (int16_t steps : packet[size_t(tick)].Steps)
            data.I16(steps);
    return SendFrame(CmdMotion, data.Report());
}

// Items are read from the first 64 bytes only; a report without a status item
// (CF) is not stored, though its device information and keys count.
bool TDevNVxMxV2::ReadStatus(TStatusReport& status)
{
    const TReportReader& reader = status.Bytes;
    // The item area must lie inside what was read, header included.
    const int areaLength = reader.U8(2);
    if (areaLength == 0 || status.Length < ItemAreaOffset + areaLength)
        return false;

    TDeviceStatus& candidate = status.Record;
    bool isStatus = false;
    std::vector<uint8_t> keys;
    const int areaEnd = ItemAreaOffset + areaLength;
    for (int item = ItemAreaOffset; item < areaEnd;) {
        const uint8_t tag = reader.U8(item);
        const uint8_t sub = reader.U8(item + 1);
        const int length = ItemLength(tag, sub, reader.U8(item + KeyLengthByte));
        // Every read stays inside the report: an item running past it ends the walk.
        if (!reader.Has(item, length))
            break;
        if (tag == TagStatus) {
            isStatus = true;
            if (sub == SubInputs) {
                candidate.Inputs = reader.U32(item + InputWordByte);
                reader.CopyTo(item + SecondWordByte, std::span(candidate.Raw).subspan(RawSecondWord, 4));
            } else if (sub == SubStatusByte) {
                candidate.Raw[RawStatusByte] = reader.U8(item + StatusByteByte);
            } else if (sub == SubPositions) {
                for (int axis = 0; axis < MotorAxisCount; ++axis)
                    candidate.Position[size_t(axis)] = reader.I32(item + PositionsByte + 4 * axis);
            }
        } else if (tag == TagInfo && sub == SubInfo) {
            TNVxMxV2DeviceInfo info;
            info.Received = true;
            info.BoardType = reader.U8(item + BoardTypeByte);
            info.WordA = reader.U16(item + WordAByte);
            info.WordB = reader.U16(item + WordBByte);
            {
                TLockGuard lock(FInfoLock);
                FInfo = info;
            }
            FPendant.SetBoardType(info.BoardType);
        } else if (tag == TagKey && sub == SubKey) {
            keys.push_back(reader.U8(item + KeyCodeByte));
        }
        item += length;
    }

    if (FPendant.Mode() == NVModeNVMpg)
        for (uint8_t key : keys)
            FPendant.Key(key);
    return isStatus;
}

// The first status report after Connect, stored or not, restores the saved
// position; a standard pendant compares its fields with the newest record's.
TStatusChange TDevNVxMxV2::StatusRules(const TStatusReport& status)
{
    int32_t connected = nvxConnected;
    if (FConnectionState.compare_exchange_strong(connected, nvxReady))
        RestoreSavedPosition();
    if (FPendant.Mode() != NVModeNVMpg)
        FPendant.StandardReport(status.HasPrevious ? status.Previous.Inputs : 0, status.Record.Inputs);
    return status.Change;
}
