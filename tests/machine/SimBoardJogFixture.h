#pragma once
// The simulated STB4100 board with the real driver, connection, reader
// thread, jog thread, runner and tool-length measurement on the manual
// clock: TSimBoardJogLayerTest with the jog engine and the input reactions
// over the board, and TSimBoardJogTest, which adds the board's answers for
// the pause and tool-zero tests.
//
// TSimBoardJogTest's board answers every report it reads with exactly one
// status report, built after the test's input rule (Inputs) has looked at the
// new counters, and the writing thread waits (in real time) until the reader
// has taken that report in. So every position the machine layer reads is the
// board's own, whichever thread runs ahead on the manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "SimBoardFixture.h"
#include "RunTestSupport.h"
#include "devices/Stb4100Driver.h"
#include "machine/reactions/InputReactions.h"
#include "machine/jog/JogEngine.h"
#include "machine/jog/JogState.h"
#include "machine/LayerWiring.h"
#include "machine/connection/StatusPoll.h"
#include "machine/run/ToolZero.h"
#include "sim/SimSTB4100.h"

namespace simboardjogtest {

using namespace runtest;
using simboardtest::BoardPath;

constexpr int WaitMs = simboardtest::BoardWaitMs;

// The board on the test's manual clock with the jog engine and the input
// reactions wired in; the runs and the jog thread are ended before the
// board goes.
class TSimBoardJogLayerTest : public simboardtest::TSimBoardTest
{
protected:
    void SetUp() override
    {
        SetClock(&Clock);
        TSimBoardTest::SetUp();
        ResetJogState();
        ResetInputReactions();
        InitManualControl();
    }

    void TearDown() override
    {
        StopAllRuns("");
        EXPECT_TRUE(WaitForRunsEnded(WaitMs));
        StopManualControl();
        EXPECT_TRUE(WaitForManualControlEnded(WaitMs));
        TSimBoardTest::TearDown();
        ResetJogState();
        ResetInputReactions();
        SetClock(nullptr);
    }

    static void AssignInputPin(int function, int pin)
    {
        InputPortDefs[size_t(function)].Assigned = 1;
        InputPortDefs[size_t(function)].Pin = pin;
    }

    std::array<int32_t, sim::TSimSTB4100::AxisCount> Counters() const { return Sim.Counters(); }

    TManualClock Clock;
};

class TSimBoardJogTest : public TSimBoardJogLayerTest
{
protected:
    void SetUp() override
    {
        // The jog engine starts no jog before the board has executed the last
        // run's motion, a time on an earlier test's clock: this clock starts after it.
        Clock.Advance(std::max<int64_t>(0, GetRunMotionDrainedAt() - Clock.Now()));
        TSimBoardJogLayerTest::SetUp();
        Backend.SetWriteHandler(BoardPath, [this](const std::vector<uint8_t>& report) { Received(report); });
    }

    void TearDown() override
    {
        StopToolZero();
        EXPECT_TRUE(WaitForToolZeroEnded(WaitMs));
        TSimBoardJogLayerTest::TearDown();
    }

    // Connects, lets the first reports settle and takes over the board's answers.
    bool ConnectBoard()
    {
        if (!Connect() || !PositionSettled())
            return false;
        // The test's rules answer every report from here on; the status poll
        // the connection started would only add requests they must see too.
        StopStatusPoll();
        if (!WaitForStatusPollEnded(WaitMs))
            return false;
        Sim.SetAutoStatus(false);
        FAnswering = true;
        return true;
    }

    // The board's input word (bit n - 1 = input n) for its counters, asked
    // before each answer (the writing thread calls it); unset, the inputs stay.
    std::function<uint16_t(const std::array<int32_t, sim::TSimSTB4100::AxisCount>& counters)> Inputs;
    // Called after each motion report has been answered and taken in.
    std::function<void()> OnMotionReport;

private:
    void Received(const std::vector<uint8_t>& report)
    {
        const bool motion =
            report.size() > 2 && report[0] == TDevSTB4100::ConfigReportId && report[1] == 5 && report[2] == 0;
        Sim.ReceiveWithId(report);
        if (!FAnswering)
            return;
        const auto counters = Sim.Counters();
        const bool withInputs = bool(Inputs);
        const uint16_t word = withInputs ? Inputs(counters) : 0;
        if (withInputs)
            Sim.SetInputs(word);
        Sim.SendStatus();
        const TAxisValues expected{counters[0], counters[1], counters[2], counters[3], 0, 0};
        sim::WaitUntil(
            [&] {
                TAxisValues values{};
                if (!GetCoordinates(values, csWork) || values != expected)
                    return false;
                for (int pin = 1; withInputs && pin <= 16; ++pin)
                    if (CurrentHidDriver()->GetInput(pin) != (((word >> (pin - 1)) & 1) != 0))
                        return false;
                return true;
            },
            WaitMs);
        if (motion && OnMotionReport)
            OnMotionReport();
    }

    std::atomic<bool> FAnswering{false};
};

}  // namespace simboardjogtest
