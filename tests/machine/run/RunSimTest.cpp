// Runs on the simulated STB4100 board behind the simulated HID backend, with
// the real driver, connection, reader thread and status poll: the board's
// counters end at the program's end position; the board never holds more than
// the run's lead of motion and never runs dry on the way; a USB write that fails mid-run ends the run with the
// communication error; and a run that is stopped and started again leaves
// the runner, reader and poll threads clean (the ThreadSanitizer build runs
// this too).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimBoardFixture.h"
#include "RunTestSupport.h"
#include "devices/Stb4100Driver.h"
#include "machine/LayerWiring.h"
#include "machine/connection/StatusPoll.h"
#include "sim/SimSTB4100.h"

namespace {

using namespace runtest;
using sim::TLogLine;
using sim::TSimSTB4100;
using simboardtest::BoardPath;

constexpr int WaitMs = simboardtest::BoardWaitMs;
constexpr int BoardPeriodMs = 5;  // the driver's default pulse period id

class RunOnBoard : public simboardtest::TSimBoardTest
{
protected:
    void SetUp() override
    {
        SetClock(&Clock);
        TSimBoardTest::SetUp();
        RecordMotionReports();
    }

    void TearDown() override
    {
        StopAllRuns("");
        EXPECT_TRUE(WaitForRunsEnded(WaitMs));
        TSimBoardTest::TearDown();
        SetClock(nullptr);
    }

    TManualClock Clock;
};

TEST_F(RunOnBoard, CountersEndAtTheProgramsEndAndTheBoardNeverHoldsMoreThanTheLead)
{
    ASSERT_TRUE(Connect());
    // The connection starts the jog thread, whose idle sleeps would move the
    // shared test clock on behind the run's back and look like a late
    // wake-up: this run must be the only thread that moves the time.
    ASSERT_TRUE(StopJogThread());
    ASSERT_TRUE(PositionSettled());
    auto program = MakeProgram({"G1 X5 Y2 F600", "G1 X-1 Z0.5", "G0 A3"});
    ASSERT_TRUE(RunProgram(*program, "board"));
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));

    const std::array<int32_t, TSimSTB4100::AxisCount> expected = {StepPosition(0, -1.0), StepPosition(1, 2.0),
                                                                  StepPosition(2, 0.5), StepPosition(3, 3.0)};
    EXPECT_EQ(Sim.Counters(), expected);

    const std::vector<int64_t> times = MotionTimes();
    ASSERT_GT(times.size(), 100u);
    TBoardQueue board(BoardPeriodMs * NsPerMs);
    const int64_t lead = LeadNsHere(BoardPeriodMs);
    int64_t most = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        const int64_t queued = board.Receive(times[i]);
        ASSERT_LE(queued, lead) << "motion report " << i;
        // After the first program packet, before the closing one.
        if (i >= 2 && i + 1 < times.size()) {
            ASSERT_GT(queued, 0) << "motion report " << i;
        }
        most = std::max(most, queued);
    }
    EXPECT_EQ(most, lead);
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_TRUE(HasLine(log, {"Starting execution \"board\"", lkInformation, false}));
    EXPECT_EQ(log.back(), EndLine);
}

TEST_F(RunOnBoard, AFailedUsbWriteMidRunEndsTheRunWithTheCommunicationError)
{
    ASSERT_TRUE(Connect());
    constexpr int FailAfter = 40;
    OnMotionReport = [this](int number) {
        if (number == FailAfter)
            Backend.SetFailWrites(BoardPath, true);
    };
    auto program = MakeProgram({"G1 X5 F600"});
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    EXPECT_EQ(int(MotionTimes().size()), FailAfter);
    const std::vector<TLogLine> log = Log.Take();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], CommunicationError);
    EXPECT_EQ(log.back(), EndLine);
    Backend.SetFailWrites(BoardPath, false);
}

// Run, stop mid-way, run again to the end, with the reader and the status
// poll running all the while.
TEST_F(RunOnBoard, RunStopAndRestartWithReaderAndStatusPoll)
{
    DeviceSettings.ScanPeriodMs = 2;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(IsStatusPollRunning());

    // Called on the writing threads until the connection ends: the hook holds its flag.
    auto stopOnce = std::make_shared<std::atomic<bool>>(true);
    OnMotionReport = [stopOnce](int number) {
        if (number == 60 && stopOnce->exchange(false))
            StopAllRuns("Stop button activated.");
    };
    auto program = MakeProgram({"G1 X5 Y-3 F900"});
    program->Load(&program->Lines, nullptr, true, false);  // from wherever the machine stands
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    EXPECT_LT(Sim.Counters()[0], StepPosition(0, 5.0)) << "stopped on the way";
    EXPECT_TRUE(HasLine(Log.Take(), {"Stop button activated.", lkError, false}));

    ASSERT_TRUE(PositionSettled());
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    EXPECT_EQ(Sim.Counters()[0], StepPosition(0, 5.0));
    EXPECT_EQ(Sim.Counters()[1], StepPosition(1, -3.0));
    EXPECT_EQ(Log.Take().back(), EndLine);

    DisconnectDevice();
    EXPECT_FALSE(IsStatusPollRunning());
    EXPECT_TRUE(WaitForStatusPollEnded(WaitMs));
}

}  // namespace
