// The status history ring and the software position offsets.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "devices/StatusHistory.h"

namespace {

// Pins outside this range read false, as the InputPinsOutsideTheDriversRangeReadFalse test checks
// for pins 0 and 17.
const TInputPins PinsFrom1 = {1, 16};  // pin n is bit n - 1
const TInputPins PinsFrom0 = {0, 31};  // pin n is bit n

// Builds a status with only X and the input bits set; the other five axes are 0, so tests can tell
// records apart by X alone.
TDeviceStatus Record(int32_t x, uint32_t inputs = 0)
{
    TDeviceStatus record;
    record.Position = {x, 0, 0, 0, 0, 0};
    record.Inputs = inputs;
    return record;
}

TEST(StatusHistory, EmptyHistoryAnswersNothing)
{
    TStatusHistory history;
    EXPECT_TRUE(history.IsEmpty());
    EXPECT_EQ(history.Newest(), -1);
    EXPECT_EQ(history.Count(), 0);
    EXPECT_EQ(history.Capacity(), 200000);

    // The position is filled with non-zero values first, so the next check shows that GetPosition
    // on an empty history zeroes its output.
    TMotorPosition position = {1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(history.GetPosition(position));
    EXPECT_EQ(position, TMotorPosition{});
    EXPECT_FALSE(history.GetInput(PinsFrom0, 0));

    position = {1, 2, 3, 4, 5, 6};
    // Unlike GetPosition, a failed FindInputState leaves the position as it was, and a failed
    // GetNewest leaves the record as it was.
    EXPECT_FALSE(history.FindInputState(PinsFrom0, 0, false, position));
    EXPECT_EQ(position, (TMotorPosition{1, 2, 3, 4, 5, 6}));

    TDeviceStatus newest = Record(77);
    EXPECT_FALSE(history.GetNewest(newest));
    EXPECT_EQ(newest.Position[0], 77);
}

TEST(StatusHistory, WrapsPastCapacityAndWalksNewestToOldest)
{
    // Append n lands in slot (n - 1) mod 200,000, so append 200,001 overwrites slot 0 and makes it
    // the newest. A walk then goes slot 0, 199,999, 199,998 … down to slot 1.
    TStatusHistory history;
    // Append n carries X = n and, on pin 0, a marker for the records the test
    // looks for: appends 1 (overwritten by the wrap), 2 (the oldest left) and
    // 200,000 (in the last slot, visited right after slot 0).
    for (int n = 1; n <= 200001; ++n) {
        uint32_t inputs = 0;
        if (n == 1)
            inputs = 0b100;  // pin 2 only here
        if (n == 2)
            inputs = 0b011;  // pins 0 and 1
        if (n == 200000)
            inputs = 0b001;  // pin 0
        ASSERT_TRUE(history.Append(Record(n, inputs)));
    }
    // Count stops at the capacity; the extra append replaced a record instead of adding one.
    EXPECT_EQ(history.Count(), 200000);
    EXPECT_EQ(history.Newest(), 0);

    TMotorPosition position{};
    ASSERT_TRUE(history.GetPosition(position));
    EXPECT_EQ(position[0], 200001);

    // Pin 0: append 200,000 (slot 199,999) is found before append 2 (slot 1).
    ASSERT_TRUE(history.FindInputState(PinsFrom0, 0, true, position));
    EXPECT_EQ(position[0], 200000);
    // Pin 1: only the oldest record has it, so the walk visits all 200,000.
    ASSERT_TRUE(history.FindInputState(PinsFrom0, 1, true, position));
    EXPECT_EQ(position[0], 2);
    // Pin 2: the record that had it was overwritten.
    position = {};
    EXPECT_FALSE(history.FindInputState(PinsFrom0, 2, true, position));
    EXPECT_EQ(position, TMotorPosition{});
    // Pin 0 off: the newest record already matches.
    ASSERT_TRUE(history.FindInputState(PinsFrom0, 0, false, position));
    EXPECT_EQ(position[0], 200001);
}

TEST(StatusHistory, SmallRingKeepsNewestToOldestOrder)
{
    // Here append n lands in slot (n - 1) mod 3: 1→0, 2→1, 3→2, 4→0, 5→1.
    TStatusHistory history(3);
    for (int n = 1; n <= 5; ++n)
        history.Append(Record(n, n == 3 ? 1u : 0u));
    // Slots now hold 4, 5, 3; newest is slot 1.
    EXPECT_EQ(history.Newest(), 1);
    EXPECT_EQ(history.Count(), 3);
    TMotorPosition position{};
    // The walk goes slot 1 (X 5), slot 0 (X 4), slot 2 (X 3). The only record with pin 0 on is the
    // last one visited.
    ASSERT_TRUE(history.FindInputState(PinsFrom0, 0, true, position));
    EXPECT_EQ(position[0], 3);
    // The newest record, X 5, already has pin 0 off, so the walk stops at once.
    ASSERT_TRUE(history.FindInputState(PinsFrom0, 0, false, position));
    EXPECT_EQ(position[0], 5);
}

TEST(StatusHistory, AppendsOnlyOnChange)
{
    TStatusHistory history;
    TDeviceStatus record = Record(500, 0x4);

    // With nothing to compare against, the first record counts as a change of both kinds and is
    // stored.
    TStatusChange change = history.AppendIfChanged(record);
    EXPECT_TRUE(change.Positions);
    EXPECT_TRUE(change.Inputs);
    EXPECT_EQ(history.Count(), 1);

    change = history.AppendIfChanged(record);
    EXPECT_FALSE(change.Positions);
    EXPECT_FALSE(change.Inputs);
    EXPECT_EQ(history.Count(), 1);

    // Only bit 0 differs (0x4 to 0x5), so only Inputs is flagged. The next step changes axis 5
    // alone, which shows that every axis is compared, not just X.
    record.Inputs = 0x5;
    change = history.AppendIfChanged(record);
    EXPECT_FALSE(change.Positions);
    EXPECT_TRUE(change.Inputs);
    EXPECT_EQ(history.Count(), 2);

    record.Position[5] = -1;
    change = history.AppendIfChanged(record);
    EXPECT_TRUE(change.Positions);
    EXPECT_FALSE(change.Inputs);
    EXPECT_EQ(history.Count(), 3);
}

TEST(StatusHistory, ChosenRawBytesCountAsInputChanges)
{
    TStatusHistory history;
    TDeviceStatus record = Record(1);
    history.Append(record);

    record.Raw[40] = 9;  // outside the ranges: not a change
    // Each range is {offset, length} into Raw. {32, 5} covers bytes 32..36 and {2, 2} covers 2..3,
    // so byte 40 is not looked at.
    TStatusChange change = history.AppendIfChanged(record, {{32, 5}, {2, 2}});
    EXPECT_FALSE(change.Inputs);
    EXPECT_EQ(history.Count(), 1);

    record.Raw[3] = 1;  // inside {2, 2}
    change = history.AppendIfChanged(record, {{32, 5}, {2, 2}});
    EXPECT_FALSE(change.Positions);
    EXPECT_TRUE(change.Inputs);
    EXPECT_EQ(history.Count(), 2);

    // A range running past the record is cut, never read beyond it.
    record.Raw[63] = 1;
    // {60, 100} is cut to bytes 60..63, which still includes byte 63. {-5, 3} and {64, 10} lie
    // wholly outside Raw, so they compare nothing.
    EXPECT_TRUE(history.Compare(record, {{60, 100}}).Inputs);
    EXPECT_FALSE(history.Compare(record, {{-5, 3}, {64, 10}}).Inputs);
}

TEST(StatusHistory, InputPinsOutsideTheDriversRangeReadFalse)
{
    TStatusHistory history;
    // All 32 input bits are set, so any false below comes from the pin range and not from the
    // record.
    history.Append(Record(10, 0xFFFFFFFFu));
    EXPECT_TRUE(history.GetInput(PinsFrom1, 1));
    EXPECT_TRUE(history.GetInput(PinsFrom1, 16));
    EXPECT_FALSE(history.GetInput(PinsFrom1, 0));
    EXPECT_FALSE(history.GetInput(PinsFrom1, 17));
    EXPECT_TRUE(history.GetInput(PinsFrom0, 31));
    EXPECT_FALSE(history.GetInput(PinsFrom0, 32));
    EXPECT_FALSE(history.GetInput(PinsFrom0, -1));
    // The range allows pin 35, but Inputs has only 32 bits, so the pin still reads false.
    EXPECT_FALSE(history.GetInput(TInputPins{0, 40}, 35));  // never beyond bit 31

    TMotorPosition position = {3, 3, 3, 3, 3, 3};
    // An out-of-range pin fails the search without touching the position, whatever state is asked
    // for.
    EXPECT_FALSE(history.FindInputState(PinsFrom1, 17, true, position));
    EXPECT_FALSE(history.FindInputState(PinsFrom1, 0, false, position));
    EXPECT_EQ(position, (TMotorPosition{3, 3, 3, 3, 3, 3}));
}

TEST(StatusHistory, FindInputStateFindsTheNewestMatch)
{
    TStatusHistory history;
    // Pin 1 (bit 0): off at X 0..2, on at 3..4, off again at 5.
    for (int x = 0; x <= 5; ++x)
        history.Append(Record(x, x == 3 || x == 4 ? 1u : 0u));
    TMotorPosition position{};
    // Walking back from X 5, the first record with pin 1 on is X 4, not X 3 where the pin first
    // went on.
    ASSERT_TRUE(history.FindInputState(PinsFrom1, 1, true, position));
    EXPECT_EQ(position[0], 4);
    ASSERT_TRUE(history.FindInputState(PinsFrom1, 1, false, position));
    EXPECT_EQ(position[0], 5);
}

TEST(StatusHistory, ClearEmptiesButKeepsWorking)
{
    TStatusHistory history(4);
    history.Append(Record(1));
    history.Append(Record(2));
    // Clear also drops the newest record that AppendIfChanged compares against. That is why
    // Record(2) below, equal to the last record before clearing, is still stored.
    history.Clear();
    EXPECT_TRUE(history.IsEmpty());
    EXPECT_EQ(history.Newest(), -1);
    TMotorPosition position{};
    EXPECT_FALSE(history.GetPosition(position));
    // The first record after clearing counts as new in every respect.
    TStatusChange change = history.AppendIfChanged(Record(2));
    EXPECT_TRUE(change.Positions && change.Inputs);
    ASSERT_TRUE(history.GetPosition(position));
    EXPECT_EQ(position[0], 2);
}

TEST(PositionOffsets, SetPositionMakesTheRequestedPositionCurrent)
{
    TStatusHistory history;
    TPositionOffsets offsets;
    history.Append(Record(500));
    // The offset becomes newest raw minus requested: 500 − 10 = 490. GetPosition then returns raw
    // minus offset, so 600 − 490 = 110 after the next append.
    offsets.SetPosition(history, {10, 0, 0, 0, 0, 0});

    TMotorPosition position{};
    ASSERT_TRUE(offsets.GetPosition(history, position));
    EXPECT_EQ(position, (TMotorPosition{10, 0, 0, 0, 0, 0}));

    history.Append(Record(600, 1));
    ASSERT_TRUE(offsets.GetPosition(history, position));
    EXPECT_EQ(position[0], 110);

    // FindInputState reports positions minus the offsets too.
    ASSERT_TRUE(offsets.FindInputState(history, PinsFrom0, 0, false, position));
    EXPECT_EQ(position[0], 10);
    position = {5, 5, 5, 5, 5, 5};
    EXPECT_FALSE(offsets.FindInputState(history, PinsFrom0, 3, true, position));
    EXPECT_EQ(position, (TMotorPosition{5, 5, 5, 5, 5, 5}));

    // A second SetPosition adds to the offsets.
    offsets.SetPosition(history, {0, 0, 0, 0, 0, -7});
    ASSERT_TRUE(offsets.GetPosition(history, position));
    EXPECT_EQ(position, (TMotorPosition{0, 0, 0, 0, 0, -7}));
    EXPECT_EQ(offsets.Offsets(), (TMotorPosition{600, 0, 0, 0, 0, 7}));
}

TEST(PositionOffsets, EmptyHistoryCountsAsZeros)
{
    TStatusHistory history;
    TPositionOffsets offsets;
    // With no record, the raw position is taken as zeros, so the offsets become {−100, 20}. Once a
    // zero record exists, 0 − (−100) = 100 and 0 − 20 = −20.
    offsets.SetPosition(history, {100, -20, 0, 0, 0, 0});
    TMotorPosition position = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(offsets.GetPosition(history, position));
    EXPECT_EQ(position, TMotorPosition{});
    history.Append(Record(0));
    ASSERT_TRUE(offsets.GetPosition(history, position));
    EXPECT_EQ(position, (TMotorPosition{100, -20, 0, 0, 0, 0}));
}

TEST(PositionOffsets, ArithmeticWrapsLikeTheBoardsCounters)
{
    TStatusHistory history;
    TPositionOffsets offsets;
    history.Append(Record(INT32_MIN));
    // The offset is INT32_MIN − INT32_MAX, which wraps to 1. Reading back gives INT32_MIN − 1,
    // which wraps to INT32_MAX, the requested value.
    offsets.SetPosition(history, {INT32_MAX, 0, 0, 0, 0, 0});
    TMotorPosition position{};
    ASSERT_TRUE(offsets.GetPosition(history, position));
    EXPECT_EQ(position[0], INT32_MAX);
}

TEST(StatusHistory, ReadersSeeWholeRecordsWhileTheReaderThreadAppends)
{
    TStatusHistory history(1000);
    std::atomic<bool> done{false};
    // Record n has all six axes equal to n and pin 0 on exactly when n is odd. Each record differs
    // from the one before, so all 20,000 are appended.
    std::thread reader([&] {
        for (int n = 1; n <= 20000; ++n) {
            TDeviceStatus record;
            record.Position.fill(n);
            record.Inputs = uint32_t(n) & 1u;
            history.AppendIfChanged(record);
        }
        done = true;
    });
    int torn = 0;
    // A whole record has all axes equal. A record found with pin 0 on must have an odd X and an
    // axis 5 equal to X; any other reading counts as torn.
    while (!done) {
        TMotorPosition position{};
        if (history.GetPosition(position))
            for (int32_t value : position)
                torn += value != position[0];
        if (history.FindInputState(TInputPins{0, 31}, 0, true, position))
            torn += (position[0] & 1) != 1 || position[5] != position[0];
    }
    reader.join();
    EXPECT_EQ(torn, 0);
    // Thousands of appends into a ring of 1000 leave it full.
    EXPECT_EQ(history.Count(), 1000);
}

}  // namespace
