#pragma once
// TDevDDxMxV5: the six-axis boards C251:2201 ("DDREAMCNC|DDxMxV5").
//
// The board has two device modes, picked in the settings: "DDSMxV5" (mode 0,
// and any mode but 1: ten ticks per packet) and "DDUMxV5" (mode 1, six
// ticks). One tick lasts (period id × 2.52 + 8) µs, so a packet lasts
// ticks × (period id × 2.52 + 8) / 1000 ms. The board's counters are never
// set: the position is held as software offsets beside the history.
//
// Every report (report id 0, padded with zeros by the write path) starts with
// a u16 report sequence, one number per report of any kind, taken and written
// under the send lock so that the board sees them in order:
//
//   initialisation   seq | 10 bytes: 08 01 | 0B 02 | 01 | 0C, then pulse
//                    width and period, then 04 | (zeros) | 04 | 02    12 bytes
//   pulse width      seq | 07 | w six times                            9 bytes
//   pulse period     seq | 06 | i32 p                                  7 bytes
//   poll             seq | 03 | u32 outputs (bit n = pin n) | PWM byte |
//                    00 | u16 inversion mask                          11 bytes
//   motion           seq | 02 | tick groups                    57 or 63 bytes
//
// Motion carries, per axis and tick, d = low byte of this tick's count minus
// low byte of the previous tick's count (modulo 256), the previous tick
// being carried over from packet to packet. The board adds d to its own low
// byte and reads the result as a signed 8-bit count, so one tick carries at
// most 127 steps either way.
//   mode 1: six 9-byte groups of three pairs (X,Y) (Z,A) (B,C), each
//     [d first][flags][d second]; an axis whose count is 0 sends FF instead
//     of d; flags: high nibble for the first axis, low for the second, each
//     7 when the count is 0, else F when d has bit 7 set, else 0.
//   other modes: ten 6-byte groups d X..C, no marks.
// Every group of the packet is coded, a packet of fewer ticks ending in ticks
// of no steps: a group of zero bytes would mean "the previous counts again".
//
// The board streams 38-byte status reports, which are also the history record:
//   0-1 not interpreted | 2-3 status word (a change counts as an input change)
//   | 4-27 six i32 positions X..C | 28-31 u32 inputs (bit n = input pin n,
//   pins 0..31) | 32-36 further status (a change counts as an input change) |
//   37 not interpreted
//
// After Connect the first three status reports are not used; right after the
// first record stored after them, the saved position becomes the current one
// (through the offsets, whatever the board reports).

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "devices/StatusHistory.h"
#include "platform/Sync.h"

class TDevDDxMxV5 final : public TBaseDevice
{
public:
    static constexpr int16_t SixTickMode = 1;  // "DDUMxV5"; every other mode is "DDSMxV5"
    static constexpr std::array<TDeviceModeEntry, 2> DeviceModes = {{{0, "DDSMxV5"}, {SixTickMode, "DDUMxV5"}}};
    static constexpr int SixTickTicks = 6;  // the two motion layouts
    static constexpr int TenTickTicks = 10;
    static constexpr TRawBytes StatusWord{2, 2};
    static constexpr TRawBytes FurtherStatus{32, 5};

    // Ten ticks per packet until a Connect in the six-tick mode; the packet
    // period follows the period id (PacketFigures).
    static constexpr int StepFlagBit = 6;  // direction flag of axis n at bit n, step flag at bit 6 + n
    static constexpr TDeviceCapabilities Family{
        .Name = "DDREAMCNC|DDxMxV5",
        .UsbIds = {MakeUsbId(0xC251, 0x2201)},
        .Packet = {.TicksPerPacket = TenTickTicks, .MaxStepsPerTick = 127},
        .Axes = 6,
        .InvertAxes = 7,
        .Inversion = {.DirectionBit = 0, .StepBit = StepFlagBit},
        .Inputs = {.First = 0, .Last = 31},
        .FirstOutputPin = 0,
        .LastOutputPin = 31,
        .SpindleFullScale = 255,
        .SoftwarePosition = true,
        .Status = {.Length = 38, .PositionOffset = 4, .InputOffset = 28, .InputBytes = {FurtherStatus, StatusWord}},
        .Modes = DeviceModes,
        .DefaultMode = 0,
    };

    static constexpr int PulseWidthId = 1;
    static constexpr int FirstPulsePeriodId = 510;
    static constexpr int LastPulsePeriodId = 1019;
    static constexpr int IgnoredReports = 3;
    static constexpr int InitLength = 12;
    static constexpr int PollLength = 11;
    static constexpr int SixTickMotionLength = 57;
    static constexpr int TenTickMotionLength = 63;

    explicit TDevDDxMxV5(int historyCapacity = StatusHistoryCapacity);

    // connection and settings
    bool EnumPulseWidths(const TDeviceOptionCallback& callback) override;
    int EnumPulsePeriods(int16_t pulseWidthId, const TDeviceOptionCallback& callback) override;
    bool SetPulseWidth(uint8_t widthId) override;
    bool SetPulsePeriod(int32_t periodId) override;
    // motion
    TPacketFigures PacketFigures() override;
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    // status
    bool Poll() override;

    // Packet duration in ms for a tick count and a period id taken into the
    // list's range (so the result is always one of the board's own).
    static double PacketPeriodMs(int ticksPerPacket, int periodId);
    uint16_t InversionMask() const { return uint16_t(InversionWord()); }

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    bool ReadStatus(TStatusReport& status) override;
    TStatusChange StatusRules(const TStatusReport& status) override;

private:
    // Sends one report: the next sequence, then body. The caller holds the
    // send lock, which stays held through the write.
    bool SendNumbered(std::span<const uint8_t> body, int length);

    // Guards the sequence and the previous tick; held through every write so
    // that reports leave in number order, and across Connect's initialisation.
    TReentrantLock FSendLock;  // re-entrant: see the lock table in platform/Sync.h
    uint16_t FSequence = 0;  // guarded by FSendLock
    std::array<int16_t, MotorAxisCount> FPreviousTick{};  // guarded by FSendLock

    // The period id last sent (in the board's range) and the device mode taken
    // at Connect, in one word (bit 16: six ticks), so that the packet period
    // and the tick count always come from the same settings.
    std::atomic<int32_t> FTiming{FirstPulsePeriodId};
    static constexpr int32_t SixTicksBit = 1 << 16;
    TReportsSinceConnect FReportsSinceConnect{IgnoredReports};
    std::atomic<bool> FRestorePending{false};  // set by Connect, cleared by the first stored record
};
