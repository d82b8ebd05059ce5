// The shared report tools: bounded readers and builders, sequence counters,
// the setting-list walker and spindle scaling.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <set>
#include <thread>

#include "devices/ReportCodec.h"

namespace {

// The plain readers are little-endian and the BE ones big-endian. The bytes FF FF FF FE read as
// 0xFEFFFFFF, as -1 for the low 16 bits and as -2 in big-endian order.
TEST(ReportReader, ReadsLittleAndBigEndianFields)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFE};
    TReportReader reader(bytes);
    EXPECT_EQ(reader.Size(), 8);
    EXPECT_EQ(reader.U16(0), 0x0201);
    EXPECT_EQ(reader.U32(0), 0x04030201u);
    EXPECT_EQ(reader.I32(4), int32_t(0xFEFFFFFF));
    EXPECT_EQ(reader.I16(4), -1);
    EXPECT_EQ(reader.U16BE(0), 0x0102);
    EXPECT_EQ(reader.U32BE(0), 0x01020304u);
    EXPECT_EQ(reader.I32BE(4), -2);
}

TEST(ReportReader, NeverReadsPastTheReport)
{
    const uint8_t bytes[] = {0x11, 0x22, 0x33};
    TReportReader reader(std::span<const uint8_t>(bytes, 3));
    EXPECT_EQ(reader.U8(2), 0x33);
    EXPECT_EQ(reader.U8(3), 0);
    EXPECT_EQ(reader.U8(-1), 0);
    // U32(1) gets 0x22 and 0x33, then two bytes past the end that count as 0, giving 0x3322.
    EXPECT_EQ(reader.U32(1), 0x3322u);  // the bytes past the end read 0
    // Offset INT_MAX - 1 plus 4 bytes would overflow an int, and the result must still be a plain
    // 0.
    EXPECT_EQ(reader.U32(INT_MAX - 1), 0u);  // no overflow in the offset arithmetic
    // Has is true only when the whole span of count bytes from offset lies inside the report. An
    // empty span right at the end (3, 0) counts as inside, while any negative input or a sum that
    // overflows counts as outside.
    EXPECT_TRUE(reader.Has(0, 3));
    EXPECT_TRUE(reader.Has(3, 0));
    EXPECT_FALSE(reader.Has(1, 3));
    EXPECT_FALSE(reader.Has(-1, 1));
    EXPECT_FALSE(reader.Has(1, -1));
    EXPECT_FALSE(reader.Has(INT_MAX, INT_MAX));

    uint8_t out[5] = {9, 9, 9, 9, 9};
    // CopyTo fills the whole destination: bytes past the report's end become 0 and overwrite the
    // 9s.
    reader.CopyTo(1, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0x22, 0x33, 0, 0, 0}));

    TReportReader empty({});
    EXPECT_EQ(empty.U32(0), 0u);
}

// The chained writes move the cursor 1+4+2+2+2+4 = 15 bytes. PutU8 at offset 20 leaves the cursor
// alone, but it raises the length to 21 and zero-fills the gap at 15 to 19.
TEST(ReportBuilder, WritesAtTheCursorAndAtFixedOffsets)
{
    TReportBuilder<64> report;
    report.U8(0x05).I32(-2).U16(0x1234).I16(-1).U16BE(0xABCD).I32BE(1);
    report.PutU8(20, 0x0F);
    EXPECT_EQ(report.Cursor(), 15);
    EXPECT_EQ(report.Length(), 21);
    const std::vector<uint8_t> expected = {0x05, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12, 0xFF, 0xFF, 0xAB, 0xCD,
                                           0,    0,    0,    1,    0,    0,    0,    0,    0,    0x0F};
    auto bytes = report.Report();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
    EXPECT_FALSE(report.Overflowed());
}

TEST(ReportBuilder, FixedLengthSendsTrailingZeros)
{
    // The constructor's argument sets a minimum length. After U16 and U16 the cursor is at 4, so
    // Zeros(30) moves it to 34 and the length grows to match.
    TReportBuilder<64> report(26);
    report.U16(9).U16(7);
    EXPECT_EQ(report.Length(), 26);
    EXPECT_EQ(report.Report().size(), 26u);
    EXPECT_EQ(report.At(25), 0);
    report.Zeros(30);  // the cursor moves and the length grows past 26
    EXPECT_EQ(report.Length(), 34);
}

