#pragma once
// TDevSTB4100: the four-axis USB motion board A720:F803 ("USB MOTION CARD|STB4100").
//
// The board takes one tick of steps per packet, so one packet lasts the pulse
// period chosen in the settings (5 to 30 ms). It carries X, Y, Z and A; B and
// C are never sent and always read 0. Reports are plain (no coding),
// little-endian, and padded with zeros by the write path:
//
//   report 3, 26 bytes, configuration template (sent by Connect):
//     0: 0Fh | 1-12: 0 | 13: 20h | 14: invert bits (bit axis = step invert,
//     bit 4 + axis = direction invert, axes X..A) | 15: pulse width id |
//     16: pulse period id, low byte | 17-25: 0
//   report 2, 26 bytes, start command 1: 02 00 05 00, then zeros
//   report 2, 26 bytes, start command 2: 0A 00 24 01, then zeros
//   report 3, 26 bytes, set position: u16 9 | u16 seq | 4 x i32 X..A | 0Fh | 5 zeros
//   report 3, 26 bytes, motion: u16 5 | u16 seq | u32 0 | 4 x i32 steps X..A of
//     the one tick | u16 = low byte of the output word
//   report 2, 8 bytes, outputs (poll, first): u16 3 | u16 seq | u32 output word
//   report 2, 8 bytes, spindle (poll, second): u16 0Eh | u16 seq | u16 spindle
//     word 0..1023 | u16 411Ah
//
// The board streams 49-byte status reports, which are also the history record:
//   0-1 kept | 2: 1 = not ready | 3-4: FFFFh = not ready | 5-36: four 8-byte
//   axis blocks, the i32 position in steps in the second half of each (bytes
//   9, 17, 25, 33) | 37-41 kept | 42-43: input pins 1..16 (bit n-1 = pin n),
//   44-45 kept | 46-47: i16 handwheel counter | 48 kept
//
// The handwheel is the counter plus selector inputs: inputs 5..8 pick the
// axis X..A (the lowest wins), input 9 doubles and input 10 quadruples the
// steps; every change of the counter becomes jog steps (DeviceStepJog).

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "devices/StatusHistory.h"

// Byte layout of the board's status report (and of the kept record).
struct TSTB4100Status
{
    static constexpr int Length = 49;
    static constexpr int NotReadyFlag = 2;  // byte: 1 = cannot complete the connection
    static constexpr int NotReadyWord = 3;  // u16: FFFFh = cannot complete the connection
    static constexpr int FirstAxisBlock = 5;  // four 8-byte blocks X..A
    static constexpr int AxisBlockSize = 8;
    static constexpr int PositionInBlock = 4;  // the i32 position is the block's second half
    static constexpr int Inputs = 42;  // u16 input pins 1..16
    static constexpr int HandwheelCounter = 46;  // i16

    static constexpr int PositionOffset(int axis) { return FirstAxisBlock + axis * AxisBlockSize + PositionInBlock; }
};

// Connection state of the driver: Connect moves it from Connecting to
// Connected, the first usable status report to Ready.
enum TSTB4100State : int32_t
{
    stbConnecting = 0,
    stbConnected = 1,
    stbReady = 2,
};

class TDevSTB4100 final : public TBaseDevice
{
public:
    // One tick per packet; the packet lasts the pulse period (PacketFigures).
    // The status positions stand in the axis blocks; the handwheel counter
    // counts as an input change.
    static constexpr TDeviceCapabilities Family{
        .Name = "USB MOTION CARD|STB4100",
        .UsbIds = {MakeUsbId(0xA720, 0xF803)},
        .Packet = {.TicksPerPacket = 1, .MaxStepsPerTick = 480},
        .Axes = 4,
        .InvertAxes = 4,
        .Inversion = {.DirectionBit = 4, .StepBit = 0},  // one byte: bit axis step, bit 4 + axis direction
        .Inputs = {.First = 1, .Last = 16},
        .FirstOutputPin = 1,
        .LastOutputPin = 4,
        .SpindleFullScale = 1023,
        .Status = {.Length = TSTB4100Status::Length,
                   .PositionOffset = TSTB4100Status::FirstAxisBlock + TSTB4100Status::PositionInBlock,
                   .PositionStride = TSTB4100Status::AxisBlockSize,
                   .Axes = 4,
                   .InputOffset = TSTB4100Status::Inputs,
                   .InputWidth = 2,
                   .InputBytes = {{{TSTB4100Status::HandwheelCounter, 2}}}},
        .PulseWidths = TPulseWidthList::StepPulse,
    };

    static constexpr int CommandLength = 26;  // template, start, set-position and motion reports
    static constexpr int PollLength = 8;  // outputs and spindle reports
    static constexpr uint8_t ConfigReportId = 3;  // template, set position, motion
    static constexpr uint8_t StartReportId = 2;  // start commands, outputs, spindle

    explicit TDevSTB4100(int historyCapacity = StatusHistoryCapacity);

    // connection and settings
    int EnumPulsePeriods(int16_t pulseWidthId, const TDeviceOptionCallback& callback) override;
    bool SetPulseWidth(uint8_t widthId) override;
    bool SetPulsePeriod(int32_t periodId) override;
    // motion
    TPacketFigures PacketFigures() override;
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    bool SetPosition(const TMotorPosition& position) override;
    // status
    bool Poll() override;

    TSTB4100State ConnectionState() const { return TSTB4100State(FConnectionState.load()); }
    // The 26-byte configuration template as Connect would send it now.
    std::array<uint8_t, CommandLength> ConfigurationTemplate() const;

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    TStatusChange StatusRules(const TStatusReport& status) override;

private:
    void HandwheelStep(const TDeviceStatus* previous, const TDeviceStatus& current);

    // Taken and incremented in one atomic step: two threads never send one number.
    TSequenceCounter<uint16_t> FSequence;
    std::atomic<int32_t> FConnectionState{stbConnecting};
    // Set by Connect: the next status report is the handwheel's new baseline.
    std::atomic<bool> FHandwheelBaselineCleared{false};

    // The template's variable bytes; each is a single value written without a lock.
    std::atomic<uint8_t> FPulseWidthId;
    std::atomic<uint8_t> FPulsePeriodId;
};
