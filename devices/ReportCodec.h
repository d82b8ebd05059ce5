#pragma once
// What the nine drivers share for building and reading reports.
//
// A report to a board carries at most 64 bytes after its report id; a report
// from a board is whatever the read delivered, and no length or offset taken
// from it is trusted: TReportReader reads zeros past the end (as the reader's
// zero-filled buffer would hold) and says whether a field lies inside.
// TReportBuilder writes into a fixed zeroed buffer and drops (and remembers)
// any write that would run past it, so a driver bug can never write outside.
// Multi-byte fields are little-endian unless the name says BE.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "devices/BoardState.h"
#include "devices/Driver.h"
#include "devices/StatusHistory.h"
#include "devices/StepTick.h"

// ---- reading --------------------------------------------------------------

class TReportReader
{
public:
    explicit TReportReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}

    int Size() const { return int(FBytes.size()); }
    std::span<const uint8_t> Bytes() const { return FBytes; }

    // True when the size bytes at offset all lie inside the report.
    bool Has(int offset, int size) const
    {
        return offset >= 0 && size >= 0 && offset <= Size() && size <= Size() - offset;
    }

    // Byte at offset, 0 outside the report.
    uint8_t U8(int offset) const { return Byte(offset); }

    uint16_t U16(int offset) const { return uint16_t(Byte(offset) | (Byte(int64_t(offset) + 1) << 8)); }
    int16_t I16(int offset) const { return int16_t(U16(offset)); }
    uint32_t U32(int offset) const
    {
        return uint32_t(Byte(offset)) | (uint32_t(Byte(int64_t(offset) + 1)) << 8) |
            (uint32_t(Byte(int64_t(offset) + 2)) << 16) | (uint32_t(Byte(int64_t(offset) + 3)) << 24);
    }
    int32_t I32(int offset) const { return int32_t(U32(offset)); }

    uint16_t U16BE(int offset) const { return uint16_t((Byte(offset) << 8) | Byte(int64_t(offset) + 1)); }
    uint32_t U32BE(int offset) const
    {
        return (uint32_t(Byte(offset)) << 24) | (uint32_t(Byte(int64_t(offset) + 1)) << 16) |
            (uint32_t(Byte(int64_t(offset) + 2)) << 8) | uint32_t(Byte(int64_t(offset) + 3));
    }
    int32_t I32BE(int offset) const { return int32_t(U32BE(offset)); }

    // Copies out.size() bytes from offset; bytes outside the report read 0.
    void CopyTo(int offset, std::span<uint8_t> out) const
    {
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = Byte(int64_t(offset) + int64_t(i));
    }

private:
    // Offsets are widened so that no offset arithmetic can overflow.
    uint8_t Byte(int64_t offset) const
    {
        return offset >= 0 && offset < int64_t(FBytes.size()) ? FBytes[size_t(offset)] : uint8_t(0);
    }

    std::span<const uint8_t> FBytes;
};

// ---- building -------------------------------------------------------------

// A zero-filled report of at most Capacity bytes, written at a cursor or at
// fixed offsets. Length is one past the highest byte written, or the length
// given (a fixed-length report sends its trailing zeros too).
template <int Capacity>
class TReportBuilder
{
    static_assert(Capacity > 0);

public:
    explicit TReportBuilder(int length = 0) { SetLength(length); }

