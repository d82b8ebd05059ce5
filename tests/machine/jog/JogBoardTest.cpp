// Jogging and the input reactions on the simulated STB4100 board, with the
// real driver, connection, reader thread, jog thread and runner on the
// manual clock: handwheel bursts on a master and its slave, a key jog that
// never queues more than the lead, an emergency-stop input in the middle of
// a run, a Start button held while a program ends, and jog, run, reader and
// status-poll threads together (the ThreadSanitizer build runs these too).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "JogTestSupport.h"
#include "SimBoardJogFixture.h"
#include "RunTestSupport.h"
#include "machine/jog/OperatorCommands.h"
#include "devices/Stb4100Driver.h"
#include "machine/LayerWiring.h"
#include "machine/connection/StatusPoll.h"
#include "sim/SimSTB4100.h"

namespace {

using namespace runtest;
using jogtest::TActionRecorder;
using sim::TLogLine;
using simboardtest::BoardPath;

constexpr int WaitMs = simboardtest::BoardWaitMs;
constexpr int BoardPeriodMs = 5;  // the driver's default pulse period
constexpr int HandwheelXInput = 5;  // the board's selector input for X
// Pins the tests give functions; 5..12 are the handwheel selector's.
constexpr int StartPin = 2;
constexpr int EmergencyPin = 3;
constexpr int SpeedPlusPin = 13;
constexpr int OtherPin = 14;
constexpr int SpindleOutputPin = 1;

class JogOnBoard : public simboardjogtest::TSimBoardJogLayerTest
{
protected:
    void SetUp() override
    {
        TSimBoardJogLayerTest::SetUp();
        Actions.ReceiveMachineActions();
        RecordMotionReports();
    }

    // Sets an input on the board and waits until the reader has taken it in.
    bool SetBoardInput(int pin, bool on)
    {
        Sim.SetInput(pin, on);
        Sim.SendStatus();
        return sim::WaitUntil([pin, on] { return CurrentHidDriver()->GetInput(pin) == on; }, WaitMs);
    }

    // The board never held more than the lead: the one the jog and a run
    // start with, or, once a run's lead has grown (the status poll and the
    // reader move the shared manual clock on too, which a run may take for a
    // late wake-up; the log says so), the ceiling. Takes the log.
    void ExpectNeverMoreThanTheLeadQueued()
    {
        const std::vector<TLogLine> log = Log.Take();
        const bool grew = std::any_of(log.begin(), log.end(), IsLeadGrowthLine);
        const int64_t lead = grew ? int64_t(MaxMotionLeadUs) * 1000 : LeadNsHere(BoardPeriodMs);
        TBoardQueue board(BoardPeriodMs * NsPerMs);
        const std::vector<int64_t> times = MotionTimes();
        for (size_t i = 0; i < times.size(); ++i)
            ASSERT_LE(board.Receive(times[i]), lead) << "motion report " << i;
    }

