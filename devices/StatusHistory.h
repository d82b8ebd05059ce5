#pragma once
// The status history every driver keeps of its board's reports.
//
// Each status report is decoded into a TDeviceStatus candidate (by the
// family's TStatusLayout and its own reading, TBaseDevice::ProcessReport) and
// appended only when the positions or the inputs changed, so the ring of
// 200,000 records reaches back over every change of a long run. The newest
// record answers GetPosition and GetInput; the backwards walk of
// FindInputState finds the position at which an input changed, even when the
// reader saw the change only after further reports had come in.
//
// Ring invariant: Newest is the slot of the newest record (-1 while empty),
// Count the number of valid records (at most the capacity); the records are
// Newest, Newest-1, ..., 0, Count-1, ..., Newest+1 from newest to oldest.
// Every access to Newest, Count and the records is under the history's lock;
// nothing is called while it is held (see the lock table in platform/Sync.h).

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <vector>

#include "platform/Sync.h"

// Six motor-step counts in motor-channel order X, Y, Z, A, B, C.
using TMotorPosition = std::array<int32_t, 6>;
constexpr int MotorAxisCount = 6;

// Status records allocated per driver, on the first append.
constexpr int StatusHistoryCapacity = 200000;

// One decoded status report. Every family reports positions and input pins;
// the further bytes it keeps (status words, handwheel counters, flags) stay in
// Raw in the driver's own layout, usually the report bytes as read.
struct TDeviceStatus
{
    TMotorPosition Position{};  // steps; axes the board does not report stay 0
    uint32_t Inputs = 0;  // input pins, bit = pin - the driver's first pin
    std::array<uint8_t, 64> Raw{};  // the driver's further bytes
};

// A half-open byte range [First, First + Size) of TDeviceStatus::Raw.
struct TRawBytes
{
    int First = 0;
    int Size = 0;
};

// Where a family's status report keeps what every record holds: Axes signed
// 32-bit positions from PositionOffset, PositionStride bytes apart, X first;
// the input pins as an InputWidth-byte (2 or 4) word at InputOffset; every
// multi-byte field little-endian unless BigEndian. A report of fewer than
// Length or more than Longest bytes is no status: read as one, its missing
// bytes would give positions of zero. A family with Length 0 (the base
// object) takes no status at all.
//
// Placed: the fields stand at those places of the report as read, and the
// record keeps its first Length bytes in Raw. Not placed: the family reads
// the report itself (tagged items, coded bytes), starting from the newest
// record, so that items the report leaves out keep their values.
//
// InputBytes: bytes of Raw whose change counts as an input change besides
// the input pins (status words, handwheel counters); unused entries are empty.
struct TStatusLayout
{
    int Length = 0;
    int Longest = std::numeric_limits<int>::max();
    int PositionOffset = 0;
    int PositionStride = 4;
    int Axes = MotorAxisCount;
    int InputOffset = 0;
    int InputWidth = 4;
    bool BigEndian = false;
    bool Placed = true;
    std::array<TRawBytes, 2> InputBytes{};

    bool Accepts(int length) const { return Length > 0 && length >= Length && length <= Longest; }
};

// What an append found different from the newest record.
struct TStatusChange
{
    bool Positions = false;
    bool Inputs = false;

    bool operator==(const TStatusChange&) const = default;
};

// The input pins a driver serves: pin First is bit 0 of Inputs, pin Last is
// bit Last - First (at most 31). Pins outside read false and never match.
struct TInputPins
{
    int First = 0;
    int Last = 31;

    bool Contains(int pin) const { return pin >= First && pin <= Last && pin - First < 32; }
    int Bit(int pin) const { return pin - First; }
};

class TStatusHistory
{
public:
    // The capacity is StatusHistoryCapacity for every driver; tests of the
    // ring's arithmetic may use a smaller one.
    explicit TStatusHistory(int capacity = StatusHistoryCapacity);
    TStatusHistory(const TStatusHistory&) = delete;
    TStatusHistory& operator=(const TStatusHistory&) = delete;

    int Capacity() const { return FCapacity; }
    int Count() const;
    int Newest() const;
    bool IsEmpty() const { return Count() == 0; }

    // Copies the newest record; false (record untouched) while empty.
    bool GetNewest(TDeviceStatus& record) const;

    // The common comparison: positions changed when any axis differs; inputs
    // changed when Inputs differs or any of the given Raw bytes differs. Both
    // are true while the history is empty.
    TStatusChange Compare(const TDeviceStatus& candidate, std::initializer_list<TRawBytes> inputBytes = {}) const;
    TStatusChange Compare(const TDeviceStatus& candidate, std::span<const TRawBytes> inputBytes) const;

    // Appends a record unconditionally (allocating the ring on first use).
    // False when the ring could not be allocated; the record is then dropped.
    bool Append(const TDeviceStatus& record);

    // Compare, then Append when anything changed; the flags to report. When the
    // record is dropped for want of memory nothing counts as changed.
    TStatusChange AppendIfChanged(const TDeviceStatus& candidate, std::initializer_list<TRawBytes> inputBytes = {});
    TStatusChange AppendIfChanged(const TDeviceStatus& candidate, std::span<const TRawBytes> inputBytes);

    // Marks the history empty; the records stay allocated.
    void Clear();

    // The newest record's positions; six zeros and false while empty.
    bool GetPosition(TMotorPosition& position) const;
    // The pin's bit in the newest record; false while empty or out of range.
    bool GetInput(TInputPins pins, int pin) const;
    // From the newest record back over Count records, the first whose pin bit
    // equals state gives its positions; false (position untouched) when none.
    bool FindInputState(TInputPins pins, int pin, bool state, TMotorPosition& position) const;

private:
    const int FCapacity;
    mutable TLock FLock;  // guards FRecords, FNewest, FCount; see the lock table in platform/Sync.h
    std::vector<TDeviceStatus> FRecords;
    int FNewest = -1;
    int FCount = 0;
};

// The software position of the four families that never set the board's
// counters: six offsets beside the history, zero at creation and never reset;
// the position reported is the record's position minus the offset. Offsets
// are written by SetPosition (GUI or reader thread) and read by any thread;
// each is a single atomic value, as the board's single words are. Arithmetic
// wraps at 32 bits like the board's counters.
class TPositionOffsets
{
public:
    bool GetPosition(const TStatusHistory& history, TMotorPosition& position) const;
    bool FindInputState(const TStatusHistory& history, TInputPins pins, int pin, bool state,
                        TMotorPosition& position) const;
    // Adds, per axis, current minus requested to the offset, so GetPosition
    // then returns requested (while the history is empty the current position
    // counts as zeros).
    void SetPosition(const TStatusHistory& history, const TMotorPosition& requested);

    TMotorPosition Offsets() const;

private:
    void Subtract(TMotorPosition& position) const;

    std::array<std::atomic<int32_t>, MotorAxisCount> FOffsets{};
};
