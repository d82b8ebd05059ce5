// The run stack and run control: starting, resuming, stopping, the queries,
// nested runs and their messages, the 100-run limit, a nested run that could
// not start, a lower run that ends before the run above it, and the run
// tokens with which a caller follows and stops its own run.
//
// A run is held at a known point by a board that does not take the run's
// first packet (its opening empty packet) until a gate opens: every run sends
// from a thread of its own, so a thread's first packet is its run's start.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RunTestSupport.h"
#include "machine/LayerWiring.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/jog/JogState.h"

namespace {

using namespace runtest;
using sim::TLogLine;

class RunStackTest : public TRunTest
{
protected:
    void TearDown() override
    {
        Gate.SetEvent();
        TRunTest::TearDown();
        ResetJogState();
    }

    // Holds the start of the runs whose start number (1-based, in the order
    // they reach the hook) is at least from, until the gate opens.
    void HoldRunsFrom(int from)
    {
        Driver.OnMotion = [this, from](int) {
            thread_local bool started = false;  // a new run's thread starts with false
            if (!started) {
                started = true;
                if (++FStarts >= from)
                    Gate.WaitFor(20000);
            }
            return true;
        };
    }

    int Starts() const { return FStarts.load(); }

    TEvent Gate;

private:
    std::atomic<int> FStarts{0};
};

TEST_F(RunStackTest, QueriesOnAnEmptyStack)
{
    TGCodeProgram program;
    EXPECT_FALSE(IsRunning());
    EXPECT_EQ(GetRunState(), 0);
    EXPECT_EQ(GetProgramRunState(&program), 0);
    EXPECT_EQ(GetProgramRunState(nullptr), 0);
    EXPECT_EQ(GetProgramRunLine(&program), -1);
    EXPECT_EQ(GetProgramRunLine(nullptr), -1);
    EXPECT_EQ(GetRunStartTime(), 0);
    EXPECT_EQ(GetRunTotalTime(), 0);
    EXPECT_EQ(GetRunSubTime(), 0);
    EXPECT_FALSE(StopAllRuns("Stop button activated."));
    EXPECT_TRUE(Log.Take().empty());
}

TEST_F(RunStackTest, EmergencyStopInputStartsNothingNotEvenAMacro)
{
    Driver.EmergencyStop = true;
    auto program = MakeProgram({"G1 X1 F600"});
    EXPECT_FALSE(RunProgram(*program));
    EXPECT_FALSE(RunProgram(MakeProgram({"G0 X0"}), "GOTO ZERO"));
    EXPECT_EQ(GetRunStackCount(), 0);
    EXPECT_EQ(program->Run, nullptr);
    EXPECT_TRUE(WaitForRunsEnded(0));
    EXPECT_TRUE(Driver.Events().empty());
}

TEST_F(RunStackTest, StartWhilePauseIsRequestedWithdrawsTheRequest)
{
    HoldRunsFrom(1);
    auto program = MakeProgram({"G1 X1 F600"});
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitUntil([this] { return Starts() == 1; }));
    PauseRun();
    EXPECT_EQ(GetRunState(), 2);
    EXPECT_EQ(GetProgramRunState(program.get()), 2);
    EXPECT_TRUE(IsRunning()) << "a requested pause not yet reached still counts as running";

    EXPECT_FALSE(RunProgram(*program));
    EXPECT_EQ(GetRunState(), 1);
    EXPECT_EQ(GetRunStackCount(), 1) << "no second run";
    Gate.SetEvent();
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_EQ(Log.Take().back(), EndLine);
    EXPECT_EQ(GetRunState(), 0);
}

TEST_F(RunStackTest, StartOnARunningProgramStopsItsRun)
{
    HoldRunsFrom(1);
    auto program = MakeProgram({"G1 X1 F600"});
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitUntil([this] { return Starts() == 1; }));
    EXPECT_FALSE(RunProgram(*program));
    Gate.SetEvent();
    ASSERT_TRUE(WaitForRunsEnded(20000));
    // Only the opening and closing packets: the walk ended at its first line.
    const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_TRUE(packets[0].IsEmptyPacket());
    EXPECT_TRUE(packets[1].IsEmptyPacket());
    EXPECT_EQ(Log.Take().back(), EndLine);
}

