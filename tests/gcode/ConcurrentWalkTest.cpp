// Two walks of one loaded program at once, on two threads (a run and the
// view's tick walk, a run and a check): each keeps its own state and only
// reads the program, so both hand out the very ticks and records a walk
// alone does (this file also runs under ThreadSanitizer).

#include <barrier>
#include <thread>

#include "WalkTestSupport.h"

namespace {

// Everything a walk hands to its callback, in order.
struct TWalkOutput
{
    std::vector<uint32_t> Lines;
    std::vector<TGCodeLineData> Records;
    std::vector<TStepTick> Ticks;
    bool Completed = false;
};

TWalkOutput WalkOf(const TGCodeProgram& program, int32_t chunkTicks)
{
    TWalkOutput out;
    out.Completed = program.WalkTicks(
        [&out](uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool, TTickWalk&) {
            if (ticks.First == 0) {
                out.Lines.push_back(lineIndex);
                out.Records.push_back(line);
            }
            out.Ticks.insert(out.Ticks.end(), ticks.Ticks.begin(), ticks.Ticks.end());
            return true;
        },
        -1, false, chunkTicks);
    return out;
}

void ExpectSameWalk(const TWalkOutput& walked, const TWalkOutput& alone, const char* which)
{
    EXPECT_TRUE(walked.Completed) << which;
    EXPECT_EQ(walked.Lines, alone.Lines) << which;
    ASSERT_EQ(walked.Records.size(), alone.Records.size()) << which;
    for (size_t i = 0; i < alone.Records.size(); ++i) {
        // Steps and braking tick are the walk's own: the same in every walk.
        EXPECT_EQ(walked.Records[i], alone.Records[i]) << which << " record " << i;
    }
    ASSERT_EQ(walked.Ticks.size(), alone.Ticks.size()) << which;
    size_t differing = 0;
    for (size_t i = 0; i < alone.Ticks.size(); ++i)
        differing += walked.Ticks[i].Steps == alone.Ticks[i].Steps ? 0 : 1;
    EXPECT_EQ(differing, 0u) << which;
}

class ConcurrentWalkTest : public WalkTestBase
{};

// Arcs, a drilling cycle and a chained line (sub-programs), a work offset
// and a tool length that shift the targets, feed changes and a start line:
// everything a walk keeps state for.
TEST_F(ConcurrentWalkTest, TwoWalksOfOneProgramOnTwoThreadsMakeTheTicksOfOneAlone)
{
    Machine.Offsets[2] = {1600, -960, 0, 0, 0, 0};  // steps
    std::vector<std::string> lines = {"G21 G90 G0 X0 Y0 Z5", "G55", "G43 Z2", "G1 Z-1 F300"};
    for (int i = 0; i < 40; ++i) {
        lines.push_back("G1 X" + std::to_string(10 + i) + " Y" + std::to_string(i % 7) + " F" +
                        std::to_string(600 + 100 * (i % 5)));
        lines.push_back("G2 X" + std::to_string(12 + i) + " Y" + std::to_string(i % 7) + " I1 J0");
    }
    lines.push_back("G0 Z5 G91 X1");  // chained: a second G word
    lines.push_back("G90 G81 X20 Y20 Z-2 R1 F200");
    lines.push_back("X25");
    lines.push_back("G80 G49 G54 G0 X0 Y0");
    for (int32_t startLine : {0, 30}) {
        SCOPED_TRACE(startLine);
        ASSERT_GT(Loaded(lines, startLine), 0);
        const TGCodeProgram& program = *Program;
        const std::vector<TGCodeLine> recordsBefore = program.LineRecords;
        const TWalkOutput alone = WalkOf(program, TickChunkSize);
        ASSERT_TRUE(alone.Completed);
        ASSERT_GT(alone.Records.size(), 100u);

        // Both walks start together and hand out their ticks in small
        // chunks, so they interleave all through the program.
        TWalkOutput first;
        TWalkOutput second;
        std::barrier start(2);
        std::thread other([&] {
            start.arrive_and_wait();
            second = WalkOf(program, 7);
        });
        start.arrive_and_wait();
        first = WalkOf(program, 5);
        other.join();
        ExpectSameWalk(first, alone, "first");
        ExpectSameWalk(second, alone, "second");
        // Neither walk wrote into the program.
        EXPECT_TRUE(program.LineRecords == recordsBefore);
    }
}

}  // namespace
