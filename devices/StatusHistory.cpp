// The status history ring and the software position offsets.

#include "devices/StatusHistory.h"

#include <algorithm>
#include <new>

namespace {

// Clamps the range to Raw before comparing, so a range past the end or with a negative size
// compares fewer or no bytes. For example, First 62 and Size 4 compare only bytes 62 and 63. An
// empty range always counts as unchanged.
bool SameRawBytes(const TDeviceStatus& a, const TDeviceStatus& b, TRawBytes range)
{
    int first = std::clamp(range.First, 0, int(a.Raw.size()));
    int last = std::clamp(range.First + range.Size, first, int(a.Raw.size()));
    return std::equal(a.Raw.begin() + first, a.Raw.begin() + last, b.Raw.begin() + first);
}

// The arithmetic is done on unsigned values, so it wraps at 32 bits instead of overflowing. For
// example, INT32_MIN minus 1 gives INT32_MAX.
int32_t WrappingSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace

// A capacity of zero or less becomes 1, so Append always has at least one slot to write.
TStatusHistory::TStatusHistory(int capacity) : FCapacity(std::max(capacity, 1)) {}

int TStatusHistory::Count() const
{
    TLockGuard lock(FLock);
    return FCount;
}

int TStatusHistory::Newest() const
{
    TLockGuard lock(FLock);
    return FNewest;
}

bool TStatusHistory::GetNewest(TDeviceStatus& record) const
{
    TLockGuard lock(FLock);
    if (FCount == 0)
        return false;
    record = FRecords[size_t(FNewest)];
    return true;
}

TStatusChange TStatusHistory::Compare(const TDeviceStatus& candidate, std::initializer_list<TRawBytes> inputBytes) const
{
    return Compare(candidate, std::span<const TRawBytes>(inputBytes.begin(), inputBytes.size()));
}

TStatusChange TStatusHistory::Compare(const TDeviceStatus& candidate, std::span<const TRawBytes> inputBytes) const
{
    // GetNewest copies the newest record under the lock, and the comparison then runs on that copy
    // after the lock is released.
    TDeviceStatus newest;
    if (!GetNewest(newest))
        return {true, true};
    TStatusChange change;
    change.Positions = newest.Position != candidate.Position;
    change.Inputs = newest.Inputs != candidate.Inputs;
    for (TRawBytes range : inputBytes)
        if (!SameRawBytes(newest, candidate, range))
            change.Inputs = true;
    return change;
}

bool TStatusHistory::Append(const TDeviceStatus& record)
{
    TLockGuard lock(FLock);
    // The ring is allocated on the first append. If that fails, the vector stays empty and the
    // next Append tries again.
    if (FRecords.empty()) {
        try {
            FRecords.resize(size_t(FCapacity));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // The slot advances and wraps to 0 at the capacity. FNewest -1 makes the first slot 0. With
    // capacity 3, appends go to slots 0, 1, 2, 0, and so on.
    int slot = FNewest + 1 >= FCapacity ? 0 : FNewest + 1;
    FRecords[size_t(slot)] = record;
    FNewest = slot;
    if (FCount < FCapacity)
        ++FCount;
    return true;
}

TStatusChange TStatusHistory::AppendIfChanged(const TDeviceStatus& candidate,
                                              std::initializer_list<TRawBytes> inputBytes)
{
    return AppendIfChanged(candidate, std::span<const TRawBytes>(inputBytes.begin(), inputBytes.size()));
}

TStatusChange TStatusHistory::AppendIfChanged(const TDeviceStatus& candidate, std::span<const TRawBytes> inputBytes)
{
    TStatusChange change = Compare(candidate, inputBytes);
    // A record that could not be stored reports no change, so callers do not act on data the
    // history lacks.
    if ((change.Positions || change.Inputs) && !Append(candidate))
        return {};
    return change;
}

void TStatusHistory::Clear()
{
    TLockGuard lock(FLock);
    // Only the indices are reset; the next Append writes slot 0 and overwrites the stale records.
    FNewest = -1;
    FCount = 0;
}

bool TStatusHistory::GetPosition(TMotorPosition& position) const
{
    TLockGuard lock(FLock);
    if (FCount == 0) {
        position.fill(0);
        return false;
    }
    position = FRecords[size_t(FNewest)].Position;
    return true;
}

bool TStatusHistory::GetInput(TInputPins pins, int pin) const
{
    if (!pins.Contains(pin))
        return false;
    TLockGuard lock(FLock);
    if (FCount == 0)
        return false;
    // The bit is pin minus First: with First 1, pin 16 reads bit 15.
    return (FRecords[size_t(FNewest)].Inputs >> pins.Bit(pin)) & 1u;
}

bool TStatusHistory::FindInputState(TInputPins pins, int pin, bool state, TMotorPosition& position) const
{
    if (!pins.Contains(pin))
        return false;
    const uint32_t mask = 1u << pins.Bit(pin);
    TLockGuard lock(FLock);
    // Newest back to 0, then from Count - 1 down to the oldest.
    int index = FNewest;
    for (int visited = 0; visited < FCount; ++visited) {
        const TDeviceStatus& record = FRecords[size_t(index)];
        if (((record.Inputs & mask) != 0) == state) {
            position = record.Position;
            return true;
        }
        // Stepping down from 0 wraps to Count - 1. While the ring is not yet full, Newest is Count
        // - 1, and the visited count stops the walk before it repeats. When full at capacity 3
        // with Newest 1, the walk visits 1, 0, 2.
        index = index == 0 ? FCount - 1 : index - 1;
    }
    return false;
}

void TPositionOffsets::Subtract(TMotorPosition& position) const
{
    for (size_t axis = 0; axis < position.size(); ++axis)
        position[axis] = WrappingSub(position[axis], FOffsets[axis].load(std::memory_order_relaxed));
}

bool TPositionOffsets::GetPosition(const TStatusHistory& history, TMotorPosition& position) const
{
    if (!history.GetPosition(position))
        return false;
    Subtract(position);
    return true;
}

bool TPositionOffsets::FindInputState(const TStatusHistory& history, TInputPins pins, int pin, bool state,
                                      TMotorPosition& position) const
{
    // The match goes into a local copy first, so the caller's position stays untouched when no
    // record matches.
    TMotorPosition found;
    if (!history.FindInputState(pins, pin, state, found))
        return false;
    Subtract(found);
    position = found;
    return true;
}

void TPositionOffsets::SetPosition(const TStatusHistory& history, const TMotorPosition& requested)
{
    TMotorPosition current;
    GetPosition(history, current);  // six zeros while the history is empty
    // Worked example: a record at 1000 with offset 100 reads 900. Requesting 200 adds 900 - 200,
    // making the offset 800, and the reading becomes 1000 - 800 = 200.
    for (size_t axis = 0; axis < current.size(); ++axis) {
        int32_t offset = FOffsets[axis].load(std::memory_order_relaxed);
        FOffsets[axis].store(WrappingAdd(offset, WrappingSub(current[axis], requested[axis])),
                             std::memory_order_relaxed);
    }
}

TMotorPosition TPositionOffsets::Offsets() const
{
    TMotorPosition offsets;
    for (size_t axis = 0; axis < offsets.size(); ++axis)
        offsets[axis] = FOffsets[axis].load(std::memory_order_relaxed);
    return offsets;
}