TEST_F(RunStackTest, StopAllRunsAsksAndLogsButDoesNotWait)
{
    HoldRunsFrom(1);
    auto program = MakeProgram({"G1 X1 F600"});
    ASSERT_TRUE(RunProgram(*program, "job"));
    ASSERT_TRUE(WaitUntil([this] { return Starts() == 1; }));
    Log.Take();
    EXPECT_TRUE(StopAllRuns("Stop button activated."));
    EXPECT_TRUE(IsRunning()) << "the run is still on the stack until it has ended";
    EXPECT_EQ(GetRunStackCount(), 1);
    Gate.SetEvent();
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_FALSE(IsRunning());
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"Stop button activated.", lkError, false}, EndLine}));
}

// A macro started while the main program stands paused goes above it and
// posts only its title; a nested run with an empty title posts an empty
// line; neither posts the end line.
TEST_F(RunStackTest, MacroWhilePausedIsPushedAboveAndLogsOnlyItsTitle)
{
    HoldRunsFrom(2);
    auto main = MakeProgram({"G1 X1 F600", "M0", "G1 X2"});
    ASSERT_TRUE(RunProgram(*main, "main"));
    ASSERT_TRUE(WaitUntil([] { return GetRunState() == 2 && !IsRunning(); }));
    Log.Take();

    auto macro = MakeProgram({"G0 X0.5"});
    TGCodeProgram* macroProgram = macro.get();
    ASSERT_TRUE(RunProgram(std::move(macro), "GOTO ZERO"));
    ASSERT_TRUE(WaitUntil([this] { return Starts() == 2; }));
    EXPECT_EQ(GetRunStackCount(), 2);
    EXPECT_EQ(GetProgramRunState(macroProgram), 1);
    EXPECT_TRUE(IsRunning()) << "the macro on top runs";
    Gate.SetEvent();
    ASSERT_TRUE(WaitUntil([] { return GetRunStackCount() == 1; }));
    EXPECT_FALSE(IsRunning());

    ASSERT_TRUE(RunProgram(MakeProgram({"G0 X0"}), ""));
    ASSERT_TRUE(WaitUntil([] { return GetRunStackCount() == 1; }));
    // The paused run's polling moves the shared manual clock on while the
    // macro was held at its first packet and while it sends, which the macro
    // may take for a late wake-up: its lead's growth is not what this is about.
    std::vector<TLogLine> log = Log.Take();
    std::erase_if(log, IsLeadGrowthLine);
    EXPECT_EQ(log, (std::vector<TLogLine>{{"GOTO ZERO", lkInformation, false}, {"", lkInformation, false}}));

    EXPECT_FALSE(RunProgram(*main));
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"Program execution resumed", lkInformation, false}, EndLine}));
}

// Stopping everything while a macro runs above a paused program: the paused
// run may end first; its entry goes and the macro stays the top run.
TEST_F(RunStackTest, ALowerRunEndingFirstLeavesNoEntryBehind)
{
    HoldRunsFrom(2);
    auto main = MakeProgram({"G1 X1 F600", "M0", "G1 X2"});
    ASSERT_TRUE(RunProgram(*main));
    ASSERT_TRUE(WaitUntil([] { return GetRunState() == 2 && !IsRunning(); }));
    auto macro = MakeProgram({"G0 X0.5"});
    TGCodeProgram* macroProgram = macro.get();
    ASSERT_TRUE(RunProgram(std::move(macro), "GOTO ZERO"));
    ASSERT_TRUE(WaitUntil([this] { return Starts() == 2; }));

    EXPECT_TRUE(StopAllRuns("Stop button activated."));
    ASSERT_TRUE(WaitUntil([&] { return GetProgramRunState(main.get()) == 0; }));
    EXPECT_EQ(GetRunStackCount(), 1);
    EXPECT_EQ(GetProgramRunState(macroProgram), 1);
    EXPECT_EQ(GetRunState(), 1);
    EXPECT_EQ(main->Run, nullptr);
    Gate.SetEvent();
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_EQ(GetRunStackCount(), 0);
}

