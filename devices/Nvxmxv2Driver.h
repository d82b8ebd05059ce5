#pragma once
// TDevNVxMxV2: the boards of vendors C251 and C252 that have no driver of
// their own ("NOVUSUN|NVxMxV2").
//
// Everything sent is a command frame (report id 0, each report sent with
// exactly its bytes); its data may run over several reports:
//
//   first:        0: data bytes here + 2 | 1: sequence | 2: data length + 1 (low
//                 8 bits) | 3: command | 4...: the first min(data length, 60) bytes
//   continuation: 0: r (62 for a full one) | 1: sequence | 2...: the next r bytes
//
// The 8-bit sequence runs on over every report sent, continuations included,
// and is taken under the send lock, which holds every report of one frame
// together. Commands: CA motion (AB, tick count, 20 ticks of six i16 = 242
// data bytes, reports of 64/64/64/60) and the pendant display; C9 tagged items
// (configuration, outputs, spindle, pendant selection); CD and D0 open
// Connect, CE closes it (and releases a pendant E-stop); DC poll; DD request
// for the device information; DE FF during Connect.
//
// C9 items are C9, tag, value, except that the first item's C9 is the
// frame's command byte; three configuration items start with DE instead.
//
// Status reports: byte 2 is the length n of the item area that starts at
// byte 3; items are tag, sub-tag, data (see ItemLength in the .cpp):
//   CF 1C  u32 input word (input pin n = bit n), u32 second status word
//   CF 1F  status byte           CF 20  six i32 positions X..C
//   DD 01  device information: board type (item byte 10), word A (11-12),
//          word B (14-15); word B (or word A) gives the packet period
//   CA AC  pendant key (item length 3 + item byte 2, key code in item byte 4)
// Every CF item makes the report a status report; only those are stored.
//
// Connect asks for the device information and waits for it up to 50 × 100 ms
// on the program's clock, holding no lock while it waits. Twenty ticks of up
// to 32766 steps make one packet. The position is held in software.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "devices/Driver.h"
#include "devices/Nvxmxv2Pendant.h"
#include "devices/ReportCodec.h"
#include "devices/StatusHistory.h"
#include "platform/Sync.h"

// Connection state: Connect moves it to Connected, the first status report
// (which restores the saved position) to Ready.
enum TNVxMxV2State : int32_t
{
    nvxIdle = 0,
    nvxConnected = 1,
    nvxReady = 2,
};

// What the board told about itself in answer to DD.
struct TNVxMxV2DeviceInfo
{
    bool Received = false;
    uint8_t BoardType = 0;
    uint16_t WordA = 0;
    uint16_t WordB = 0;
};

// The tagged items of a C9 frame, built in order (at most 255 data bytes, as
// the frame's length byte allows).
class TTaggedItems
{
public:
    static constexpr uint8_t C9 = 0xC9;
    static constexpr uint8_t DE = 0xDE;

    // Opens an item; its prefix is left out when it is the frame's first item.
    TTaggedItems& Item(uint8_t tag, uint8_t prefix = C9)
    {
        if (FData.Length() > 0 || prefix != C9)
            FData.U8(prefix);
        FData.U8(tag);
        return *this;
    }
    TTaggedItems& U8(uint8_t value)
    {
        FData.U8(value);
        return *this;
    }
    TTaggedItems& U32(uint32_t value)
    {
        FData.U32(value);
        return *this;
    }
    TTaggedItems& Bytes(std::span<const uint8_t> bytes)
    {
        FData.Bytes(bytes);
        return *this;
    }

    std::vector<uint8_t> Data() const { return {FData.Report().begin(), FData.Report().end()}; }

private:
    TReportBuilder<255> FData;
};

class TDevNVxMxV2 final : public TBaseDevice
{
public:
    static constexpr int ItemAreaOffset = 3;  // status reports: byte 2 = n, items from byte 3
    // The record keeps the second status word and the status byte in Raw.
    static constexpr int RawSecondWord = 0;
    static constexpr int RawStatusByte = 4;

