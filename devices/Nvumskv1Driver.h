#pragma once
// TDevNVUMSKV1: the six-axis boards C252:3302 ("NOVUSUN|NVUMSKV1").
//
// The board is spoken to in transfers: a byte stream cut into 64-byte reports
// (report id 0). Each report repeats the last two bytes of the report before
// it, then carries the next 62 bytes of the stream:
//
//   report k:  0-1: bytes 62-63 of report k-1 (zeros in the first) | 2-63: stream
//   last:      ... stream ends with its end word ... | zeros | 60-63: FF DD AA BB
//
// The end word is CC DD AA BB after commands and EE DD AA BB after motion
// data. When the stream leaves no room for the closing FF DD AA BB in bytes
// 60-63 of its last report, one more report (the two repeated bytes, zeros,
// the closing word) carries it.
//
// Commands are [CC][command][parameters], numbers little-endian:
//   00 5D 09 <u16 PWM 0..2303>   spindle       0F <u32 outputs, pin n = bit n+1>
//   01 <dir mask> 02 <step mask>  inversion     05 00 01 00 01 00  status request
//   03 04 06 07 0E 13 14 17 18 1B 1C 1F        fixed initialisation (Connect)
//
// Motion is no command: the stream is the 30 ticks of the packet as they are
// (360 bytes, six i16 per tick, X first) and the end word EE DD AA BB, six
// reports in all. One packet of 30 ticks lasts 60.54 ms; a tick carries up to
// 32766 steps per axis.
//
// The board answers with 64-byte reports in the same command form; the driver
// reads CC 08 <u32 input pins, pin n = bit n> and CC 0C <six i32 positions>
// and steps over every other command by its parameter length. The position is
// held in software (offsets beside the history), the board's counters are
// never set.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "devices/StatusHistory.h"
#include "platform/Sync.h"

// Connection state: Connect moves it to Connected, the first status report
// after that (which restores the saved position) to Ready.
enum TNVUMSKV1State : int32_t
{
    nvuIdle = 0,
    nvuConnected = 1,
    nvuReady = 2,
};

class TDevNVUMSKV1 final : public TBaseDevice
{
public:
    static constexpr int ReportLength = 64;  // every report, both ways
    static constexpr int RepeatedBytes = 2;  // bytes 0-1 repeat the previous report's 62-63
    static constexpr int StreamBytesPerReport = ReportLength - RepeatedBytes;
    static constexpr int ClosingOffset = 60;  // FF DD AA BB in the last report

    // Inversion masks: axis n = bit n. Output pin n (0..30) is bit n + 1 of
    // the board's word, so pin 31 (a 33rd bit) is refused. A status is a
    // whole report whose commands update the newest record: CC 08 the
    // inputs, CC 0C the positions.
    static constexpr TDeviceCapabilities Family{
        .Name = "NOVUSUN|NVUMSKV1",
        .UsbIds = {MakeUsbId(0xC252, 0x3302)},
        .Packet = {.TicksPerPacket = 30, .MaxStepsPerTick = 32766, .PeriodMs = 60.54},
        .Axes = 6,
        .InvertAxes = 8,
        .Inversion = {.DirectionBit = 0, .StepBit = 8},
        .Inputs = {.First = 0, .Last = 31},
        .FirstOutputPin = 0,
        .LastOutputPin = 30,
        .SpindleFullScale = 2303,
        .SoftwarePosition = true,
        .Status = {.Length = ReportLength, .Placed = false},
        .PulseSettingsStored = true,
    };

    using TReport = std::array<uint8_t, ReportLength>;

    explicit TDevNVUMSKV1(int historyCapacity = StatusHistoryCapacity);

    // motion
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    bool EndOfMotion() override;
    // I/O and spindle
    bool SetSpindlePwm(int value) override;
    // status
    bool Poll() override;

    // A stream cut into the reports of one transfer, the closing word in place.
    static std::vector<TReport> CutTransfer(std::span<const uint8_t> stream);

    TNVUMSKV1State ConnectionState() const { return TNVUMSKV1State(FConnectionState.load()); }

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    bool ReadStatus(TStatusReport& status) override;
    TStatusChange StatusRules(const TStatusReport& status) override;

private:
    // Sends the reports of one transfer under the send lock; false when a write failed.
    bool SendTransfer(std::span<const uint8_t> stream);

    // One transfer's reports, first to last. Re-entrant: see the lock table in platform/Sync.h.
    TReentrantLock FSendLock;  // re-entrant: see the lock table in platform/Sync.h

    std::atomic<int32_t> FConnectionState{nvuIdle};
    uint32_t FOutputsSent = 0;  // guarded by FSendLock
};