// The stack holds 100 runs; a 101st is refused, and a nested run that could
// not be pushed (stack full, or the emergency stop) is a failure for the run
// that asked for it.
TEST_F(RunStackTest, TheHundredAndFirstRunIsRefusedAndANestedRunThatNeverStartedFails)
{
    HoldRunsFrom(1);
    for (int i = 0; i < RunStackCapacity; ++i)
        ASSERT_TRUE(RunProgram(MakeProgram({"G0 X0.1"}), "macro")) << "run " << i;
    EXPECT_EQ(GetRunStackCount(), RunStackCapacity);
    EXPECT_FALSE(RunProgram(MakeProgram({"G0 X0.1"}), "one too many"));
    EXPECT_EQ(GetRunStackCount(), RunStackCapacity);

    auto parentProgram = MakeProgram({"M6 T1"});
    TCNCSend parent(*parentProgram, "parent");
    EXPECT_FALSE(parent.RunSubProgram(MakeProgram({"G0 Z5"}), "GOTO MAX Z"));

    StopAllRuns("");
    Gate.SetEvent();
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_EQ(GetRunStackCount(), 0);

    Driver.EmergencyStop = true;
    EXPECT_FALSE(parent.RunSubProgram(MakeProgram({"G0 Z5"}), "GOTO MAX Z"));
    EXPECT_EQ(GetRunStackCount(), 0);
}

TEST_F(RunStackTest, RunSubProgramWaitsForTheNestedRunAndCountsItsTime)
{
    auto parentProgram = MakeProgram({"M6 T1"});
    TCNCSend parent(*parentProgram, "parent");
    EXPECT_TRUE(parent.RunSubProgram(MakeProgram({"G0 Z5"}), "GOTO MAX Z"));
    EXPECT_EQ(GetRunStackCount(), 0) << "returns only once the nested run has left the stack";
    EXPECT_GE(parent.SubTime(), 200 * NsPerMs) << "at least the nested run's settling time";
    EXPECT_GT(Driver.Count(TEventKind::Motion), 2);

    parent.Terminate();
    EXPECT_FALSE(parent.RunSubProgram(MakeProgram({"G0 Z6"}), "GOTO MAX Z"))
        << "a stopped run abandons its sequence after the nested run";
    EXPECT_EQ(GetRunStackCount(), 0);
}

// The GUI reads a run's line through the program's link while runs start and
// end; a run's line lock must never be gone while a reader can still reach it
// (the sanitizer builds would see a use after free or a race).
TEST_F(RunStackTest, ReadingTheRunLineWhileRunsEndIsSafe)
{
    auto program = MakeProgram({"G1 X0.2 F600", "G1 X0.4"});
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            EXPECT_LE(GetProgramRunLine(program.get()), 1);
            GetRunState();
            GetRunSubTime();
        }
    });
    for (int i = 0; i < 5; ++i)
        RunToEnd(*program);
    done = true;
    reader.join();
    EXPECT_EQ(GetProgramRunLine(program.get()), -1);
}

