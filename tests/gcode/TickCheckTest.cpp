// The tick check of Load makes each record's ticks only where its speed
// changes (its ramps and its ends), and sums the rest from the maker's
// positions. It must find exactly what making every tick finds: every tick
// it makes is the tick the walk makes at that index, its sums are those of
// all the walk's ticks, and the record hands on the same tail.

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "PlanTestPrograms.h"
#include "WalkTestSupport.h"
#include "gcode/Executor.h"
#include "gcode/InterpreterInternal.h"

namespace {

// Programs of more ticks are left out (a G1 X1000 F0 crawls for hundreds of
// millions of ticks).
constexpr int64_t MaxTicksWalked = 3000000;

// Walks a loaded program making every tick of every record, and beside it
// runs the check on a copy of each record's tick maker.
class TCompareSink : public TWalkSink
{
public:
    bool Record(uint32_t lineIndex, const TGCodeLine& record, const TMoveLimits&, TTickMaker& ticks, bool,
                TTickWalk&) override
    {
        if (TicksWalked + ticks.Count() > MaxTicksWalked) {
            TooLong = true;
            return false;
        }
        TTickMaker copy = ticks;
        std::vector<std::pair<int64_t, TStepTick>> made;
        const TRecordTickCheck check =
            CheckRecordTicks(copy, Chunk, [&made](int64_t first, std::span<const TStepTick> span) {
                for (size_t i = 0; i < span.size(); ++i)
                    made.emplace_back(first + static_cast<int64_t>(i), span[i]);
            });

        std::vector<TStepTick> all(static_cast<size_t>(ticks.Count()));
        for (size_t done = 0; done < all.size();) {
            const int32_t count =
                ticks.Fill(all.data() + done, static_cast<int32_t>(std::min<size_t>(all.size() - done, TickChunkSize)));
            if (count == 0) {
                Differences.push_back("the maker ended before its count");
                return false;
            }
            done += static_cast<size_t>(count);
        }
        int64_t sums[3] = {};
        for (const TStepTick& tick : all)
            for (int axis = 0; axis < 3; ++axis)
                sums[axis] += tick.Steps[axis];
        for (int axis = 0; axis < 3; ++axis)
            sums[axis] +=
                ticks.CarryOut().Steps[static_cast<size_t>(axis)] - ticks.CarryIn().Steps[static_cast<size_t>(axis)];

        ++Records;
        Skipping += check.TicksMade < ticks.Count() ? 1 : 0;
        TicksWalked += ticks.Count();
        bool same = check.TicksMade == static_cast<int64_t>(made.size()) &&
            std::equal(std::begin(sums), std::end(sums), std::begin(check.Sums)) &&
            copy.CarryOut().Steps == ticks.CarryOut().Steps && copy.CarryOut().Last == ticks.CarryOut().Last;
        for (const auto& [index, tick] : made)
            same = same && index >= 0 && index < ticks.Count() && tick.Steps == all[static_cast<size_t>(index)].Steps;
        if (!same && Differences.size() < 5) {
            std::ostringstream text;
            text << "line " << lineIndex + 1 << " (" << ticks.Count() << " ticks, steps " << record.Steps[0] << " "
                 << record.Steps[1] << " " << record.Steps[2] << "): sums " << check.Sums[0] << " " << check.Sums[1]
                 << " " << check.Sums[2] << " against " << sums[0] << " " << sums[1] << " " << sums[2];
            for (const auto& [index, tick] : made)
                if (index >= 0 && index < ticks.Count() && !(tick.Steps == all[static_cast<size_t>(index)].Steps)) {
                    text << "; first differing tick " << index;
                    break;
                }
            Differences.push_back(text.str());
        }
        return true;
    }

    std::vector<std::string> Differences;
    bool TooLong = false;  // the walk stopped before the program's ticks passed MaxTicksWalked
    int64_t Records = 0;
    int64_t Skipping = 0;  // records the check did not make every tick of
    int64_t TicksWalked = 0;

private:
    std::vector<TStepTick> Chunk;
};

class TickCheckTest : public WalkTestBase
{
protected:
    // Loads (parse, compile, plan) and compares the check with the walk.
    TCompareSink Compared(const std::vector<std::string>& lines)
    {
        Loaded(lines);
        TCompareSink sink;
        WalkProgram(*Program, sink, -1, false);
        return sink;
    }

