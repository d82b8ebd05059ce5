// Pause and resume on the simulated STB4100 board with the jog thread and the
// manual clock: a pause without movement, a jog during the pause and the
// return to the pause position (X and Y, then A, then Z), the spindle
// stopped and restored, Stop while paused, the resume point and the sub time.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimBoardJogFixture.h"

namespace {

using namespace simboardjogtest;
using sim::TLogLine;

constexpr int SpindlePin = 1;
constexpr int CounterClockwisePin = 3;

const TLogLine PausedLine{"The program is paused", lkInformation, false};
const TLogLine ResumedLine{"Program execution resumed", lkInformation, false};

std::vector<std::string> Texts(const std::vector<TLogLine>& lines)
{
    std::vector<std::string> texts;
    for (const TLogLine& line : lines)
        texts.push_back(line.Text);
    return texts;
}

class PauseOnBoard : public TSimBoardJogTest
{
protected:
    void SetUp() override
    {
        TSimBoardJogTest::SetUp();
        OutputPortDefs[ofSpindle].Assigned = 1;
        OutputPortDefs[ofSpindle].Pin = SpindlePin;
        OutputPortDefs[ofSpindleCCW].Assigned = 1;
        OutputPortDefs[ofSpindleCCW].Pin = CounterClockwisePin;
    }

    // Starts the program from where the board stands and waits until it stands paused.
    bool StartAndPause(std::unique_ptr<TGCodeProgram>& program, const std::vector<std::string>& lines)
    {
        program = MakeProgram(lines);
        program->Load(&program->Lines, nullptr, true, false);
        return RunProgram(*program) && sim::WaitUntil([] { return GetRunStackCount() == 1 && !IsRunning(); }, WaitMs);
    }
};

TEST_F(PauseOnBoard, APauseWithoutMovementOnlyPausesAndResumes)
{
    ASSERT_TRUE(ConnectBoard());
    std::unique_ptr<TGCodeProgram> program;
    ASSERT_TRUE(StartAndPause(program, {"G1 X2 F600", "M0", "G1 X3"}));
    TResumePoint point{};
    ReadResumePoint(point);
    EXPECT_EQ(point.Paused, 1);
    EXPECT_EQ(int32_t(point.Line), 1);
    // The pause counts as sub time from its first tick on: the run stands
    // paused a moment before that tick has been counted.
    EXPECT_TRUE(sim::WaitUntil([] { return GetRunSubTime() > 0; }, WaitMs)) << "the pause counts as sub time";
    Log.Take();

    EXPECT_FALSE(RunProgram(*program)) << "Start resumes";
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    // Other threads sleeping on the shared test clock may make the run grow
    // its lead; that line is not the resume's.
    std::vector<TLogLine> log = Log.Take();
    std::erase_if(log, runtest::IsLeadGrowthLine);
    EXPECT_EQ(Texts(log), (std::vector<std::string>{ResumedLine.Text, "End of program execution"}));
    ReadResumePoint(point);
    EXPECT_EQ(point.Paused, 0);
    EXPECT_EQ(int32_t(point.Line), 1);
    EXPECT_EQ(Counters()[axX], 3 * 320);
}

TEST_F(PauseOnBoard, AJogDuringThePauseIsUndoneBeforeTheProgramGoesOn)
{
    SpindleSettings.MaxSpeed = 24000;
    ASSERT_TRUE(ConnectBoard());
    std::unique_ptr<TGCodeProgram> program;
    ASSERT_TRUE(StartAndPause(program, {"G0 F900", "M4 S12000", "G1 X2 Y1 Z-1 A1 F600", "M0", "G1 X3"}));
    const auto paused = Counters();
    // The pause stops the spindle as it settles (slower builds see the paused
    // state a moment before the output has switched).
    EXPECT_TRUE(sim::WaitUntil([] { return !GetOutputFunction(ofSpindle); }, WaitMs))
        << "the spindle stops while paused";
    // The pause is logged once the spindle is off.
    std::vector<TLogLine> log;
    EXPECT_TRUE(sim::WaitUntil(
        [&] {
            const std::vector<TLogLine> more = Log.Take();
            log.insert(log.end(), more.begin(), more.end());
            return std::find(log.begin(), log.end(), PausedLine) != log.end();
        },
        WaitMs))
        << "the pause is logged";

    // The operator jogs X, Z and A away.
    SetJogSpeed(600);
    for (const int axis : {axX, axZ, axA}) {
        JogAxis(axis, +1);
        ASSERT_TRUE(sim::WaitUntil([&] { return Counters()[size_t(axis)] > paused[size_t(axis)] + 200; }, WaitMs));
        JogAxis(axis, 0);
        ASSERT_TRUE(sim::WaitUntil([] { return IsJogIdle(); }, WaitMs));
    }

    // Record the board's counters at every motion report of the return. The
    // hook is called on the writing threads until the connection ends, after
    // this body: it holds the record itself.
    struct TPath
    {
        std::mutex Lock;
        std::vector<std::array<int32_t, 4>> Counters;
    };
    auto recorded = std::make_shared<TPath>();
    OnMotionReport = [this, recorded] {
        std::lock_guard<std::mutex> guard(recorded->Lock);
        recorded->Counters.push_back(Counters());
    };
    EXPECT_FALSE(RunProgram(*program));
    ASSERT_TRUE(sim::WaitUntil([&] { return GetRunStackCount() == 0; }, WaitMs));
    OnMotionReport = nullptr;
    std::mutex& lock = recorded->Lock;
    const std::vector<std::array<int32_t, 4>>& path = recorded->Counters;

    log = Log.Take();
    const std::vector<std::string> texts = Texts(log);
    const auto goBack = std::find(texts.begin(), texts.end(), "GOTO LAST POSITION");
    const auto spindle = std::find(texts.begin(), texts.end(), "Spindle rotation counterclockwise");
    const auto resumed = std::find(texts.begin(), texts.end(), ResumedLine.Text);
    ASSERT_NE(goBack, texts.end());
    ASSERT_NE(spindle, texts.end());
    EXPECT_LT(goBack, spindle) << "the spindle turns again only after the return";
    EXPECT_LT(spindle, resumed);
    EXPECT_TRUE(GetOutputFunction(ofSpindleCCW));
    EXPECT_EQ(GetSpindleValue(), 25000) << "12000 of 24000 rpm";

    // X returns first, then A, then Z; the program then goes on to X3.
    std::lock_guard<std::mutex> guard(lock);
    const auto back = [&](size_t axis) {
        return size_t(std::find_if(path.begin(), path.end(),
                                   [&](const std::array<int32_t, 4>& c) { return c[axis] == paused[axis]; }) -
                      path.begin());
    };
    const auto zMoves = [&] {
        return size_t(std::find_if(path.begin(), path.end(),
                                   [&](const std::array<int32_t, 4>& c) { return c[axZ] != path.front()[axZ]; }) -
                      path.begin());
    };
    ASSERT_LT(back(axZ), path.size());
    EXPECT_LT(back(axX), back(axA));
    EXPECT_LE(back(axA), zMoves()) << "Z moves last";
    const auto atPause = std::find_if(path.begin(), path.end(), [&](const std::array<int32_t, 4>& c) {
        return c[0] == paused[0] && c[1] == paused[1] && c[2] == paused[2] && c[3] == paused[3];
    });
    EXPECT_NE(atPause, path.end()) << "the return ends exactly at the pause position";
    EXPECT_EQ(Counters()[axX], 3 * 320);
    EXPECT_EQ(Counters()[axZ], -320);
}

TEST_F(PauseOnBoard, StopWhilePausedEndsTheRunWithoutMoving)
{
    ASSERT_TRUE(ConnectBoard());
    std::unique_ptr<TGCodeProgram> program;
    ASSERT_TRUE(StartAndPause(program, {"G1 X2 F600", "M0", "G1 X3"}));
    SetJogSpeed(600);
    JogAxis(axY, +1);
    ASSERT_TRUE(sim::WaitUntil([&] { return Counters()[axY] > 100; }, WaitMs));
    JogAxis(axY, 0);
    ASSERT_TRUE(sim::WaitUntil([] { return IsJogIdle(); }, WaitMs));
    const auto jogged = Counters();
    Log.Take();

    StopAllRuns("");
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    const std::vector<std::string> texts = Texts(Log.Take());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "GOTO LAST POSITION"), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), ResumedLine.Text), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "End of program execution"), 1);
    EXPECT_EQ(Counters(), jogged);
}

