#pragma once
// TDevRNRMV4: the five-axis motion board A720:F805 ("RNR MOTION CARD|RNRMV4").
//
// Five ticks per 25 ms packet, axes X, Y, Z, A and B (C is never sent and
// reads 0). Every report is report 02h with 64 bytes after the id. The driver
// builds a 65-byte frame (byte 0 = 02h) and codes it in place with a running
// XOR, coded[i] = byte[i] ^ coded[i-1] for i = 1, 2, ..., then sends frame
// bytes 1..63 (the write path pads byte 64 with zero). Received reports are
// decoded from the top down, byte[i] = coded[i] ^ coded[i-1], byte 0 (the
// report id, as the read delivers it) unchanged. Frame layout before coding:
//
//   0: 02h | 1: kind (01h configuration, 02h command) | 2: sequence | 3: command
//
//   configuration block (kind 01h, command 00h; Connect, first):
//     4-7 the board's four-byte protocol value | 24-25 u16 0113h | 30-31 u16 02A9h |
//     36-39 0A 00 01 0B | 48-51 u32 12653000 | 56-59 u32 80006010h | the rest 0
//   command 03h, poll and motion:
//     4 output byte | 5-6 spindle word 0..1023 | 7-8 u16 2500h for motion, 0 for
//     a poll | 13-62 motion: 5 ticks x 5 i16 steps X..B (C dropped), 0 for a poll
//   command 04h (Connect, after SetPosition) and 0Ch (Connect): all 0
//   command 0Bh, axis set-up and position (SetPosition):
//     4 output byte | 5-6 spindle word | 7-8 u16 1F40h | 9-28 5 x i32 position
//     X..B | 29-38 5 x u16, 8000h where the axis' direction is inverted |
//     41 step-invert bits (X bit 4 ... B bit 0) | 47 FFh | the rest 0
//
// Status report (input, 64 bytes with the id in byte 0; also the record):
//   1: 03h | 6-7: 01 11 marks a report to ignore | 9-10: u16 input pins 1..16 |
//   11-12: i16 handwheel count | 17-36: 5 x i32 position X..B | the rest kept
//
// The handwheel is wired to inputs 9..16 (the input word's high byte): bits
// 0..3 pick X, Y, Z, A (the lowest wins), bit 4 doubles and bit 5 quadruples
// the steps, bit 7 is the emergency-stop contact in device modes 2
// (normally open) and 3 (normally closed). A change of the count jogs the
// selected axis by count x multiplier.
//
// The four-byte value of the configuration block is the board's own and is
// not known to this program; until it is, the driver refuses a real
// connection (Connect logs why and fails) and sends nothing at all. Tests
// give the driver a value of their own.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "devices/StatusHistory.h"
#include "platform/Sync.h"

// The board's protocol value the configuration block carries in bytes 4 to 7.
struct TRNRMV4Protocol
{
    std::array<uint8_t, 4> ConfigurationValue{};
};

struct TRNRMV4Status
{
    static constexpr int Length = 64;
    static constexpr int Kind = 1;  // 03h: a status report
    static constexpr uint8_t StatusKind = 0x03;
    static constexpr int IgnoreMark = 6;  // bytes 6-7 = 01h 11h: ignored
    static constexpr int Inputs = 9;  // u16
    static constexpr int HandwheelCount = 11;  // i16
    static constexpr int Positions = 17;  // 5 x i32 X..B
};

enum TRNRMV4State : int32_t
{
    rnrConnecting = 0,  // before and during Connect, or the connection was refused
    rnrConnected = 1,  // Connect sent its frames
    rnrReady = 2,  // the first status report has been digested
};