    // The packet period follows the board's device information (PacketFigures;
    // the row's without an answer). Output pin n is bit n - 1 of the board's
    // word; the spindle value is the code's distance from 100 (stopped). Items
    // update the newest record; a change of the second status word or the
    // status byte counts as an input change.
    static constexpr std::array<TDeviceModeEntry, 4> DeviceModes = {{
        {NVModeStdNoEStop, "Std MPG, without EStop"},
        {NVModeNVMpg, "NV MPG"},
        {NVModeStdEStopOpen, "Std MPG, EStop Normally open"},
        {NVModeStdEStopClosed, "Std MPG, EStop Normally closed"},
    }};
    static constexpr TDeviceCapabilities Family{
        .Name = "NOVUSUN|NVxMxV2",
        .UsbIds = {MakeUsbId(0xC251, 0x0000), MakeUsbId(0xC252, 0x0000)},
        .Packet = {.TicksPerPacket = 20, .MaxStepsPerTick = 32766, .PeriodMs = 60.24},
        .Axes = 6,
        .InvertAxes = 8,
        .Inversion = {.DirectionBit = 1, .StepBit = 0, .Stride = 2},
        .Inputs = {.First = 0, .Last = 31},
        .FirstOutputPin = 1,
        .LastOutputPin = 32,
        .SpindleFullScale = 100,
        .SoftwarePosition = true,
        .Status = {.Length = ItemAreaOffset, .Placed = false, .InputBytes = {{{RawSecondWord, 4}, {RawStatusByte, 1}}}},
        .PulseSettingsStored = true,
        .Modes = DeviceModes,
        .DefaultMode = NVModeStdNoEStop,
    };

    static constexpr int FirstReportData = 60;  // data bytes in a frame's first report
    static constexpr int ContinuationData = 62;  // in each further report
    static constexpr int InfoWaitSleeps = 50;  // Connect waits at most 50 × 100 ms
    static constexpr double InfoWaitSleepMs = 100.0;

    // Commands.
    static constexpr uint8_t CmdMotion = 0xCA;  // also the pendant display
    static constexpr uint8_t CmdConfigure = 0xC9;
    static constexpr uint8_t CmdOpen = 0xCD;
    static constexpr uint8_t CmdReset = 0xD0;
    static constexpr uint8_t CmdReleased = 0xCE;  // end of Connect, pendant E-stop released
    static constexpr uint8_t CmdPoll = 0xDC;
    static constexpr uint8_t CmdDeviceInfo = 0xDD;
    static constexpr uint8_t CmdPrepare = 0xDE;

    explicit TDevNVxMxV2(int historyCapacity = StatusHistoryCapacity);

    // motion
    TPacketFigures PacketFigures() override;
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    bool EndOfMotion() override;
    // I/O and spindle
    bool SetSpindlePwm(int value) override;
    // status
    bool Poll() override;
    bool IsEmergencyStop() override;

    // Sends one frame under the send lock; true when every report was written.
    bool SendFrame(uint8_t command, std::span<const uint8_t> data);

    // The C9 configuration items Connect sends with these settings.
    std::vector<uint8_t> ConfigurationItems(const TConnectSettings& settings) const;
    // The slave map of the configuration (item 21): one byte per motor
    // channel, the master's channel from 1 on a slave axis' channel, else 0.
    static std::array<uint8_t, 6> SlaveMap(const TConnectSettings& settings);

    TNVxMxV2DeviceInfo DeviceInfo() const;
    TNVxMxV2State ConnectionState() const { return TNVxMxV2State(FConnectionState.load()); }
    uint16_t InversionMask() const { return uint16_t(InversionWord()); }
    uint8_t SpindleCode() const { return uint8_t(Family.SpindleFullScale - FSpindle.Scaled()); }
    TNVxMxV2Pendant& Pendant() { return FPendant; }

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    bool ReadStatus(TStatusReport& status) override;
    TStatusChange StatusRules(const TStatusReport& status) override;

private:
    bool WaitForDeviceInfo();

    // The sequence and every report of one frame. Re-entrant: see the lock
    // table in platform/Sync.h.
    TReentrantLock FSendLock;  // re-entrant: see the lock table in platform/Sync.h
    TSequenceCounter<uint8_t> FSequence;

    mutable TLock FInfoLock;  // guards FInfo; see the lock table in platform/Sync.h
    TNVxMxV2DeviceInfo FInfo;

    std::atomic<int32_t> FConnectionState{nvxIdle};
    uint32_t FOutputsSent = 0;  // guarded by FSendLock

    TNVxMxV2Pendant FPendant;
};
