// The tool-length measurement: its refusals and a stop on the recording
// driver, and a whole measurement and a probe that never closes on the
// simulated STB4100 board with the jog thread, on the manual clock.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimBoardJogFixture.h"
#include "JogTestSupport.h"
#include "machine/run/ToolZero.h"

namespace {

using sim::TLogLine;

constexpr int ProbePin = 4;
constexpr int LimitZMinusPin = 6;
constexpr int EmergencyPin = 7;

const TLogLine InputSettingsLine{"Error finding the zero of the tool, check the input port settings", lkError, true};
const TLogLine StartedLine{"Zero tool search started", lkInformation, false};
const TLogLine FoundLine{"Zero tool found", lkInformation, true};
const TLogLine StoppedLine{"Tool zero search stopped", lkError, true};

bool Has(const std::vector<TLogLine>& log, const TLogLine& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

class ToolZero : public jogtest::TJogTest
{
protected:
    void SetUp() override
    {
        TJogTest::SetUp();
        Driver.SetPosition({0, 0, 0, 0, 0, 0});
        SetJogSpeed(700);
        SetJogMode(JogModeMedium);
    }

    void TearDown() override
    {
        StopToolZero();
        EXPECT_TRUE(WaitForToolZeroEnded(20000));
        TJogTest::TearDown();
    }

    std::vector<TLogLine> Measure()
    {
        EXPECT_TRUE(StartToolZero(1.5));
        EXPECT_TRUE(WaitForToolZeroEnded(20000));
        EXPECT_FALSE(IsToolZeroRunning());
        return Log.Take();
    }
};

TEST_F(ToolZero, EachPreconditionRefusesWithItsMessageAndMovesNothing)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Arrange;
        TLogLine Message;
    };
    const std::vector<TCase> cases = {
        {"not connected",
         [] { HidConnected.store(false); },
         {"The device is not connected. Running is impossible!", lkError, true}},
        {"emergency stop",
         [this] {
             AssignInputPin(ifEmergencyStop, EmergencyPin);
             Driver.SetInput(EmergencyPin, true);
         },
         {"Tool zero search is not possible, emergency stop is activated", lkError, true}},
        {"probe not assigned", [] { InputPortDefs[ifProbe].Assigned = 0; }, InputSettingsLine},
        {"probe already closed", [this] { Driver.SetInput(ProbePin, true); }, InputSettingsLine},
        {"Z disabled", [] { AxisSettings[axZ].Enabled = 0; }, InputSettingsLine},
        {"on Limit Z-",
         [this] {
             AssignInputPin(ifLimitZMinus, LimitZMinusPin);
             Driver.SetInput(LimitZMinusPin, true);
         },
         InputSettingsLine},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        AssignInputPin(ifProbe, ProbePin);
        c.Arrange();
        const std::vector<TLogLine> log = Measure();
        EXPECT_EQ(log, std::vector<TLogLine>{c.Message});
        EXPECT_EQ(Axis(axZ).TargetVelocity, 0.0);
        EXPECT_EQ(GetJogSpeed(), 700);
        EXPECT_EQ(GetJogMode(), JogModeMedium);
        // Back to a machine that could measure.
        HidConnected.store(true);
        for (int pin : {ProbePin, LimitZMinusPin, EmergencyPin})
            Driver.SetInput(pin, false);
        InputPortDefs[ifEmergencyStop].Assigned = 0;
        InputPortDefs[ifLimitZMinus].Assigned = 0;
        AxisSettings[axZ].Enabled = 1;
    }
}

