#pragma once
// TDevDDUMxV1: the six-axis boards 8888:0006, and any other product of vendor
// 8888 ("DDREAMCNC|DDUMxV1").
//
// The board runs seven ticks per motion packet. Its pulse settings are ids
// on a 21.25 MHz board clock: a width id w gives pulses of (21,250,000 / w)
// / 1,000,000 µs, and a period id p makes one tick p × 21.25 MHz / w / 2 MHz
// µs long, so a packet lasts 7 × p × (21,250,000 / w / 2,000,000) / 1000 ms.
// All reports carry report id 0 and are padded with zeros by the write path:
//
//   initialisation   1A 01 | 1D 02 | 01, then pulse width and period, then
//                    19 18 | 0C | 13 | (no data bytes): one report each
//   pulse width      15 | w six times (one per axis)                  7 bytes
//   pulse period     16 | i32 p                                       5 bytes
//   set position     05 | six i32 X..C                               25 bytes
//   poll             12 | u16 poll sequence | u32 outputs (bit n = pin n) |
//                    spindle PWM byte | 00 | u16 inversion mask       11 bytes
//   motion           11 | seven 9-byte tick groups                   64 bytes
//     group: |X| | signs | |Y| | |Z| | signs | |A| | |B| | signs | |C|
//     (magnitudes are the low 8 bits of the absolute value; a signs byte has
//     bit 7 for the pair's first axis negative, bit 3 for the second)
//
// The inversion mask holds the direction flag of axis n at bit n and the step
// flag of axis n at bit 5 + n. So X's step flag and C's direction flag share
// bit 5; the connection sets each axis' direction flag, then its step flag,
// axis by axis, so C's direction flag decides that bit. The connection keeps
// that order on purpose, so the shared bit is always C's direction flag.
//
// The board streams 38-byte status reports, which are also the history record:
//   0-3 not interpreted | 4-27 six i32 positions X..C | 28-31 u32 inputs
//   (bit n - 1 = input pin n, pins 1..32) | 32-36 further status (a change
//   counts as an input change) | 37 not interpreted
//
// After Connect the first three status reports are not used; when the third
// shows every position zero (a board that powered up), the saved position is
// loaded into the board's counters. From the fourth on, reports are stored.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "devices/StatusHistory.h"
#include "platform/Sync.h"

class TDevDDUMxV1 final : public TBaseDevice
{
public:
    static constexpr TRawBytes FurtherStatus{32, 5};

    // The packet period follows the pulse width and period ids (PacketFigures).
    static constexpr int StepFlagBit = 5;  // direction flag of axis n at bit n, step flag at bit 5 + n
    // (X's step flag shares bit 5 with C's direction flag).
    static constexpr TDeviceCapabilities Family{
        .Name = "DDREAMCNC|DDUMxV1",
        .UsbIds = {MakeUsbId(0x8888, 0x0006), MakeUsbId(0x8888, 0x0000)},
        .Packet = {.TicksPerPacket = 7, .MaxStepsPerTick = 254},
        .Axes = 6,
        .InvertAxes = 6,
        .Inversion = {.DirectionBit = 0, .StepBit = StepFlagBit},
        .Inputs = {.First = 1, .Last = 32},
        .FirstOutputPin = 0,
        .LastOutputPin = 31,
        .SpindleFullScale = 255,
        .Status = {.Length = 38, .PositionOffset = 4, .InputOffset = 28, .InputBytes = {FurtherStatus}},
    };

    static constexpr int BoardClockHz = 21250000;
    static constexpr int FirstPulseWidthId = 1;
    static constexpr int LastPulseWidthId = 254;
    static constexpr int DefaultPulseWidthId = 4;
    static constexpr int FirstPulsePeriodId = 1020;
    static constexpr int LastPulsePeriodId = 2039;
    static constexpr int IgnoredReports = 3;  // status reports unused after Connect
    static constexpr int MotionLength = 64;
    static constexpr int PollLength = 11;

    explicit TDevDDUMxV1(int historyCapacity = StatusHistoryCapacity);

    // connection and settings
    bool EnumPulseWidths(const TDeviceOptionCallback& callback) override;
    int EnumPulsePeriods(int16_t pulseWidthId, const TDeviceOptionCallback& callback) override;
    bool SetPulseWidth(uint8_t widthId) override;
    bool SetPulsePeriod(int32_t periodId) override;
    // motion
    TPacketFigures PacketFigures() override;
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    bool SetPosition(const TMotorPosition& position) override;
    // status
    bool Poll() override;

    // Packet duration in ms of a width and period id, each taken into its
    // list's range first (so the result is always one of the board's own).
    static double PacketPeriodMs(int widthId, int periodId);
    uint16_t InversionMask() const { return uint16_t(InversionWord()); }

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    bool ReadStatus(TStatusReport& status) override;

private:
    // Guards the poll sequence and keeps a numbered report and its write
    // together; held across Connect's initialisation, and by every other
    // sender, so nothing falls between the initialisation's reports.
    TLock FSendLock;  // see the lock table in platform/Sync.h
    uint16_t FPollSequence = 0;  // guarded by FSendLock

    // The width and period ids last sent, in the board's ranges: the packet
    // period is computed from exactly these.
    std::atomic<int> FWidthId{4};
    std::atomic<int> FPeriodId{FirstPulsePeriodId};
    TReportsSinceConnect FReportsSinceConnect{IgnoredReports};
};