class TDevRNRMV4 final : public TBaseDevice
{
public:
    // Axes X..B; direction and step inversion are kept for X..C and sent for
    // X..B. A status is one whole report, its fields placed in the decoded
    // bytes (the driver decodes them first); the handwheel count counts as an
    // input change.
    // Device modes (the connection's); any other value acts as mode 0.
    static constexpr int16_t ModeWithoutEStop = 0;
    static constexpr int16_t ModeEStopNormallyOpen = 2;
    static constexpr int16_t ModeEStopNormallyClosed = 3;
    static constexpr std::array<TDeviceModeEntry, 3> DeviceModes = {{
        {ModeWithoutEStop, "Std MPG, without EStop"},
        {ModeEStopNormallyOpen, "Std MPG, EStop Normally open"},
        {ModeEStopNormallyClosed, "Std MPG, EStop Normally closed"},
    }};

    static constexpr TDeviceCapabilities Family{
        .Name = "RNR MOTION CARD|RNRMV4",
        .UsbIds = {MakeUsbId(0xA720, 0xF805)},
        .Packet = {.TicksPerPacket = 5, .PeriodMs = 25.0},
        .Axes = 5,
        .InvertAxes = 6,
        .Inversion = {.DirectionBit = 0, .StepBit = 8},
        .Inputs = {.First = 1, .Last = 16},
        .FirstOutputPin = 1,
        .LastOutputPin = 8,
        .SpindleFullScale = 1023,
        .Status = {.Length = TRNRMV4Status::Length,
                   .Longest = TRNRMV4Status::Length,
                   .PositionOffset = TRNRMV4Status::Positions,
                   .Axes = 5,
                   .InputOffset = TRNRMV4Status::Inputs,
                   .InputWidth = 2,
                   .Placed = false,
                   .InputBytes = {{{TRNRMV4Status::HandwheelCount, 2}}}},
        .PulseSettingsStored = true,
        .PulseWidths = TPulseWidthList::Empty,
        .Modes = DeviceModes,
        .DefaultMode = ModeWithoutEStop,
    };

    static constexpr uint8_t ReportId = 0x02;
    static constexpr int FrameLength = 65;  // report id and 64 bytes
    static constexpr int SentLength = 63;  // frame bytes 1..63; the write path adds byte 64
    static constexpr int EmergencyStopInput = 16;

    // protocol: the board's value (nullptr: unknown, the real boards' case); it
    // must outlive the driver.
    explicit TDevRNRMV4(const TRNRMV4Protocol* protocol = BoardProtocol(), int historyCapacity = StatusHistoryCapacity);

    static const TRNRMV4Protocol* BoardProtocol();
    void UseProtocol(const TRNRMV4Protocol* protocol) { FProtocol.store(protocol); }

    // motion
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    bool EndOfMotion() override;
    bool SetPosition(const TMotorPosition& position) override;
    // status
    bool Poll() override;
    bool IsEmergencyStop() override;

    TRNRMV4State ConnectionState() const { return TRNRMV4State(FConnectionState.load()); }
    uint8_t NextSequence() const { return FSequence.load(); }

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    bool ReadStatus(TStatusReport& status) override;
    TStatusChange StatusRules(const TStatusReport& status) override;

private:
    using TFrame = std::array<uint8_t, FrameLength>;

    // Numbers, codes and sends one frame under the send lock.
    bool SendFrame(TFrame& frame);
    // A command frame carrying the output byte and the spindle word.
    TFrame OutputsFrame(uint8_t command) const;
    void HandwheelStep(uint8_t high, int16_t count);

    TReentrantLock FSendLock;  // FSequence and whole transfers; re-entrant: see the lock table in platform/Sync.h
    std::atomic<uint8_t> FSequence{0};
    std::atomic<const TRNRMV4Protocol*> FProtocol;
    std::atomic<int32_t> FConnectionState{rnrConnecting};
    // The device mode the last Connect was given: which emergency-stop
    // contact the handwheel has.
    std::atomic<int> FDeviceMode{TConnectSettings{}.DeviceMode};

    // The handwheel's previous selector byte and count. Connect asks for a
    // fresh start; the reader thread alone reads and writes the rest.
    std::atomic<bool> FHandwheelRestart{true};
    bool FHandwheelKnown = false;
    uint8_t FHandwheelHigh = 0;
    int16_t FHandwheelCount = 0;
};