TEST(ReportBuilder, WritesOutsideTheBufferAreDroppedAndRemembered)
{
    // Two U32 writes fill all 8 bytes, so the U8 is dropped. The overflow flag is set and the
    // length stays at capacity, and At past the end reads 0.
    TReportBuilder<8> report;
    report.U32(0x11223344).U32(0x55667788).U8(0x99);
    EXPECT_TRUE(report.Overflowed());
    EXPECT_EQ(report.Length(), 8);
    EXPECT_EQ(report.At(7), 0x55);
    EXPECT_EQ(report.At(8), 0);

    TReportBuilder<8> negative;
    negative.PutU8(-1, 1);
    EXPECT_TRUE(negative.Overflowed());
    EXPECT_EQ(negative.Length(), 0);

    TReportBuilder<8> seekBack;
    // After a seek before the start, neither byte is stored and the length stays 0.
    seekBack.Seek(-1);
    seekBack.U8(1).U8(2);
    EXPECT_TRUE(seekBack.Overflowed());
    EXPECT_EQ(seekBack.Length(), 0);

    // A minimum length of 9 is more than the 8-byte capacity, so it is clamped to 8 and counts as
    // an overflow.
    TReportBuilder<8> tooLong(9);
    EXPECT_TRUE(tooLong.Overflowed());
    EXPECT_EQ(tooLong.Length(), 8);
}

TEST(SequenceCounter, WrapsAtItsWidth)
{
    // Next hands out the current value and then advances, so 255 is followed by 0 for a byte and
    // 65535 by 0 for a word.
    TSequenceCounter<uint8_t> byte(254);
    EXPECT_EQ(byte.Next(), 254);
    EXPECT_EQ(byte.Next(), 255);
    EXPECT_EQ(byte.Next(), 0);

    TSequenceCounter<uint16_t> word(65535);
    EXPECT_EQ(word.Next(), 65535);
    EXPECT_EQ(word.Next(), 0);
}

TEST(SequenceCounter, SkippingAvoidsOneValue)
{
    TSequenceCounter<uint8_t> counter(0xA4);
    // 0xA4 is handed out, and the next value, 0xA5, is the skipped one, so the call after gives
    // 0xA6. Peek then shows 0xA7 without using it up. After Reset(0xFF) the value wraps to 0x00 as
    // usual.
    EXPECT_EQ(counter.NextSkipping(0xA5), 0xA4);
    EXPECT_EQ(counter.NextSkipping(0xA5), 0xA6);
    EXPECT_EQ(counter.Peek(), 0xA7);
    counter.Reset(0xFF);
    EXPECT_EQ(counter.NextSkipping(0xA5), 0xFF);
    EXPECT_EQ(counter.NextSkipping(0xA5), 0x00);
}

// 10000 draws cannot wrap a 16-bit counter, so a set of 10000 distinct values proves that no
// number was handed to both threads.
TEST(SequenceCounter, TwoThreadsNeverGetTheSameNumber)
{
    TSequenceCounter<uint16_t> counter;
    std::vector<uint16_t> a, b;
    auto take = [&counter](std::vector<uint16_t>& out) {
        for (int i = 0; i < 5000; ++i)
            out.push_back(counter.Next());
    };
    std::thread first(take, std::ref(a));
    take(b);
    first.join();
    std::set<uint16_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 10000u);
}