    static std::string Describe(const std::vector<std::string>& differences)
    {
        std::string text;
        for (const std::string& difference : differences)
            text += difference + "\n";
        return text;
    }
};

// A record's ticks differ at its start (the tail of the records before, the
// turn at the joint), along its ramps and at its end; the check's ticks
// there are the walk's, and its sums too, for every program of the tests,
// generated programs with corners, arcs, cycles and offsets, at fast and
// slow ticks, with a board that takes few steps per tick and with slow
// ramps.
TEST_F(TickCheckTest, CheckMakesTheTicksTheWalkMakes)
{
    struct TSetting
    {
        const char* Name;
        int TicksPerPacket;
        double PacketMs;
        int MaxStepsPerTick;
        double Acceleration;  // of every axis; 0: the default
    };
    const TSetting settings[] = {
        {"0.5 ms ticks", 20, 10.0, 254, 0.0},
        {"3 ms ticks", 20, 60.0, 254, 0.0},
        {"5 steps per tick", 20, 10.0, 5, 0.0},
        {"slow ramps", 20, 10.0, 254, 0.5},
        {"steep ramps", 1, 1.0, 40, 400.0},
        // One tick a packet at the slowest pulse period: most records are
        // shorter than a tick, and ticks carry the tails of several.
        {"30 ms ticks", 1, 30.0, 480, 0.0},
        {"9 ms ticks", 1, 9.0, 480, 0.0},
    };
    std::vector<std::vector<std::string>> programs = plantest::TestPrograms();
    for (const std::vector<std::string>& program : plantest::GeneratedPrograms(120))
        programs.push_back(program);
    // Long records: straight moves, a circle's chords at speed, a slow crawl.
    programs.push_back({"G1 X200 F1500", "G1 X200 Y-150 Z5 F600", "G1 X0 Y0 F3000"});
    programs.push_back({"G1 X50 F2000", "G2 X50 Y0 I-50 J0", "G3 X-50 Y0 R50"});
    programs.push_back({"G1 X2 F1", "G1 X0 Y1 F7"});
    ASSERT_GT(programs.size(), 200u);
    for (const TSetting& setting : settings) {
        SetPacket(setting.TicksPerPacket, setting.PacketMs);
        Machine.MaxStepsPerTick = setting.MaxStepsPerTick;
        RestoreDefaultSettings();
        if (setting.Acceleration > 0.0)
            for (int axis = 0; axis < AxisCount; ++axis)
                AxisSettings[axis].Acceleration = setting.Acceleration;
        int64_t records = 0;
        int64_t skipping = 0;
        size_t walked = 0;
        std::vector<std::string> differences;
        for (const std::vector<std::string>& program : programs) {
            const TCompareSink sink = Compared(program);
            walked += sink.TooLong ? 0 : 1;
            records += sink.Records;
            skipping += sink.Skipping;
            for (const std::string& difference : sink.Differences)
                if (differences.size() < 10)
                    differences.push_back(program.front() + " / " + difference);
        }
        EXPECT_TRUE(differences.empty()) << setting.Name << ":\n" << Describe(differences);
        EXPECT_GT(walked, programs.size() * 9 / 10) << setting.Name;
        EXPECT_GT(records, 5000) << setting.Name;
        EXPECT_GT(skipping, 100) << setting.Name;
    }
}

// On a board of one tick a packet that takes few steps a tick, many moves
// run at the board's limit and their descents last a tick or two; a move's
// last ticks are settled against the tick before them. The check makes
// that tick too, so its ticks there are the walk's. Random programs of
// stops, arcs and Z moves, each at the figures it was found with.
TEST_F(TickCheckTest, TheLastTicksAreMadeWithTheTickBeforeThem)
{
    struct TCase
    {
        int PacketMs;
        int MaxStepsPerTick;
        double Acceleration;  // of every axis; 0: the default
        std::vector<std::string> Lines;
    };
    const TCase cases[] = {
        {26,
         14,
         0.0,
         {"G1 F138", "G1 X-0.1467 Y1.8278 Z0.8668", "G1 X-1.2459 Y4.2114 Z0.0000", "G1 X-2.4583 Y3.9887 Z0.0000",
          "G1 X-0.4642 Y-5.6056 Z0.0000", "G2 X0.6842 Y-7.2394 I1.0000 J0.0000", "G1 X-1.3158 Y-7.2394 Z0.0000",
          "G1 X0.2879 Y-4.6718 Z0.0000"}},
        {8,
         16,
         11.10,
         {"G1 F578", "G2 X-0.3461 Y-2.7051 I1.0000 J0.0000", "G1 X-2.3461 Y-2.7051 Z0.4761",
          "G1 X3.3463 Y3.7393 Z0.0000", "G3 X-2.7597 Y-5.6281 I1.0000 J0.0000", "G1 X-4.7597 Y-5.6281 Z0.4889",
          "G1 X1.8930 Y2.8842 Z0.0000", "G1 X0.2644 Y0.7673 Z0.0000", "G2 X0.4921 Y1.8251 I1.0000 J0.0000",
          "G1 X-1.5079 Y1.8251 Z0.0000"}},
        {30,
         5,
         150.45,
         {"G1 F161", "G3 X2.5302 Y-1.8245 I1.0000 J0.0000", "G1 X0.5302 Y-1.8245 Z0.0000",
          "G1 X-1.2876 Y2.7147 Z0.0000", "G1 X-0.9754 Y-3.2621 Z0.0000", "G1 X3.5341 Y1.4757 Z0.0000",
          "G2 X-4.2143 Y-1.2265 I1.0000 J0.0000", "G1 X-6.2143 Y-1.2265 Z0.0000", "G1 X4.7585 Y-1.3355 Z2.7578"}},
        {22,
         5,
         136.27,
         {"G1 F557", "G1 X-1.7879 Y-2.8434 Z0.0000", "G2 X-0.4798 Y-1.5327 I1.0000 J0.0000",
          "G1 X-2.4798 Y-1.5327 Z0.0000", "G1 X-3.8507 Y0.2752 Z1.2595", "G1 X2.6055 Y1.1602 Z2.3057",
          "G1 X4.9961 Y1.8080 Z0.0000", "G1 X3.6677 Y4.4528 Z0.3493"}},
        {26,
         5,
         57.78,
         {"G1 F497", "G1 X-0.6185 Y2.0292 Z0.0000", "G1 X-2.1595 Y0.2183 Z1.1035", "G1 X3.3458 Y-2.6307 Z0.8316",
          "G2 X-3.6953 Y4.0930 I1.0000 J0.0000", "G1 X-5.6953 Y4.0930 Z0.0000", "G3 X-6.5475 Y5.7035 I1.0000 J0.0000",
          "G1 X-8.5475 Y5.7035 Z0.0000", "G1 X-6.1661 Y6.2523 Z0.2029"}},
        {18,
         9,
         0.0,
         {"G1 F275", "G3 X2.0637 Y-2.5968 I1.0000 J0.0000", "G1 X0.0637 Y-2.5968 Z0.0000",
          "G1 X-0.6117 Y3.8926 Z0.0000", "G1 X2.2986 Y-6.3307 Z0.0000", "G1 X-3.3175 Y4.9428 Z0.0000",
          "G1 X-1.3101 Y6.1299 Z0.8753", "G2 X3.3935 Y-6.1984 I1.0000 J0.0000", "G1 X1.3935 Y-6.1984 Z0.0000"}},
        {27,
         5,
         93.36,
         {"G1 F167", "G1 X0.8479 Y-1.3736 Z0.0000", "G3 X1.1365 Y-1.9160 I1.0000 J0.0000",
          "G1 X-0.8635 Y-1.9160 Z0.0000", "G1 X-0.8638 Y-1.0529 Z0.0000", "G3 X2.9811 Y-2.1869 I1.0000 J0.0000",
          "G1 X0.9811 Y-2.1869 Z0.0000", "G1 X2.3294 Y-1.2232 Z0.0000", "G1 X0.3331 Y-0.4190 Z0.0000"}},
        {22,
         9,
         77.92,
         {"G1 F592", "G1 X1.0111 Y-0.5834 Z0.0000", "G1 X2.9947 Y-1.9128 Z0.9730", "G1 X-1.6999 Y0.7699 Z0.0000",
          "G1 X0.8653 Y-1.8347 Z1.4401", "G1 X-0.0884 Y-3.2983 Z0.0000", "G2 X1.6277 Y6.1101 I1.0000 J0.0000",
          "G1 X-0.3723 Y6.1101 Z0.0000"}},
        {27,
         5,
         55.11,
         {"G1 F475", "G1 X-0.3135 Y-1.3510 Z2.7151", "G1 X-1.5076 Y-3.3368 Z0.0000", "G1 X3.1107 Y2.7201 Z0.0000",
          "G1 X-4.1039 Y-5.7142 Z0.0028", "G2 X5.8443 Y3.3983 I1.0000 J0.0000", "G1 X3.8443 Y3.3983 Z0.0000",
          "G1 X-3.2777 Y-3.1305 Z0.0000"}},
    };
    for (const TCase& c : cases) {
        RestoreDefaultSettings();
        SetPacket(1, c.PacketMs);
        Machine.MaxStepsPerTick = c.MaxStepsPerTick;
        if (c.Acceleration > 0.0)
            for (int axis = 0; axis < AxisCount; ++axis)
                AxisSettings[axis].Acceleration = c.Acceleration;
        const TCompareSink sink = Compared(c.Lines);
        const std::string what = c.Lines.front() + " at " + std::to_string(c.PacketMs) + " ms";
        EXPECT_FALSE(sink.TooLong) << what;
        EXPECT_GT(sink.Skipping, 0) << what << ": the check jumps over some cruise";
        EXPECT_TRUE(sink.Differences.empty()) << what << ":\n" << Describe(sink.Differences);
    }
}

// Runs only the check on each record of a loaded program and keeps what it cost.
class TCostSink : public TWalkSink
{
public:
    bool Record(uint32_t, const TGCodeLine&, const TMoveLimits&, TTickMaker& ticks, bool, TTickWalk&) override
    {
        Made.push_back(CheckRecordTicks(ticks, Chunk).TicksMade);
        Count.push_back(ticks.Count());
        return true;
    }

