#pragma once
// TDevWiXHC: the six-axis controller 10CE:EB7A ("WiXHC|PMK-V").
//
// Three ticks per packet of 12 ms, up to 32766 steps per tick. Every report to
// the controller is a 50-byte frame (report id 0, padded by the write path):
//
//   0: sequence byte | 1: command | 2-48: command data (unlisted bytes 0) |
//   49: checksum, the sum of bytes 0..48 modulo 256
//
// The sequence byte never takes the value A5h (the counter skips it to A6h)
// and wraps at FFh; it is taken and the frame written under the send lock,
// so frames leave in sequence order. Commands:
//
//   04h  initialisation, record 1                          no data
//   A0h  set position (also record 2, all zero)            6-29: six i32 X..C
//   CAh  initialisation, record 3                          6, 10, 14, 18, 22, 26: 03h
//   C8h  initialisation, record 4                          6: DFh, 18-19: 10h 32h, 26-27: 07h 80h
//   B1h  invert flags (last of Connect)                    6-7: u16, axis n: bit 2n step, 2n + 1 direction
//   AFh  outputs, sent when one changes                    6-7: u16 output word inverted (bit clear = on)
//   B0h  spindle, sent when it changes                     6: percent 0..100, 10-11: u16 value 0..65535
//   69h  motion: three 16-byte tick blocks at 1, 17, 33    block: 69h 00 00 00, six i16 X..C
//        (the command byte is the first block's first byte)
//
// The controller sends status reports of 36 to 39 bytes:
//   0-1 kept | 2 flags: bit 0 initialised, bit 1 power missing, bit 4
//   re-initialisation requested | 3-5 kept | 6-29 six i32 positions X..C,
//   big-endian | 30-31 kept | 32-33 u16 input pins 0..15, big-endian (pin n
//   = bit n) | 34-35 u16 big-endian, kept (in host order in the record)
// A longer report is not a status, nor is a shorter one. A record is stored
// when the positions, the inputs or the flags changed; a flags change counts
// as an input change.
//
// The controller is initialised again on every report whose bit 0 is clear
// (it lost its initialisation) and when bit 4 comes on (it asks for it), at
// most once per ReinitialiseGapMs, and never while motion it was sent may
// still be queued on it: the initialisation zeroes its counters, so it waits
// until the queue has run out (reckoned from the packets sent and their
// period). After a re-initialisation the last known position is sent back
// at once: the newest position an initialised controller reported while
// nothing was queued on it (or that it was set to), plus the steps sent since.
// Reports of a controller that is not initialised carry no valid counters:
// their records keep the previous record's position. While the connection is fresh and the
// controller reports every position zero, the saved position is sent to it on
// each report, until a report shows a position.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "devices/StatusHistory.h"
#include "platform/Sync.h"

// Connection state: Connect goes Connecting -> Connected, the first status
// report with a non-zero position makes it Ready.
enum TWiXHCState : int32_t
{
    wixConnecting = 0,
    wixConnected = 1,
    wixReady = 2,
};

class TDevWiXHC final : public TBaseDevice
{
public:
    static constexpr int FlagsByte = 2;

    // A flags change counts as an input change.
    static constexpr TDeviceCapabilities Family{
        .Name = "WiXHC|PMK-V",
        .UsbIds = {MakeUsbId(0x10CE, 0xEB7A)},
        .Packet = {.TicksPerPacket = 3, .MaxStepsPerTick = 32766, .PeriodMs = 12.0},
        .Axes = 6,
        .InvertAxes = 6,
        .Inversion = {.DirectionBit = 1, .StepBit = 0, .Stride = 2},
        .Inputs = {.First = 0, .Last = 15},
        .FirstOutputPin = 1,
        .LastOutputPin = 16,
        .SpindleFullScale = 65535,
        .Status = {.Length = 36,
                   .Longest = 39,
                   .PositionOffset = 6,
                   .InputOffset = 32,
                   .InputWidth = 2,
                   .BigEndian = true,
                   .InputBytes = {{{FlagsByte, 1}}}},
        .PulseSettingsStored = true,
        .PulseWidths = TPulseWidthList::Empty,
    };

    static constexpr int FrameLength = 50;
    static constexpr int ChecksumByte = 49;
    static constexpr uint8_t AvoidedSequence = 0xA5;
    static constexpr int SpindlePercentScale = 100;
    static constexpr int KeptWord = 34;
    static constexpr uint8_t FlagInitialised = 0x01;
    static constexpr uint8_t FlagPowerMissing = 0x02;
    static constexpr uint8_t FlagReinitialise = 0x10;
    static constexpr double ReinitialiseGapMs = 200.0;

    explicit TDevWiXHC(int historyCapacity = StatusHistoryCapacity);

    // connection and settings
    bool Disconnect() override;
    // motion
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    bool EndOfMotion() override;
    bool SetPosition(const TMotorPosition& position) override;
    // I/O and spindle
    bool SetOutput(int pin, bool on) override;
    bool SetSpindlePwm(int value) override;
    // status
    bool Poll() override;
    bool IsEmergencyStop() override;

    TWiXHCState ConnectionState() const { return TWiXHCState(FConnectionState.load()); }
    // Axis n: step flag at bit 2n, direction flag at bit 2n + 1.
    uint16_t InvertBits() const { return uint16_t(InversionWord()); }

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    bool ReadStatus(TStatusReport& status) override;
    TStatusChange StatusRules(const TStatusReport& status) override;

private:
    using TFrame = TReportBuilder<FrameLength>;
    // Numbers the frame, sums it and writes it; the send lock is held from the
    // number to the end of the write.
    bool SendFrame(TFrame& frame);
    // The five initialisation frames; called with FSendLock held.
    void SendInitialisation();
    // Initialises the controller again and sends it the last known position.
    void Reinitialise(const TMotorPosition* lastKnown);
    // True while motion sent to the controller may still be queued on it.
    bool MotionQueued() const;

    TReentrantLock FSendLock;  // re-entrant: see the lock table in platform/Sync.h
    TSequenceCounter<uint8_t> FSequence{1};  // taken under FSendLock
    std::atomic<int32_t> FConnectionState{wixConnecting};
    std::atomic<int64_t> FQueueEnd{0};  // clock time the last packet sent is done
    std::atomic<int64_t> FLastInitialisation{0};  // clock time of the last initialisation
    std::atomic<bool> FRequestPending{false};  // bit 4 came on; not yet answered
    // The last known position: the newest position an initialised controller
    // reported with nothing queued on it (or that it was set to), plus the
    // steps sent to it since.
    TLock FKnownLock;  // see the lock table in platform/Sync.h
    TMotorPosition FKnownBase{};
    std::array<int64_t, MotorAxisCount> FStepsSinceKnown{};
    bool FHasLastKnown = false;
};