    TActionRecorder Actions;
};

TEST_F(JogOnBoard, AHandwheelBurstMovesTheMasterAndItsSlaveOnePacketPerCountButTheLast)
{
    SlaveAxisSettings[axX].Enabled = 1;
    SlaveAxisSettings[axX].SlaveIndex = axA;
    AxisSettings[axX].Acceleration = 100000.0;  // full jog velocity in one tick
    AxisSettings[axA].Acceleration = 100000.0;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(PositionSettled());
    SetJogSpeed(75);  // 75 mm/min × 320 steps/mm ÷ 12000 ticks/min = 2 steps per tick
    const auto start = Counters();

    ASSERT_TRUE(SetBoardInput(HandwheelXInput, true));
    Sim.SetHandwheelCounter(5);
    Sim.SendStatus();
    ASSERT_TRUE(sim::WaitUntil(
        [&] { return Counters()[axX] == start[axX] + 8 && Counters()[axA] == start[axA] + 8 && IsJogIdle(); }, WaitMs))
        << Counters()[axX] - start[axX];

    Sim.SetHandwheelCounter(2);  // three counts back
    Sim.SendStatus();
    ASSERT_TRUE(sim::WaitUntil(
        [&] { return Counters()[axX] == start[axX] + 4 && Counters()[axA] == start[axA] + 4 && IsJogIdle(); }, WaitMs))
        << Counters()[axX] - start[axX];
    EXPECT_EQ(Counters()[axY], start[axY]);
    EXPECT_EQ(Counters()[axZ], start[axZ]);
}

// A jog key pressed with no board connected says so, once per press (key
// repeats add nothing, the release re-arms it), and moves nothing; with the
// board connected the same key jogs without a word.
TEST_F(JogOnBoard, AJogWithoutABoardSaysItIsNotConnectedOncePerPress)
{
    const sim::TLogLine notConnected{"The device is not connected. Running is impossible!", lkError, false};
    Log.Take();
    ASSERT_FALSE(HidConnected.load());
    OperatorJogAxis(axY, -1, false);
    OperatorJogAxis(axY, -1, false);  // key repeat
    OperatorJogAxis(axY, 0, false);
    OperatorJogAxis(axX, 1, false);
    OperatorJogAxis(axX, 0, false);
    EXPECT_EQ(Log.Take(), (std::vector<sim::TLogLine>{notConnected, notConnected}));
    EXPECT_TRUE(IsJogIdle());
    EXPECT_EQ(MotionCount(), 0);

    ASSERT_TRUE(Connect());
    ASSERT_TRUE(PositionSettled());
    SetJogSpeed(1500);
    const auto start = Counters();
    Log.Take();
    OperatorJogAxis(axY, -1, false);
    ASSERT_TRUE(sim::WaitUntil([this] { return MotionCount() >= 20; }, WaitMs));
    OperatorJogAxis(axY, 0, false);
    ASSERT_TRUE(sim::WaitUntil([] { return IsJogIdle(); }, WaitMs));
    EXPECT_LT(Counters()[axY], start[axY]);
    for (const sim::TLogLine& line : Log.Take())
        EXPECT_NE(line, notConnected);
}

TEST_F(JogOnBoard, AKeyJogNeverQueuesMoreThanTheLead)
{
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(PositionSettled());
    SetJogSpeed(1500);
    const auto start = Counters();
    JogAxis(axY, -1);
    ASSERT_TRUE(sim::WaitUntil([this] { return MotionCount() >= 200; }, WaitMs));
    JogAxis(axY, 0);
    ASSERT_TRUE(sim::WaitUntil([] { return IsJogIdle(); }, WaitMs));
    EXPECT_LT(Counters()[axY], start[axY]);
    ExpectNeverMoreThanTheLeadQueued();
}

TEST_F(JogOnBoard, AnEmergencyStopInputMidRunStopsTheStreamAndSwitchesOff)
{
    AssignInputPin(ifEmergencyStop, EmergencyPin);
    OutputPortDefs[ofSpindle].Assigned = 1;
    OutputPortDefs[ofSpindle].Pin = SpindleOutputPin;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(PositionSettled());
    SetOutputFunction(ofSpindle, true);
    SetSpindleValue(25000);

    constexpr int PressAt = 60;
    const TLogLine stopLine{"Emergency stop button activated.", lkError, false};
    // The board reports the pressed button with this packet; the runner is
    // held here (in real time) until the reader has stopped the run (its
    // message is logged), so the manual clock cannot carry it on to the
    // program's end first.
    // The hook is called on the runner's thread until the connection ends,
    // after this body: it holds what it records itself.
    auto stopSeen = std::make_shared<std::atomic<bool>>(false);
    OnMotionReport = [this, stopSeen, stopLine](int number) {
        if (number == PressAt) {
            Sim.SetInput(EmergencyPin, true);
            Sim.SendStatus();
            std::vector<TLogLine> logged;
            stopSeen->store(sim::WaitUntil(
                [&] {
                    for (TLogLine& line : Log.Take())
                        logged.push_back(std::move(line));
                    return HasLine(logged, stopLine);
                },
                WaitMs));
        }
    };
    auto program = MakeProgram({"G1 X200 F600"});
    ASSERT_TRUE(RunProgram(*program));
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));

    ASSERT_TRUE(stopSeen->load());
    // Nothing after the packet that was on its way but the closing empty one.
    EXPECT_EQ(MotionCount(), PressAt + 1);
    EXPECT_LT(Counters()[axX], StepPosition(0, 200.0));
    EXPECT_FALSE(GetOutputFunction(ofSpindle));
    EXPECT_EQ(GetSpindleValue(), 0);
    ASSERT_TRUE(sim::WaitUntil(
        [this] {
            PollDevice();
            return (Sim.OutputWord() & (1u << (SpindleOutputPin - 1))) == 0 && Sim.SpindleWord() == 0;
        },
        WaitMs));
    EXPECT_FALSE(RunProgram(*program)) << "no run while the emergency stop is held";
}