    std::vector<int64_t> Made;
    std::vector<int64_t> Count;

private:
    std::vector<TStepTick> Chunk;
};

// The check of a record costs the same however long the record is: a move
// of 10 mm and one of 10 m each make their ramps and a few ticks around
// them; a chord of a circle of 1 km radius (6 cm long), entered and left at
// speed, as few as a chord of a circle of 100 m.
TEST_F(TickCheckTest, CheckCostDoesNotGrowWithTheRecord)
{
    // Ticks made of a record entered and left at speed: a few at each end.
    constexpr int64_t MostAtSpeed = 16;
    std::vector<int64_t> straight;
    for (const char* line : {"G1 X10 F1500", "G1 X100 F1500", "G1 X1000 F1500", "G1 X10000 F1500"}) {
        Loaded({line});
        TCostSink sink;
        WalkProgram(*Program, sink, -1, false);
        ASSERT_EQ(sink.Made.size(), 1u) << line;
        straight.push_back(sink.Made[0]);
        EXPECT_GT(sink.Count[0], sink.Made[0]) << line;
    }
    EXPECT_EQ(straight, std::vector<int64_t>(straight.size(), straight[0]));
    EXPECT_LT(straight[0], 400);

    std::vector<int64_t> chords;
    for (const char* circle : {"G2 X0 Y0 I100000 J0 F1500", "G2 X0 Y0 I1000000 J0 F1500"}) {
        Loaded({circle});
        TCostSink sink;
        WalkProgram(*Program, sink, -1, false);
        ASSERT_EQ(sink.Made.size(), static_cast<size_t>(MaxArcChords + 1)) << circle;
        // The chords between the circle's first and last few.
        const int64_t most = *std::max_element(sink.Made.begin() + 10, sink.Made.end() - 10);
        EXPECT_LE(most, MostAtSpeed) << circle;
        chords.push_back(most);
        EXPECT_GT(sink.Count[sink.Count.size() / 2], 5 * MostAtSpeed) << circle;
    }
    EXPECT_EQ(chords[0], chords[1]);
}

}  // namespace