// The stop-everything routine: spindle value 0, spindle outputs 0, 2, 1 off
// in that order, runs stopped with the message, jogging and tool-zero stopped.
TEST_F(RunStackTest, EmergencyStopStopsEverything)
{
    AssignOutput(ofSpindle, 1);
    AssignOutput(ofSpindleCW, 2);
    AssignOutput(ofSpindleCCW, 3);
    // Two axes jogging, one of them already at speed.
    SetJogSpeed(600);
    JogAxis(0, 1);
    JogAxis(1, -1);
    {
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        jog.Motion.Axes[0].CurrentVelocity = jog.Motion.Axes[0].TargetVelocity;
    }
    TJogMotion motion;
    CopyJogState(motion);
    ASSERT_GT(motion.Axes[0].TargetVelocity, 0.0);
    ASSERT_LT(motion.Axes[1].TargetVelocity, 0.0);

    EmergencyStop("Emergency stop pressed.", false);
    EXPECT_TRUE(Log.Take().empty()) << "no run, and not asked to log always";
    CopyJogState(motion);
    for (int axis = 0; axis < AxisCount; ++axis) {
        EXPECT_EQ(motion.Axes[size_t(axis)].TargetVelocity, 0.0) << "axis " << axis;
        EXPECT_EQ(motion.Axes[size_t(axis)].CurrentVelocity, 0.0) << "axis " << axis << ": at rest at once, no ramp";
    }
    EmergencyStop("Emergency stop pressed.", true);
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"Emergency stop pressed.", lkError, false}}));

    std::vector<std::pair<int, bool>> outputs;
    for (const TDriverEvent& e : Driver.Events(TEventKind::Output))
        outputs.emplace_back(e.Pin, e.On);
    const std::vector<std::pair<int, bool>> once = {{1, false}, {3, false}, {2, false}};
    ASSERT_GE(outputs.size(), 3u);
    outputs.resize(3);
    EXPECT_EQ(outputs, once);
    const std::vector<TDriverEvent> spindle = Driver.Events(TEventKind::Spindle);
    ASSERT_FALSE(spindle.empty());
    EXPECT_EQ(spindle.front().Value, 0);

    HoldRunsFrom(1);
    auto program = MakeProgram({"G1 X1 F600"});
    ASSERT_TRUE(RunProgram(*program));
    EmergencyStop("Emergency stop button activated.", true);
    Gate.SetEvent();
    ASSERT_TRUE(WaitForRunsEnded(20000));
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), TLogLine{"Emergency stop button activated.", lkError, false}), 1)
        << "logged once, by the stop of the run";
    EXPECT_EQ(Driver.Count(TEventKind::Motion), 2) << "stopped before its first line";
}

// A macro started for the coordinate panel is a run of its own, with its title.
TEST_F(RunStackTest, AMacroRunsUnderItsTitle)
{
    EXPECT_FALSE(IsRunning());
    HoldRunsFrom(1);
    ASSERT_TRUE(RunMacroProgram({"G00X1", "G00Y1"}, "GOTO ZERO"));
    EXPECT_TRUE(IsRunning());
    Gate.SetEvent();
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_FALSE(IsRunning());
    EXPECT_GT(Driver.Count(TEventKind::Motion), 2);
    const TLogLine started{"Starting execution \"GOTO ZERO\"", lkInformation, false};
    EXPECT_EQ(Log.Take().front(), started);
}

// ---- run tokens ---------------------------------------------------------------

// A token answers while its run is on the stack and never again; each run
// gets a new one, and a run that does not start gets 0.
TEST_F(RunStackTest, ATokenLivesWithItsRunAndIsNeverGivenTwice)
{
    EXPECT_FALSE(IsRunAlive(0));
    EXPECT_FALSE(StopRun(0, "Stop pressed"));
    HoldRunsFrom(1);
    const TRunToken first = RunOwnedProgram(MakeProgram({"G91", "G01X1F300"}), "CALCULATE IMPULSES FOR X");
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(WaitUntil([this] { return Starts() == 1; }));
    EXPECT_TRUE(IsRunAlive(first));
    EXPECT_TRUE(IsRunning());
    Gate.SetEvent();
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_FALSE(IsRunAlive(first)) << "the run has ended and freed its program";
    Log.Take();
    EXPECT_FALSE(StopRun(first, "Stop pressed"));
    EXPECT_TRUE(Log.Take().empty()) << "nothing is logged for a run that is gone";

    std::vector<TRunToken> tokens{first};
    for (int i = 0; i < 3; ++i) {
        const TRunToken next = RunOwnedProgram(MakeProgram({"G0 X0.1"}), "macro");
        ASSERT_NE(next, 0u);
        EXPECT_GT(next, tokens.back()) << "a token is never given twice";
        tokens.push_back(next);
        ASSERT_TRUE(WaitForRunsEnded(20000));
        EXPECT_FALSE(IsRunAlive(next));
    }

    Driver.EmergencyStop = true;
    EXPECT_EQ(RunOwnedProgram(MakeProgram({"G0 X0.1"}), "macro"), 0u) << "refused: no token";
    EXPECT_EQ(RunOwnedProgram(nullptr, "macro"), 0u);
    EXPECT_EQ(GetRunStackCount(), 0);
}