TEST_F(PauseOnBoard, AReturnThatDoesNotArriveEndsTheRun)
{
    ASSERT_TRUE(ConnectBoard());
    std::unique_ptr<TGCodeProgram> program;
    ASSERT_TRUE(StartAndPause(program, {"G1 X2 F600", "M0", "G1 X3"}));
    SetJogSpeed(600);
    JogAxis(axX, +1);
    ASSERT_TRUE(sim::WaitUntil([&] { return Counters()[axX] > 2 * 320 + 100; }, WaitMs));
    JogAxis(axX, 0);
    ASSERT_TRUE(sim::WaitUntil([] { return IsJogIdle(); }, WaitMs));
    Log.Take();

    // The return run's writes fail: it ends with the communication error,
    // and the paused run must not go on cutting from where the machine is.
    // The return run's opening packet is held until the writes fail.
    // The hook is called on the writing threads until the connection ends,
    // after this body: it holds its two flags itself.
    struct TFlags
    {
        std::atomic<bool> Reached{false};
        std::atomic<bool> Failing{false};
    };
    auto flags = std::make_shared<TFlags>();
    OnMotionReport = [flags] {
        flags->Reached.store(true);
        sim::WaitUntil([&flags] { return flags->Failing.load(); }, WaitMs);
    };
    EXPECT_FALSE(RunProgram(*program));
    ASSERT_TRUE(sim::WaitUntil([&flags] { return flags->Reached.load(); }, WaitMs));
    Backend.SetFailWrites(BoardPath, true);
    flags->Failing.store(true);
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    Backend.SetFailWrites(BoardPath, false);
    OnMotionReport = nullptr;
    const std::vector<TLogLine> log = Log.Take();
    const std::vector<std::string> texts = Texts(log);
    EXPECT_TRUE(std::find_if(log.begin(), log.end(), [](const TLogLine& line) {
                    return line.Text.rfind("The machine did not return", 0) == 0 && line.Kind == lkError;
                }) != log.end());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), ResumedLine.Text), 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "GOTO LAST POSITION"), 1);
}

}  // namespace