TEST_F(ToolZero, OneMeasurementAtATimeAndNoRunWhileItSearches)
{
    AssignInputPin(ifProbe, ProbePin);
    // No jog thread moves Z here: only a stop ends this search.
    ASSERT_TRUE(StartToolZero(1.5));
    // Searching, with Z going down.
    ASSERT_TRUE(sim::WaitUntil([] { return IsToolZeroSearching() && Axis(axZ).TargetVelocity < 0.0; }, 20000));
    EXPECT_TRUE(IsToolZeroRunning());
    EXPECT_FALSE(StartToolZero(1.5));

    auto program = runtest::MakeProgram({"G1 X1 F600"});
    EXPECT_FALSE(RunProgram(*program));
    EXPECT_EQ(GetRunStackCount(), 0);

    StopToolZero();
    ASSERT_TRUE(WaitForToolZeroEnded(20000));
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_TRUE(Has(log, StartedLine));
    EXPECT_TRUE(Has(log, TLogLine{"Tool zero search is running. Running is impossible!", lkError, true}));
    EXPECT_TRUE(Has(log, StoppedLine));
    EXPECT_EQ(Axis(axZ).TargetVelocity, 0.0);
    EXPECT_EQ(GetJogSpeed(), 700);
    EXPECT_EQ(GetJogMode(), JogModeMedium);
}

// ---- on the board --------------------------------------------------------------

constexpr int32_t ZPulses = 400;
constexpr int32_t SensorTop = -2000;  // the probe closes at and below this Z

class ToolZeroOnBoard : public simboardjogtest::TSimBoardJogTest
{
public:
    using TSimBoardJogTest::AssignInputPin;
    using TSimBoardJogTest::ConnectBoard;
    using TSimBoardJogTest::Counters;
    using TSimBoardJogTest::Inputs;
    using TSimBoardJogTest::Log;

protected:
    void SetUp() override
    {
        TSimBoardJogTest::SetUp();
        AxisSettings[axZ].PulsesPerMm = ZPulses;
        AssignInputPin(ifProbe, ProbePin);
    }
};

TEST_F(ToolZeroOnBoard, TheOpeningPointReadsTheSensorHeightAndZGoesBackToItsStart)
{
    // The board's input rule is asked on every report written until the
    // connection ends, after this body: it holds what it records itself.
    auto lastClosed = std::make_shared<std::atomic<int32_t>>(1);
    Inputs = [lastClosed](const std::array<int32_t, 4>& counters) -> uint16_t {
        if (counters[axZ] > SensorTop)
            return 0;
        lastClosed->store(counters[axZ]);
        return uint16_t(1u << (ProbePin - 1));
    };
    ASSERT_TRUE(ConnectBoard());
    SetJogSpeed(800);
    ASSERT_TRUE(StartToolZero(1.5));
    ASSERT_TRUE(WaitForToolZeroEnded(simboardjogtest::WaitMs));
    ASSERT_TRUE(WaitForRunsEnded(simboardjogtest::WaitMs));

    const std::vector<TLogLine> log = Log.Take();
    EXPECT_TRUE(Has(log, StartedLine));
    EXPECT_TRUE(Has(log, FoundLine)) << ::testing::PrintToString(log);
    EXPECT_TRUE(Has(log, TLogLine{"End of program execution", lkInformation, false})) << "the return move";
    const int32_t p = lastClosed->load();
    ASSERT_LE(p, SensorTop);
    // The point where the probe was last closed now reads 1.5 mm (600
    // steps): its new Z is p + (600 - p); the start (0) is 600 - p in the
    // new coordinates, and the return ends there.
    EXPECT_EQ(Counters()[axZ], 600 - p);
    EXPECT_EQ(GetJogSpeed(), 800);
    EXPECT_EQ(GetJogMode(), JogModeFull);
}

TEST_F(ToolZeroOnBoard, AProbeThatNeverClosesStopsAtTheTravelOfZ)
{
    AxisSizeSettings[axZ].Min = -5.0;
    AxisSizeSettings[axZ].Max = 0.0;  // 5 mm = 2000 steps of travel
    ASSERT_TRUE(ConnectBoard());
    SetJogSpeed(800);
    ASSERT_TRUE(StartToolZero(1.5));
    ASSERT_TRUE(WaitForToolZeroEnded(simboardjogtest::WaitMs));
    const std::vector<TLogLine> log = Log.Take();
    EXPECT_TRUE(
        Has(log, TLogLine{"Tool zero search stopped: the probe did not close within the travel of Z", lkError, true}));
    EXPECT_FALSE(Has(log, FoundLine));
    ASSERT_TRUE(sim::WaitUntil([] { return IsJogIdle(); }, simboardjogtest::WaitMs));
    // Stopped just past the bound, after the ramp down.
    EXPECT_LT(Counters()[axZ], -2000);
    EXPECT_GT(Counters()[axZ], -2000 - 400);
    EXPECT_EQ(GetRunStackCount(), 0) << "no return move";
}