namespace {

// A record handed a tail larger than the board takes in the ticks the check
// makes at its start (rule 1 spreads it over the ticks after): before the
// check jumps over the record's cruise, the whole tail must have gone out,
// or its sums lose what is still pending and its ticks after the jump are
// not the walk's. Each case against all the record's ticks made one by one.
TEST(TickCheckTailTest, ATailLongerThanTheFirstTicksGoesOutBeforeTheJump)
{
    constexpr int32_t Limit = 480;
    struct TCase
    {
        const char* Name;
        std::array<int32_t, 6> Steps;
        std::array<int32_t, 6> Tail;
        double Entry, Exit, Accel;
        bool Carries;
    };
    const TCase cases[] = {
        {"a long tail on a record entered at top speed",
         {0, 60000, 0, 0, 0, 0},
         {0, 4000, 0, 0, 0, 0},
         300,
         300,
         125,
         true},
        {"a long tail on a record that ends at rest",
         {0, 60000, 0, 0, 0, 0},
         {0, 4000, 0, 0, 0, 0},
         300,
         0,
         125,
         false},
        {"tails on two axes, one far longer", {30000, 50000, 0, 0, 0, 0}, {900, 5200, 0, 0, 0, 0}, 200, 200, 60, true},
        {"a tail on an axis the record does not move",
         {0, 60000, 0, 0, 0, 0},
         {3000, 0, 0, 0, 0, 0},
         300,
         300,
         125,
         true},
    };
    for (const TCase& c : cases) {
        double squares = 0.0;
        for (const int32_t steps : c.Steps)
            squares += static_cast<double>(steps) * steps;
        const double length = std::sqrt(squares);
        // The top speed below the board's limit leaves room for the tail.
        const TSpeedProfile profile = BuildSpeedProfile(length, c.Entry, c.Exit, 300.0, c.Accel, 0.4, c.Carries);
        TTickCarry carry;
        carry.Steps = c.Tail;
        carry.Last = {0, 300, 0, 0, 0, 0};
        carry.LastKnown = true;
        const TTickMaker maker(c.Steps, profile, carry, Limit);

        TTickMaker whole = maker;
        std::vector<TStepTick> all(static_cast<size_t>(whole.Count()));
        for (size_t done = 0; done < all.size();)
            done += static_cast<size_t>(whole.Fill(all.data() + done, static_cast<int32_t>(all.size() - done)));
        int64_t sums[3] = {};
        for (const TStepTick& tick : all)
            for (int axis = 0; axis < 3; ++axis)
                sums[axis] += tick.Steps[axis];

        TTickMaker checked = maker;
        std::vector<TStepTick> chunk;
        std::vector<std::pair<int64_t, TStepTick>> made;
        const TRecordTickCheck check =
            CheckRecordTicks(checked, chunk, [&made](int64_t first, std::span<const TStepTick> span) {
                for (size_t i = 0; i < span.size(); ++i)
                    made.emplace_back(first + static_cast<int64_t>(i), span[i]);
            });
        ASSERT_LT(check.TicksMade, whole.Count()) << c.Name << ": the check jumps over the cruise";
        for (int axis = 0; axis < 3; ++axis) {
            const size_t a = static_cast<size_t>(axis);
            EXPECT_EQ(check.Sums[axis], sums[axis] + whole.CarryOut().Steps[a] - c.Tail[a])
                << c.Name << " axis " << axis;
            EXPECT_EQ(check.Sums[axis], c.Steps[a]) << c.Name << " axis " << axis;
        }
        EXPECT_EQ(checked.CarryOut().Steps, whole.CarryOut().Steps) << c.Name;
        for (const auto& [index, tick] : made)
            ASSERT_EQ(tick.Steps, all[static_cast<size_t>(index)].Steps) << c.Name << ", tick " << index;
    }
}

}  // namespace