    // Cursor writes, in report order.
    TReportBuilder& U8(uint8_t value)
    {
        PutU8(FCursor, value);
        Advance(1);
        return *this;
    }
    TReportBuilder& U16(uint16_t value)
    {
        PutU16(FCursor, value);
        Advance(2);
        return *this;
    }
    TReportBuilder& I16(int16_t value) { return U16(uint16_t(value)); }
    TReportBuilder& U32(uint32_t value)
    {
        PutU32(FCursor, value);
        Advance(4);
        return *this;
    }
    TReportBuilder& I32(int32_t value) { return U32(uint32_t(value)); }
    TReportBuilder& U16BE(uint16_t value)
    {
        PutU16BE(FCursor, value);
        Advance(2);
        return *this;
    }
    TReportBuilder& I32BE(int32_t value)
    {
        PutU32BE(FCursor, uint32_t(value));
        Advance(4);
        return *this;
    }
    TReportBuilder& Bytes(std::span<const uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            U8(b);
        return *this;
    }
    TReportBuilder& Bytes(std::initializer_list<uint8_t> bytes)
    {
        return Bytes(std::span<const uint8_t>(bytes.begin(), bytes.size()));
    }
    // Writes count zero bytes.
    TReportBuilder& Zeros(int count)
    {
        for (int i = 0; i < count; ++i)
            U8(0);
        return *this;
    }
    // Moves the cursor; a position outside the buffer drops every later cursor write.
    void Seek(int offset)
    {
        if (offset < 0 || offset > Capacity) {
            FOverflowed = true;
            offset = Capacity;
        }
        FCursor = offset;
    }
    int Cursor() const { return FCursor; }

    // Writes at fixed offsets; the cursor stays.
    void PutU8(int offset, uint8_t value) { PutByte(offset, value); }
    void PutU16(int offset, uint16_t value)
    {
        PutByte(offset, uint8_t(value));
        PutByte(int64_t(offset) + 1, uint8_t(value >> 8));
    }
    void PutI16(int offset, int16_t value) { PutU16(offset, uint16_t(value)); }
    void PutU32(int offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            PutByte(int64_t(offset) + i, uint8_t(value >> (8 * i)));
    }
    void PutI32(int offset, int32_t value) { PutU32(offset, uint32_t(value)); }
    void PutU16BE(int offset, uint16_t value)
    {
        PutByte(offset, uint8_t(value >> 8));
        PutByte(int64_t(offset) + 1, uint8_t(value));
    }
    void PutU32BE(int offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            PutByte(int64_t(offset) + i, uint8_t(value >> (8 * (3 - i))));
    }

    uint8_t At(int offset) const { return offset >= 0 && offset < Capacity ? FData[size_t(offset)] : uint8_t(0); }

    int Length() const { return FLength; }
    // Fixes the length (clamped to the capacity); bytes beyond it are cleared.
    void SetLength(int length)
    {
        if (length > Capacity)
            FOverflowed = true;
        FLength = std::clamp(length, 0, Capacity);
        std::fill(FData.begin() + FLength, FData.end(), uint8_t(0));
    }

    // The report as it goes out: the first Length bytes.
    std::span<const uint8_t> Report() const { return std::span<const uint8_t>(FData.data(), size_t(FLength)); }
    // The whole buffer, for coding in place.
    std::span<uint8_t> Buffer() { return std::span<uint8_t>(FData); }

    // True when a write fell outside the buffer (and was dropped).
    bool Overflowed() const { return FOverflowed; }

private:
    // The cursor never leaves [0, Capacity]: at the end every write is dropped.
    void Advance(int count) { FCursor = int(std::min<int64_t>(int64_t(FCursor) + count, Capacity)); }

    // Offsets are widened so that no offset arithmetic can overflow.
    void PutByte(int64_t offset, uint8_t value)
    {
        if (offset < 0 || offset >= Capacity) {
            FOverflowed = true;
            return;
        }
        FData[size_t(offset)] = value;
        FLength = std::max(FLength, int(offset) + 1);
    }

    std::array<uint8_t, size_t(Capacity)> FData{};
    int FLength = 0;
    int FCursor = 0;
    bool FOverflowed = false;
};

// ---- board fields from computed values -----------------------------------

// Truncates toward zero into the range of an unsigned or signed 32-bit field:
// values beyond the range give its end, NaN gives 0 (a plain cast of such a
// value is undefined).
uint32_t TruncateToU32(double value);
int32_t TruncateToI32(double value);

// ---- motion packets -------------------------------------------------------

// The packet a board that always takes a fixed number of ticks is sent: the
// first min(count, limit) ticks as given, every later record zero (a count
// below 0 counts as 0), so no tick beyond the count reaches the board.
TPacketTicks TicksOfPacket(const TPacketTicks& ticks, int count, int limit);

// ---- status records ------------------------------------------------------

// The record of a status report: positions and inputs decoded, the first
// Length bytes kept in Raw as read (axes the board lacks read 0).
TDeviceStatus DecodeStatus(const TReportReader& report, const TStatusLayout& layout);