// Every Z the board's input rule saw, in order. Held by the rule itself: it
// is asked on every report written until the connection ends, after the test.
struct TSeenZ
{
    std::mutex Lock;
    std::vector<int32_t> Zs;

    void Add(int32_t z)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Zs.push_back(z);
    }
};

// Runs a search whose stop comes on the way down (the board's inputs record
// every Z in `seen`): it ends as stopped, not found, with no return move, and
// Z never moved up.
void SearchAndExpectAStopOnTheWayDown(ToolZeroOnBoard& test, TSeenZ& seen)
{
    ASSERT_TRUE(test.ConnectBoard());
    SetJogSpeed(800);
    ASSERT_TRUE(StartToolZero(1.5));
    ASSERT_TRUE(WaitForToolZeroEnded(simboardjogtest::WaitMs));
    ASSERT_TRUE(sim::WaitUntil([] { return IsJogIdle(); }, simboardjogtest::WaitMs));
    const std::vector<TLogLine> log = test.Log.Take();
    EXPECT_TRUE(Has(log, StoppedLine)) << ::testing::PrintToString(log);
    EXPECT_FALSE(Has(log, FoundLine));
    EXPECT_EQ(GetRunStackCount(), 0) << "no return move";
    std::lock_guard<std::mutex> guard(seen.Lock);
    const std::vector<int32_t>& zs = seen.Zs;
    ASSERT_FALSE(zs.empty());
    EXPECT_LT(zs.back(), -1000);
    for (size_t i = 1; i < zs.size(); ++i)
        ASSERT_LE(zs[i], zs[i - 1]) << "Z moved up at report " << i;
    EXPECT_EQ(test.Counters()[axZ], zs.back());
}

TEST_F(ToolZeroOnBoard, AStopOnTheWayDownEndsTheSearchWithoutAnyMoveUp)
{
    // The probe never closes; the operator stops the search 1000 steps down.
    auto seen = std::make_shared<TSeenZ>();
    Inputs = [seen](const std::array<int32_t, 4>& counters) -> uint16_t {
        seen->Add(counters[axZ]);
        if (counters[axZ] < -1000)
            StopToolZero();
        return 0;
    };
    SearchAndExpectAStopOnTheWayDown(*this, *seen);
}

// The machine's own inputs end a search as the operator's stop does: the
// stop-tool-zero input and the emergency stop, pressed on the way down. Z
// never moves up and no return move follows.
void StopOnTheWayDownByInput(ToolZeroOnBoard& test, int function)
{
    constexpr int StopPin = 6;
    test.AssignInputPin(function, StopPin);
    auto seen = std::make_shared<TSeenZ>();
    test.Inputs = [seen](const std::array<int32_t, 4>& counters) -> uint16_t {
        seen->Add(counters[axZ]);
        return counters[axZ] < -1000 ? uint16_t(1u << (StopPin - 1)) : uint16_t(0);
    };
    SearchAndExpectAStopOnTheWayDown(test, *seen);
}

TEST_F(ToolZeroOnBoard, TheStopInputEndsTheSearchWithoutAnyMoveUp) { StopOnTheWayDownByInput(*this, ifStopToolZero); }

TEST_F(ToolZeroOnBoard, TheEmergencyStopEndsTheSearchWithoutAnyMoveUp)
{
    StopOnTheWayDownByInput(*this, ifEmergencyStop);
}

}  // namespace
