#pragma once
// TDevSTB5100: the five-axis USB motion board of vendor 3698 (product 0107 and
// any other; "USB MOTION CARD|STB5100").
//
// Six ticks per packet, at most 200 steps per tick, a packet period of 24 to
// 27 ms chosen by the device mode (10 to 15). Every report in both
// directions is 64 bytes with report id 0; byte 63 names its kind:
//
//   62h opening report (to the board)       62h / 90h its answer: plain / masked
//   63h control report sent as configuration 03h control report as status request
//   9Ch axis set-up (masked variant)        0Fh fixed set-up     0Eh scale report
//   04h motion                              02h set position     03h status (from the board)
//
// Layouts (bytes not named are 0):
//   opening:   22:16 41:B6 51:BD 54:1F 55-58: bytes 55-58 of the axis set-up
//              59:08 60:C0 61:1F 62:BA 63:62
//   axis set-up (plain variant): 18:02 25:40 54:1F 55: direction-invert bits
//              56: step-invert bits (bit n = axis n) 57:7F 58:1E 61:1F 62:BA 63:62
//   axis set-up (masked variant): the opening report as sent, kind 9Ch
//   fixed set-up: 1:02 2:04 3:06 4:08 5:01 6:03 7:05 8:07 9:09 11:0E 17:0A
//              18:0B 19:0C 20:0D 40:80 63:0F
//   scale:     0-9 five u16 pulses per unit X..B | 10-29 five u32 8000 |
//              30-49 five u32 64000 | 52:54 53:FA 54:19 56:43 57:54 58:88
//              59:71 60:41 63:0E
//   control:   0-3 u32 flags (bits 0-5 mode flags, bit n+6 = output pin n,
//              pins 1..16) | 4 spindle 0..103 | 5:01 6:40 7:01 15:6F 16:12
//              17:83 18:3A | 63: 63h or 03h
//   motion:    six 10-byte ticks: direction bits (X bit 0 .. B bit 4), the
//              low byte of |steps| X..B, u32 1 | 62:06 63:04
//   set position: 4-27 six i32 X..C | 63:02
//   status:    0 input pins 1..8 (pin 5 is bit 5, pin 6 bit 4) | 4-23 five i32
//              X..B | 40-41 input pins 9..24 | 63:03
//
// An axis' direction bit is 1 for a positive count, 0 for a negative one, and
// for a count of 0 the bit of the tick before, carried across packets.
//
// Connect sends the opening report and waits up to 5 s (50 x 100 ms) for the
// reader thread to see the answer, whose kind decides the variant for the
// rest of the connection: plain, or masked with the board's 65-byte table (to
// the board byte i ^ table[i]; from the board byte i ^ table[64 - i]). After a
// motion stream ends (EndOfMotion), the first poll more than 300 ms after the
// last motion packet sends the configuration again.
//
// The masking table is the board's own and is not known to this program:
// until it is, a board that answers for the masked variant is refused (Connect
// logs why and fails) and nothing more is sent to it. The plain variant needs
// no table. Tests give the driver a table of their own. Time comes from an
// injected clock (the program's clock by default), so the handshake and the
// resend are tested exactly without waiting.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "devices/StatusHistory.h"
#include "platform/Clock.h"
#include "platform/Sync.h"

struct TSTB5100Protocol
{
    static constexpr int MaskLength = 65;
    std::array<uint8_t, MaskLength> MaskingTable{};
};

// Report layout: length, kind byte and the kinds.
struct TSTB5100Report
{
    static constexpr int Length = 64;
    static constexpr int Kind = 63;
    static constexpr uint8_t KindOpening = 0x62;
    static constexpr uint8_t KindAnswerPlain = 0x62;
    static constexpr uint8_t KindAnswerMasked = 0x90;
    static constexpr uint8_t KindConfiguration = 0x63;
    static constexpr uint8_t KindMaskedSetup = 0x9C;
    static constexpr uint8_t KindFixedSetup = 0x0F;
    static constexpr uint8_t KindScale = 0x0E;
    static constexpr uint8_t KindStatus = 0x03;  // status request to the board, status from it
    static constexpr uint8_t KindMotion = 0x04;
    static constexpr uint8_t KindSetPosition = 0x02;

    static constexpr int StatusInputsLow = 0;  // pins 1..8
    static constexpr int StatusPositions = 4;  // five i32 X..B
    static constexpr int StatusInputsHigh = 40;  // u16 pins 9..24
};

enum TSTB5100State : int32_t
{
    stb5Connecting = 0,  // during Connect, or it failed
    stb5Connected = 1,
    stb5Ready = 2,
};

// How reports are exchanged in this connection.
enum class TSTB5100Coding
{
    Plain,
    Masked,
    Refused,  // the board asked for masking without a known table: nothing is sent
};