// A move started above a paused program, and a run pushed above the move:
// stopping the move's token stops the move and the run above it, never the
// paused program below, which stays on the stack paused and can be resumed.
TEST_F(RunStackTest, StopRunStopsItsRunAndTheRunsAboveButNotThePausedProgramBelow)
{
    HoldRunsFrom(2);
    auto main = MakeProgram({"G1 X1 F600", "M0", "G1 X2"});
    ASSERT_TRUE(RunProgram(*main, "main"));
    ASSERT_TRUE(WaitUntil([] { return GetRunState() == 2 && !IsRunning(); }));
    const int packetsBefore = Driver.Count(TEventKind::Motion);

    const TRunToken move = RunOwnedProgram(MakeProgram({"G91", "G01X50F300"}), "CALCULATE IMPULSES FOR X");
    ASSERT_NE(move, 0u);
    const TRunToken above = RunOwnedProgram(MakeProgram({"G0 Y1"}), "above");
    ASSERT_NE(above, 0u);
    ASSERT_TRUE(WaitUntil([this] { return Starts() == 3; }));
    EXPECT_EQ(GetRunStackCount(), 3);
    Log.Take();

    EXPECT_TRUE(StopRun(move, "Stop pressed"));
    EXPECT_EQ(Log.Take(), (std::vector<TLogLine>{{"Stop pressed", lkError, false}}));
    EXPECT_TRUE(IsRunAlive(move)) << "asked to stop, not yet ended";
    Gate.SetEvent();
    ASSERT_TRUE(WaitUntil([] { return GetRunStackCount() == 1; }));
    EXPECT_FALSE(IsRunAlive(move));
    EXPECT_FALSE(IsRunAlive(above));
    EXPECT_EQ(GetProgramRunState(main.get()), 2) << "the paused program is still there, paused";
    EXPECT_FALSE(IsRunning());
    // The stopped runs moved nothing: the 50 mm move never went out.
    const std::vector<TDriverEvent> packets = Driver.Events(TEventKind::Motion);
    ASSERT_GE(packets.size(), size_t(packetsBefore) + 4) << "each stopped run opens and closes its stream";
    for (size_t i = size_t(packetsBefore); i < packets.size(); ++i)
        EXPECT_TRUE(packets[i].IsEmptyPacket()) << "packet " << i;

    EXPECT_FALSE(RunProgram(*main)) << "Start resumes it";
    ASSERT_TRUE(WaitForRunsEnded(20000));
    EXPECT_EQ(Log.Take().back(), EndLine);
}

// Tokens asked and stopped from another thread while runs start and end
// (the ThreadSanitizer build runs this too).
TEST_F(RunStackTest, TokensAreAskedAndStoppedSafelyWhileRunsEnd)
{
    std::atomic<TRunToken> latest{0};
    std::atomic<bool> done{false};
    std::thread asker([&] {
        TRunToken seen = 0;
        while (!done.load()) {
            const TRunToken token = latest.load();
            IsRunAlive(token);
            if (token != seen && token % 2 == 0)
                StopRun(token, "");
            seen = token;
        }
    });
    TRunToken previous = 0;
    for (int i = 0; i < 6; ++i) {
        const TRunToken token = RunOwnedProgram(MakeProgram({"G1 X0.2 F600", "G1 X0.4"}), "macro");
        ASSERT_GT(token, previous);
        previous = token;
        latest.store(token);
        ASSERT_TRUE(WaitForRunsEnded(20000));
        EXPECT_FALSE(IsRunAlive(token));
    }
    done = true;
    asker.join();
    EXPECT_EQ(GetRunStackCount(), 0);
}

}  // namespace