struct TListEntry
{
    int Id;
    std::string Text;
    bool operator==(const TListEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TListEntry& e) { return out << e.Id << " " << e.Text; }

// The helper turns each entry that WalkPulseList offers into an id and its text, and checks that
// the walk's return value equals the number of callbacks.
std::vector<TListEntry> Walk(int first, int last, double start, std::function<double(int)> valueOf, int decimals,
                             std::string_view unit)
{
    std::vector<TListEntry> entries;
    int offered = WalkPulseList(first, last, start, valueOf, [&](int id, double value) {
        entries.push_back({id, PulseListText(value, decimals, unit)});
    });
    EXPECT_EQ(offered, int(entries.size()));
    return entries;
}

TEST(PulseList, WidthsWalkDownwardsFromAStartValue)
{
    // Width id n stands for 500 / n µs; walked from 100 down to 50.
    auto entries = Walk(
        100, 50, 5.0, [](int id) { return 500.0 / id; }, 0, "us");
    // At these ids 500/id is 5.05, 6.02, 7.04, 8.06 and 9.09, each the first id past the next
    // whole number. Id 100 gives exactly 5.0, the start value, and is not offered, and neither is
    // id 84, which gives 5.95.
    EXPECT_EQ(entries, (std::vector<TListEntry>{{99, "5 us"}, {83, "6 us"}, {71, "7 us"}, {62, "8 us"}, {55, "9 us"}}));
}

TEST(PulseList, PeriodsWalkUpwardsAndOfferEachNewWholeMillisecond)
{
    // Seven ticks per packet on a 21.25 MHz clock with width id 4.
    auto clockPeriods = Walk(
        1020, 2039, 0.0, [](int id) { return 7.0 * id * (21250000.0 / 4 / 2000000.0) / 1000; }, 0, "ms");
    // Id 1020 gives 7 × 1020 × 2.65625 / 1000 = 18.97, shown as "19 ms". Id 1022 (19.003) is the
    // first past 19, so "19 ms" appears twice, and each later id first passes 20 to 37: 1 + 19 =
    // 20 entries.
    ASSERT_EQ(clockPeriods.size(), 20u);
    EXPECT_EQ(clockPeriods[0], (TListEntry{1020, "19 ms"}));
    EXPECT_EQ(clockPeriods[1], (TListEntry{1022, "19 ms"}));
    EXPECT_EQ(clockPeriods[2], (TListEntry{1076, "20 ms"}));
    EXPECT_EQ(clockPeriods[3], (TListEntry{1130, "21 ms"}));
    EXPECT_EQ(clockPeriods[4], (TListEntry{1184, "22 ms"}));
    EXPECT_EQ(clockPeriods[19], (TListEntry{1990, "37 ms"}));

    // Ten and six ticks of (id × 2.52 + 8) µs.
    auto ten = Walk(
        510, 1019, 0.0, [](int id) { return 10 * (id * 2.52 + 8) / 1000; }, 0, "ms");
    // Id 510 gives 12.93 and id 513 gives 13.008. Id 1019 reaches only 25.76, so the entries are
    // the first id plus the 13 crossings of 13 to 25.
    ASSERT_EQ(ten.size(), 14u);
    EXPECT_EQ(ten[0], (TListEntry{510, "13 ms"}));
    EXPECT_EQ(ten[1], (TListEntry{513, "13 ms"}));
    EXPECT_EQ(ten[2], (TListEntry{553, "14 ms"}));
    EXPECT_EQ(ten[3], (TListEntry{593, "15 ms"}));
    EXPECT_EQ(ten[4], (TListEntry{632, "16 ms"}));
    EXPECT_EQ(ten[13], (TListEntry{989, "25 ms"}));
    auto six = Walk(
        510, 1019, 0.0, [](int id) { return 6 * (id * 2.52 + 8) / 1000; }, 0, "ms");
    // For six ticks, id 510 gives 7.76 and id 526 gives 8.001. That makes the first id plus the
    // crossings of 8 to 15, which is 9 entries.
    ASSERT_EQ(six.size(), 9u);
    EXPECT_EQ(six[0], (TListEntry{510, "8 ms"}));
    EXPECT_EQ(six[1], (TListEntry{526, "8 ms"}));
    EXPECT_EQ(six[2], (TListEntry{593, "9 ms"}));
    EXPECT_EQ(six[8], (TListEntry{989, "15 ms"}));
}

TEST(PulseList, SingleIdWalkAndTexts)
{
    auto one = Walk(
        5, 5, 0.0, [](int id) { return double(id); }, 0, "ms");
    EXPECT_EQ(one, (std::vector<TListEntry>{{5, "5 ms"}}));
    // Halves round up: 21.25 to one decimal gives 21.3, and 18.5 with no decimals gives 19.
    EXPECT_EQ(PulseListText(21250000 / 1 / 1000000.0, 1, "us"), "21.3 us");
    EXPECT_EQ(PulseListText(5.3125, 1, "us"), "5.3 us");
    EXPECT_EQ(PulseListText(18.5, 0, "ms"), "19 ms");
    EXPECT_EQ(PulseListText(0.0836, 1, "us"), "0.1 us");
}

TEST(SpindleScale, RescalesInSixtyFourBits)
{
    struct TCase
    {
        int Value;
        int FullScale;
        int Expected;
    };
    const TCase cases[] = {
        {25000, 255, 127},     {50000, 255, 255},       {49999, 255, 254},   {0, 255, 0},       {25000, 2303, 1151},
        {50000, 2303, 2303},   {25000, 1023, 511},      {50000, 1023, 1023}, {25000, 103, 51},  {25000, 100, 50},
        {25000, 65535, 32767}, {49999, 65535, 65533},  // 49999 × 65535 overflows 32 bits
        {60000, 100, 100},     {INT_MAX, 65535, 65535}, {-5, 255, 0},        {INT_MIN, 255, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " of " << c.FullScale);
        // The results match value × fullScale / 50000, truncated and clamped to 0..fullScale. For
        // example 25000 of 255 gives 127.5, so 127, and 60000 of 100 is clamped to 100. 49999 ×
        // 65535 = 3276684465 is more than INT32_MAX, so getting 65533 shows the product is taken
        // in 64 bits.
        EXPECT_EQ(ScaleSpindleValue(c.Value, c.FullScale), c.Expected);
    }
}

TEST(BoardFields, TruncationIsClampedToTheFieldsRange)
{
    struct TCase
    {
        double Value;
        uint32_t Unsigned;
        int32_t Signed;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const TCase& c :
         {TCase{0.0, 0, 0}, TCase{1.9, 1, 1}, TCase{-1.9, 0, -1}, TCase{4294967295.0, UINT32_MAX, INT32_MAX},
          TCase{1e12, UINT32_MAX, INT32_MAX}, TCase{-1e12, 0, INT32_MIN}, TCase{nan, 0, 0},
          TCase{inf, UINT32_MAX, INT32_MAX}, TCase{-inf, 0, INT32_MIN}, TCase{2147483647.5, 2147483647u, INT32_MAX},
          TCase{-2147483648.0, 0, INT32_MIN}}) {
        SCOPED_TRACE(c.Value);
        // Values are truncated toward zero and then clamped to the field's range, and NaN gives 0.
        // So -1.9 becomes 0 as unsigned but -1 as signed, and 2147483647.5 becomes 2147483647.
        EXPECT_EQ(TruncateToU32(c.Value), c.Unsigned);
        EXPECT_EQ(TruncateToI32(c.Value), c.Signed);
    }
}

TEST(MotionPackets, OnlyTheCountedTicksAreKept)
{
    TPacketTicks ticks{};
    for (int tick = 0; tick < MaxTicksPerPacket; ++tick)
        ticks[size_t(tick)].Steps.fill(int16_t(tick + 1));
    struct TCase
    {
        int Count;
        int Limit;
        int Kept;
    };
    for (const TCase& c : {TCase{5, 20, 5}, TCase{25, 20, 20}, TCase{-1, 20, 0}, TCase{0, 30, 0}, TCase{30, 30, 30},
                           TCase{1000, 1000, MaxTicksPerPacket}}) {
        SCOPED_TRACE(c.Count);
        // Each tick holds tick + 1, so any zero marks a dropped tick. The kept count is the
        // smaller of Count and Limit, and never below 0 or above MaxTicksPerPacket.
        const TPacketTicks packet = TicksOfPacket(ticks, c.Count, c.Limit);
        for (int tick = 0; tick < MaxTicksPerPacket; ++tick)
            EXPECT_EQ(packet[size_t(tick)].Steps[0], tick < c.Kept ? tick + 1 : 0) << "tick " << tick;
    }
}

}  // namespace