class TDevSTB5100 final : public TBaseDevice
{
public:
    // The packet period follows the device mode taken at Connect
    // (PacketFigures; the row's without a chosen mode). Inversion covers axes
    // 0..7 of the set-up's invert bytes. A status is a report of the board's
    // length, its fields placed in the unmasked bytes (the driver unmasks them
    // first, and gathers the input pins from bytes 0 and 40-41).
    // Device modes: ids from 10 choose the board's variant (its packet
    // period and control flags); 0 asks the operator to choose.
    static constexpr std::array<TDeviceModeEntry, 7> DeviceModes = {{
        {0, "Please choose"},
        {10, "Original"},
        {11, "Other"},
        {12, "MX3, MC3D3-v1.3"},
        {13, "PROVer, MC3D3-v3.3"},
        {14, "Other V2"},
        {15, "Other V3"},
    }};
    static constexpr TDeviceCapabilities Family{
        .Name = "USB MOTION CARD|STB5100",
        .UsbIds = {MakeUsbId(0x3698, 0x0107), MakeUsbId(0x3698, 0x0000)},
        .Packet = {.TicksPerPacket = 6, .MaxStepsPerTick = 200, .PeriodMs = 24.0},
        .Axes = 5,
        .InvertAxes = 8,
        .Inversion = {.DirectionBit = 0, .StepBit = 8},
        .Inputs = {.First = 1, .Last = 24},
        .FirstOutputPin = 1,
        .LastOutputPin = 16,
        .SpindleFullScale = 103,
        .Status = {.Length = TSTB5100Report::Length,
                   .PositionOffset = TSTB5100Report::StatusPositions,
                   .Axes = 5,
                   .Placed = false},
        .PulseSettingsStored = true,
        .PulseWidths = TPulseWidthList::StepPulse,
        .SinglePulsePeriodMs = 5,
        .Modes = DeviceModes,
        .DefaultMode = 0,
    };

    static constexpr int AnswerWaits = 50;
    static constexpr double AnswerWaitMs = 100.0;
    static constexpr int64_t ResendIdleUs = 300001;

    // protocol: the board's masking table (nullptr: unknown, the real boards'
    // case); clock: where time and sleeping come from (nullptr: the
    // program's clock). Both must outlive the driver.
    explicit TDevSTB5100(const TSTB5100Protocol* protocol = BoardProtocol(), TClock* clock = nullptr,
                         int historyCapacity = StatusHistoryCapacity);

    static const TSTB5100Protocol* BoardProtocol();
    void UseProtocol(const TSTB5100Protocol* protocol) { FProtocol.store(protocol); }

    // motion
    TPacketFigures PacketFigures() override;
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    bool EndOfMotion() override;
    bool SetPosition(const TMotorPosition& position) override;
    // status
    bool Poll() override;

    TSTB5100State ConnectionState() const { return TSTB5100State(FConnectionState.load()); }
    TSTB5100Coding Coding() const;
    bool Answered() const;

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    bool ReadStatus(TStatusReport& status) override;
    TStatusChange StatusRules(const TStatusReport& status) override;

private:
    using TReport = std::array<uint8_t, TSTB5100Report::Length>;

    TClock& Clock() const { return FClock ? *FClock : GetClock(); }
    // Sends one report, masked when this connection is; false (nothing sent)
    // when the connection was refused.
    bool Send(const TReport& report);
    TReport OpeningReport() const;
    // The axis set-up as this connection sends it: fixed bytes and inversions.
    TReport PlainSetup() const;
    TReport AxisSetupReport() const;
    TReport ControlReport(uint8_t kind) const;
    TReport ScaleReport() const;
    void SendConfiguration();

    TClock* const FClock;
    std::atomic<const TSTB5100Protocol*> FProtocol;

    mutable TLock FCodingLock;  // guards the three fields below; see the lock table in platform/Sync.h
    bool FAnswered = false;
    bool FMasked = false;
    bool FRefused = false;

    std::atomic<int32_t> FConnectionState{stb5Connecting};
    std::atomic<double> FPacketPeriodMs{Family.Packet.PeriodMs};

    TLock FResendLock;  // guards the two fields below; see the lock table in platform/Sync.h
    int64_t FLastMotionTime = 0;  // clock ticks; 0 until the first packet
    bool FResendArmed = false;

    // The board's settings of this connection; each a single value.
    std::atomic<uint32_t> FModeFlags{0};  // the control report's bits 0 to 5
    std::atomic<bool> FStepInvertHeld{false};  // no device mode chosen: step inversion not sent
    std::array<std::atomic<uint16_t>, Family.Axes> FScale{};
    std::atomic<uint8_t> FDirectionBits{0};  // of the last tick sent
};
