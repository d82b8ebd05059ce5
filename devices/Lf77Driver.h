#pragma once
// TDevLF77: the Leafboy77 boards 0483:5750 and any other product of vendor
// 0483 ("Leafboy77|EDG381").
//
// The board is driven with fixed reports only, every one 64 bytes after its
// report id, taken from the board's protocol tables (TLF77Protocol):
//
//   report 40h x 43, initialisation (Connect), in table order; each table row
//     holds 65 bytes of which the first 64 are sent
//   report 01h x 4, poll (Poll), once more than 5 status reports have been
//     processed since program start
//   report 01h x 1, motion (SendMotion), whatever the ticks
//
// It sends no outputs, no spindle value, no pulse settings and no
// inversions, and holds the position in software (TPositionOffsets): the
// board's counters are never set.
//
// A status report is a list of tagged items from byte 0, each
// [size][type][value...], walked while the offset lies inside the report; a
// size below 2 ends the walk:
//   C0..C5  i32 position of axis X..C     E0  u16 input pins 1..16 (bit n-1)
//   F0, F1  i16 values kept in the record other types are skipped
// An item whose value does not fit inside the item and the report is
// ignored. The record (37 bytes in Raw) keeps what the items set:
//   0-1 inputs | 2-3 F0 | 4-5 F1 | 6-12 zero | 13-36 six i32 positions X..C
//
// The protocol tables are the board's own and are not known to this program;
// until they are, the driver refuses a real connection (Connect logs why and
// fails) and sends nothing at all. Tests give the driver tables of their own.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "devices/Driver.h"
#include "devices/StatusHistory.h"
#include "platform/Sync.h"

// The board's fixed reports.
struct TLF77Protocol
{
    static constexpr int InitialisationReports = 43;
    static constexpr int InitialisationRowLength = 65;  // the first 64 bytes are sent
    static constexpr int PollReports = 4;
    static constexpr int ReportLength = 64;

    std::array<std::array<uint8_t, InitialisationRowLength>, InitialisationReports> Initialisation{};
    std::array<std::array<uint8_t, ReportLength>, PollReports> Poll{};
    std::array<uint8_t, ReportLength> Motion{};
};

// Byte layout of the kept record and of the status items.
struct TLF77Status
{
    static constexpr int Length = 64;  // a status report is one 64-byte input report
    static constexpr int RecordLength = 37;
    static constexpr int Inputs = 0;  // u16
    static constexpr int ValueF0 = 2;  // i16
    static constexpr int ValueF1 = 4;  // i16
    static constexpr int Positions = 13;  // six i32 X..C
    static constexpr uint8_t ItemPositionX = 0xC0;  // C0..C5: X..C
    static constexpr uint8_t ItemInputs = 0xE0;
    static constexpr uint8_t ItemF0 = 0xF0;
    static constexpr uint8_t ItemF1 = 0xF1;
};

enum TLF77State : int32_t
{
    lf77Idle = 0,  // before Connect, or the connection was refused
    lf77Connected = 1,  // Connect sent the initialisation
    lf77Ready = 2,  // the first status report of the connection restored the saved position
};

class TDevLF77 final : public TBaseDevice
{
public:
    // Its fixed reports carry no inversion, outputs or spindle value: output
    // pins 1..16 are accepted only. A status is one 64-byte report whose items
    // update the newest record.
    static constexpr TDeviceCapabilities Family{
        .Name = "Leafboy77|EDG381",
        .UsbIds = {MakeUsbId(0x0483, 0x5750), MakeUsbId(0x0483, 0x0000)},
        .Packet = {.TicksPerPacket = 20, .PeriodMs = 60.24},
        .Axes = 6,
        .Inversion = {.AcceptsAny = true},
        .Inputs = {.First = 1, .Last = 16},
        .FirstOutputPin = 1,
        .LastOutputPin = 16,
        .SoftwarePosition = true,
        .Status = {.Length = TLF77Status::Length, .Placed = false},
        .PulseSettingsStored = true,
        .PulseWidths = TPulseWidthList::StepPulse,
        .SinglePulsePeriodMs = 5,
    };

    static constexpr int PollSilentReports = 5;  // Poll sends once more reports than this were processed
    static constexpr uint8_t InitialisationReportId = 0x40;
    static constexpr uint8_t PollReportId = 0x01;
    static constexpr uint8_t MotionReportId = 0x01;

    // protocol: the board's tables (nullptr: unknown, the real boards' case);
    // it must outlive the driver. The history capacity is the program's for
    // the registry's object; tests may keep a smaller one.
    explicit TDevLF77(const TLF77Protocol* protocol = BoardProtocol(), int historyCapacity = StatusHistoryCapacity);

    // The tables of the real boards: nullptr while they are not known.
    static const TLF77Protocol* BoardProtocol();
    // Replaces the tables (tests of the registry's object); takes effect with
    // the next report sent.
    void UseProtocol(const TLF77Protocol* protocol) { FProtocol.store(protocol); }

    // motion
    bool SendMotion(const TPacketTicks& ticks, int count) override;
    bool EndOfMotion() override;
    // I/O and spindle
    bool GetOutput(int pin) override;
    bool SetOutput(int pin, bool on) override;
    // status
    bool Poll() override;

    TLF77State ConnectionState() const { return TLF77State(FConnectionState.load()); }
    int ProcessedReports() const { return FProcessedReports.load(); }

protected:
    bool ConnectBoard(const TConnectSettings& settings) override;
    bool ReadStatus(TStatusReport& status) override;
    TStatusChange StatusRules(const TStatusReport& status) override;

private:
    // Held from the first to the last report of a transfer (initialisation,
    // poll), so that no other report of this driver falls between them.
    TLock FSendLock;  // see the lock table in platform/Sync.h
    std::atomic<const TLF77Protocol*> FProtocol;
    std::atomic<int32_t> FConnectionState{lf77Idle};
    std::atomic<int32_t> FProcessedReports{0};  // never reset
};