TEST_F(JogOnBoard, AStartButtonHeldWhileTheProgramEndsDoesNotStartItAgain)
{
    AssignInputPin(ifStart, StartPin);
    AssignInputPin(ifJogSpeedPlus100, SpeedPlusPin);
    // The reader thread asks the action until the connection ends, after
    // this body: the action holds the program it starts and its count.
    const std::shared_ptr<TGCodeProgram> program = MakeProgram({"G1 X1 F600"});
    program->Load(&program->Lines, nullptr, true, false);  // from wherever the machine stands
    auto started = std::make_shared<std::atomic<int>>(0);
    Actions.OnAction = [program, started](int code) {
        if (code == 21 && RunProgram(*program))  // what the main window's Start does
            ++*started;
    };
    const std::atomic<int>& runsStarted = *started;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(PositionSettled());
    SetJogSpeed(500);

    ASSERT_TRUE(SetBoardInput(StartPin, true));
    ASSERT_TRUE(sim::WaitUntil([&] { return runsStarted.load() == 1; }, WaitMs));
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));

    // Other inputs change while Start is still held: the reactions run (the
    // jog speed goes up) but the program is not started again.
    ASSERT_TRUE(SetBoardInput(SpeedPlusPin, true));
    ASSERT_TRUE(sim::WaitUntil([] { return GetJogSpeed() == 600; }, WaitMs));
    ASSERT_TRUE(SetBoardInput(OtherPin, true));
    ASSERT_TRUE(SetBoardInput(SpeedPlusPin, false));
    ASSERT_TRUE(SetBoardInput(SpeedPlusPin, true));
    ASSERT_TRUE(sim::WaitUntil([] { return GetJogSpeed() == 700; }, WaitMs));
    EXPECT_EQ(runsStarted.load(), 1);
    EXPECT_EQ(Actions.Codes(), std::vector<int>{21});

    // Released and pressed again: it starts.
    ASSERT_TRUE(SetBoardInput(StartPin, false));
    ASSERT_TRUE(SetBoardInput(StartPin, true));
    ASSERT_TRUE(sim::WaitUntil([&] { return runsStarted.load() == 2; }, WaitMs));
    ASSERT_TRUE(WaitForRunsEnded(WaitMs));
    EXPECT_EQ(Actions.Codes(), (std::vector<int>{21, 21}));
}

// Jog, run, stop, jog with the handwheel, run to the end, over and over, with
// the reader and the status poll running all the while.
TEST_F(JogOnBoard, JogRunStopAndRepeatWithReaderAndStatusPoll)
{
    DeviceSettings.ScanPeriodMs = 2;
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(IsStatusPollRunning());
    ASSERT_TRUE(IsManualControlRunning());
    SetJogSpeed(1500);
    ASSERT_TRUE(SetBoardInput(HandwheelXInput, true));

    // Called on the writing threads until the connection ends: the hook holds its mark.
    auto stopMark = std::make_shared<std::atomic<int>>(0);
    OnMotionReport = [stopMark](int number) {
        if (number == stopMark->load())
            StopAllRuns("Stop button activated.");
    };
    std::atomic<int>& stopAt = *stopMark;
    int16_t handwheel = 0;
    int refusalsChecked = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto before = Counters();
        JogAxis(axY, 1);
        ASSERT_TRUE(sim::WaitUntil([&] { return Counters()[axY] > before[axY] + 50; }, WaitMs));
        JogAxis(axY, 0);

        // Started while the jog ramps down: the run waits for it.
        auto program = MakeProgram({"G91 G1 X3 Z-1 F900"});
        stopAt.store(MotionCount() + 40);
        ASSERT_TRUE(RunProgram(*program));
        JogAxis(axY, 1);  // refused while the run is active
        // A run still on the stack now was on it during the jog command (a
        // heavily loaded machine may let the run end first: no check then).
        const bool runWasActive = GetRunStackCount() > 0;
        ASSERT_TRUE(WaitForRunsEnded(WaitMs));
        if (runWasActive) {
            ++refusalsChecked;
            TJogMotion motion;
            CopyJogState(motion);
            EXPECT_EQ(motion.Axes[axY].TargetVelocity, 0.0);
        } else {
            JogAxis(axY, 0);
        }

        // Counts wait while the board still holds the run's packets; then X moves.
        const int32_t xBefore = Counters()[axX];
        handwheel = int16_t(handwheel + 4);
        Sim.SetHandwheelCounter(handwheel);
        Sim.SendStatus();
        ASSERT_TRUE(sim::WaitUntil([&] { return Counters()[axX] > xBefore && IsJogIdle(); }, WaitMs));

        ASSERT_TRUE(PositionSettled()) << ::testing::PrintToString(Counters());
        const auto atRun = Counters();
        stopAt.store(0);
        ASSERT_TRUE(RunProgram(*program));
        ASSERT_TRUE(WaitForRunsEnded(WaitMs));
        EXPECT_EQ(Counters()[axX], atRun[axX] + StepPosition(0, 3.0));
        EXPECT_EQ(Counters()[axZ], atRun[axZ] - StepPosition(2, 1.0));
    }
    EXPECT_GT(refusalsChecked, 0);
    ExpectNeverMoreThanTheLeadQueued();

    DisconnectDevice();
    EXPECT_FALSE(IsStatusPollRunning());
    EXPECT_TRUE(WaitForStatusPollEnded(WaitMs));
}

}  // namespace