// One report on its way into the history (TBaseDevice::ProcessReport): the
// bytes as read, the record the family's layout and ReadStatus make of them,
// the newest record before it and, once the record is stored, what changed.
struct TStatusReport
{
    TReportReader Bytes;  // the report as read, at most its first 64 bytes
    int Length = 0;  // the bytes the read delivered
    TDeviceStatus Record{};
    TDeviceStatus Previous{};  // all zero while HasPrevious is false
    bool HasPrevious = false;
    TStatusChange Change{};  // what the append found; set before StatusRules runs
};

inline bool AllZero(const TMotorPosition& position)
{
    for (int32_t steps : position)
        if (steps != 0)
            return false;
    return true;
}

// The reports a board sends after Connect, counted so that a driver can leave
// the first few unused. Restart is called by Connect (GUI or reader thread),
// Take by ProcessReport; the count stops one past limit, so it never wraps.
class TReportsSinceConnect
{
public:
    explicit TReportsSinceConnect(int limit) : FLimit(limit) {}

    void Restart() { FCount.store(0); }
    // This report's number since Connect, 1 for the first, at most limit + 1.
    int Take()
    {
        int count = FCount.load();
        while (count <= FLimit && !FCount.compare_exchange_weak(count, count + 1)) {
        }
        return std::min(count + 1, FLimit + 1);
    }

private:
    const int FLimit;
    std::atomic<int> FCount{0};
};

// ---- sequence counters --------------------------------------------------

// A report number that wraps at the width of T. Next() reads and increments
// in one step, so two threads never get the same number; a driver that must
// also keep its reports in number order holds its send lock around taking the
// number and sending.
template <typename T>
class TSequenceCounter
{
    static_assert(std::is_unsigned_v<T>, "report counters wrap at their width");

public:
    explicit TSequenceCounter(T start = 0) : FNext(start) {}

    T Next() { return FNext.fetch_add(T(1)); }

    // Like Next, but a counter standing at avoided yields avoided + 1; the
    // counter then holds the yielded value + 1.
    T NextSkipping(T avoided)
    {
        T current = FNext.load();
        for (;;) {
            T used = current == avoided ? T(avoided + 1) : current;
            if (FNext.compare_exchange_weak(current, T(used + 1)))
                return used;
        }
    }

    T Peek() const { return FNext.load(); }
    void Reset(T value) { FNext.store(value); }

private:
    std::atomic<T> FNext;
};

// ---- pulse-width and pulse-period lists ---------------------------------

// The rule the boards' setting lists follow: walk the ids from firstId to
// lastId (up or down, both included), compute each id's value (µs or ms) and
// offer the id when the ceiling of its value differs from the ceiling of the
// previous id's value, the walk starting with startValue as the previous one.
// Returns the number of ids offered.
int WalkPulseList(int firstId, int lastId, double startValue, const std::function<double(int id)>& valueOf,
                  const std::function<void(int id, double value)>& offer);

// The text of a list entry: value with the given decimals, then unit
// ("19 ms", "5.3 us").
std::string PulseListText(double value, int decimals, std::string_view unit);

// The step-pulse width list of the STB4100, STB5100 and LF77 boards: ids 100
// down to 50 stand for 500 / id microseconds, an id is offered where the
// whole-microsecond ceiling changes (starting from 5 us), 99 (5 us) is the
// default. Offers 99, 83, 71, 62 and 55.
void OfferStepPulseWidths(const TDeviceOptionCallback& callback);

// A period list of one entry: id ms, text "<ms> ms", the default.
void OfferSinglePulsePeriod(const TDeviceOptionCallback& callback, int ms);

// ---- writing fields -------------------------------------------------------

// Writes the low size bytes of value little-endian at offset; bytes that
// would fall outside are dropped.
inline void PutLittleEndian(std::span<uint8_t> bytes, int offset, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        const int64_t at = int64_t(offset) + i;
        if (at >= 0 && at < int64_t(bytes.size()))
            bytes[size_t(at)] = uint8_t(value >> (8 * i));
    }
}
