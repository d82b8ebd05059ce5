// Stopping a load from another thread (TLoadCancel): each loop of Load, the
// plan pass and the tick check looks at the raised flag and ends with
// nothing loaded and nothing logged; the flag belongs to the loading thread
// alone; and the vertex walk of a view may read a compiled program while
// another thread plans and checks it (built for ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "GCodeTestSupport.h"
#include "gcode/Executor.h"
#include "gcode/InterpreterInternal.h"

namespace {

// A program with every kind of record the loops meet: straight moves, arcs
// (sub-programs of chords), drilling cycles and chained lines.
std::vector<std::string> MixedProgram(int groups)
{
    std::vector<std::string> lines{"G21 G90 G17 F600", "G0 Z2"};
    for (int i = 0; i < groups; ++i) {
        const double x = (i % 40) * 2.0;
        const double y = (i / 40 % 40) * 2.0;
        lines.push_back("G1 X" + std::to_string(x) + " Y" + std::to_string(y) + " Z-1");
        lines.push_back("G2 X" + std::to_string(x + 1.0) + " Y" + std::to_string(y) + " I0.5 J0");
        if (i % 25 == 0) {
            lines.push_back("G81 X" + std::to_string(x) + " Y" + std::to_string(y + 1.0) + " Z-2 R1 F100");
            lines.push_back("G80");
        }
        if (i % 10 == 0)
            lines.push_back("G0 Z2 G1 Z-1 F600");  // a second G word: a chained line
    }
    lines.push_back("G0 Z5");
    return lines;
}

struct TVertex
{
    int32_t Line = 0;
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
    bool operator==(const TVertex&) const = default;
};

std::vector<TVertex> Vertices(TGCodeProgram& program)
{
    std::vector<TVertex> vertices;
    program.WalkVertices(
        [&](int32_t line, const TGCodeBlock& target) {
            vertices.push_back({line, target.Coord[axX], target.Coord[axY], target.Coord[axZ]});
        },
        -1);
    return vertices;
}

class LoadCancelTest : public GCodeTest
{};

// With the flag raised, each phase ends at its first look: parse and compile
// through Load, compile alone, the plan pass and the tick check. Nothing is
// left to run or draw, nothing is logged, and the same object loads in full
// once the flag is gone.
TEST_F(LoadCancelTest, EveryPhaseStopsAtARaisedFlag)
{
    const std::vector<std::string> text = MixedProgram(200);
    TLoadCancel cancel;
    cancel.Request();
    const TDevicePosition origin{};

    {
        SCOPED_TRACE("parse");
        TGCodeProgram program;
        program.Lines = text;
        {
            const TLoadCancel::TScope scope(cancel);
            EXPECT_EQ(program.Load(&program.Lines, &origin, true, true), 0);
        }
        EXPECT_EQ(program.Lines, text);
        EXPECT_EQ(program.BlockCount(), 0);
        EXPECT_EQ(program.LineCount(), 0);
        EXPECT_EQ(program.TotalTimeMs, 0);
        // Once the flag is gone the same object loads in full.
        EXPECT_GT(program.Load(&program.Lines, &origin, true, true), 0);
        EXPECT_EQ(program.LineCount(), static_cast<int32_t>(text.size()));
    }

    // Parsed and compiled without the flag, then each later phase with it.
    auto compiled = [&] {
        auto program = Compiled(text);
        EXPECT_EQ(program->LineCount(), static_cast<int32_t>(text.size()));
        return program;
    };
    {
        SCOPED_TRACE("compile");
        // Straight moves only: no expansion's own loop looks first.
        auto program = Compiled({"G21 G90 G1 F600", "X1", "Y1", "X0", "Y0"});
        const TLoadCancel::TScope scope(cancel);
        EXPECT_THROW(Compile(*program), TLoadCancelled);
    }
    {
        SCOPED_TRACE("plan");
        auto program = compiled();
        const TLoadCancel::TScope scope(cancel);
        EXPECT_FALSE(program->PlanSpeeds());
        EXPECT_EQ(program->LineCount(), 0);
        EXPECT_EQ(program->BlockCount(), 0);
    }
    {
        SCOPED_TRACE("estimate");
        auto program = compiled();
        ASSERT_TRUE(program->PlanSpeeds());
        const TLoadCancel::TScope scope(cancel);
        EXPECT_EQ(program->EstimateTotalTime(), 0);
        EXPECT_EQ(program->LineCount(), 0);
        EXPECT_EQ(program->BlockCount(), 0);
    }
    {
        SCOPED_TRACE("tick check");
        auto program = compiled();
        ASSERT_TRUE(program->PlanSpeeds());
        EXPECT_GT(program->EstimateTotalTime(), 0);
        const TLoadCancel::TScope scope(cancel);
        EXPECT_THROW(program->CheckTicks(), TLoadCancelled);
    }
    EXPECT_TRUE(LogLines().empty());
}

// A load held right after compiling, its flag raised by another thread: the
// plan ends at its next record and leaves nothing. Meanwhile the same text
// loads in full on this thread: the flag belongs to the loading thread alone
// (a macro loads on the runner's thread while the window loads its program).
TEST_F(LoadCancelTest, AFlagRaisedByAnotherThreadEndsOnlyThatThreadsLoad)
{
    const std::vector<std::string> text = MixedProgram(2000);
    TLoadCancel cancel;
    std::promise<void> compiledPromise;
    std::promise<void> raisedPromise;
    std::shared_future<void> raised = raisedPromise.get_future().share();
    TGCodeProgram cancelled;
    cancelled.Lines = text;
    int64_t cancelledTime = -1;
    const TDevicePosition origin{};
    std::thread loader([&] {
        const TLoadCancel::TScope scope(cancel);
        cancelledTime = cancelled.Load(&cancelled.Lines, &origin, true, true, [&] {
            compiledPromise.set_value();
            raised.wait();
        });
    });
    compiledPromise.get_future().wait();
    EXPECT_EQ(cancelled.LineCount(), static_cast<int32_t>(text.size()));
    cancel.Request();

    TGCodeProgram full;
    full.Lines = text;
    EXPECT_GT(full.Load(&full.Lines, &origin, true, true), 0);
    EXPECT_EQ(full.LineCount(), static_cast<int32_t>(text.size()));
    EXPECT_NE(full.SubProgramAt(3), nullptr);  // the first arc

    raisedPromise.set_value();
    loader.join();
    EXPECT_EQ(cancelledTime, 0);
    EXPECT_EQ(cancelled.LineCount(), 0);
    EXPECT_EQ(cancelled.BlockCount(), 0);
    EXPECT_EQ(cancelled.Lines, text);
    EXPECT_TRUE(LogLines().empty());
}

// The main window draws a program once it is compiled while its worker
// plans and checks it: the vertex walk reads blocks, the sub-program links
// and the start, the plan and the check write each record's exit speed,
// brake tick and steps. The path drawn during the plan is the path after it.
TEST_F(LoadCancelTest, TheVertexWalkReadsAProgramWhileItIsPlannedAndChecked)
{
    const std::vector<std::string> text = MixedProgram(3000);
    const TDevicePosition origin{};
    TGCodeProgram reference;
    reference.Lines = text;
    reference.Load(&reference.Lines, &origin, true, true);
    const std::vector<TVertex> path = Vertices(reference);
    ASSERT_GT(path.size(), text.size());

    TGCodeProgram program;
    program.Lines = text;
    std::promise<void> compiledPromise;
    std::atomic<bool> planned{false};
    int64_t total = 0;
    std::thread loader([&] {
        total = program.Load(&program.Lines, &origin, true, true, [&] { compiledPromise.set_value(); });
        planned.store(true);
    });
    compiledPromise.get_future().wait();
    int walks = 0;
    do {
        EXPECT_EQ(program.LineCount(), static_cast<int32_t>(text.size()));
        EXPECT_TRUE(Vertices(program) == path) << "walk " << walks;
        ++walks;
    } while (!planned.load());
    loader.join();
    EXPECT_EQ(total, reference.TotalTimeMs);
    EXPECT_TRUE(Vertices(program) == path);
}

}  // namespace
