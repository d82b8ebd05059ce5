#pragma once
// What the jog and input-reaction tests share: the run-test fixture (manual
// clock, recording driver, "connected" machine) with the jog engine and the
// input reactions wired in, a main window stand-in that records the actions
// it is sent, and a run held on the stack while a test looks at it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "RunTestSupport.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/reactions/InputReactions.h"
#include "machine/io/SoftLimits.h"
#include "machine/jog/JogEngine.h"
#include "machine/jog/JogState.h"
#include "machine/LayerWiring.h"

namespace jogtest {

using namespace runtest;

// Stands in for the main window: records every action code it is sent and
// may act on it (the Start action starts a run, as the main window does).
class TActionRecorder
{
public:
    bool Send(int code)
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FCodes.push_back(code);
        }
        if (OnAction)
            OnAction(code);
        return true;
    }

    std::vector<int> Codes() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FCodes;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCodes.clear();
    }

    // Takes the action requests the machine layer sends the main window.
    void ReceiveMachineActions()
    {
        TMachineWindow links = GetMachineWindow();
        links.SendCncAction = [this](int code) { return Send(code); };
        SetMachineWindow(std::move(links));
    }

    std::function<void(int code)> OnAction;

private:
    mutable std::mutex FLock;
    std::vector<int> FCodes;
};

// Motor steps of mm on an axis at the default 320 steps per mm.
constexpr int32_t StepsPerMm = 320;

class TJogTest : public TRunTest
{
protected:
    void SetUp() override
    {
        TRunTest::SetUp();
        ResetJogState();
        ResetInputReactions();
        InitManualControl();
        Actions.ReceiveMachineActions();
    }

    void TearDown() override
    {
        ReleaseHeldRun();
        StopManualControl();
        EXPECT_TRUE(WaitForManualControlEnded(20000));
        TRunTest::TearDown();
        SetMachineWindow({});
        SetInitCoordHooks({});
        ResetJogState();
        ResetInputReactions();
    }

    // Assigns an input function to a pin (not inverted).
    static void AssignInputPin(int function, int pin)
    {
        InputPortDefs[size_t(function)].Assigned = 1;
        InputPortDefs[size_t(function)].Pin = pin;
        InputPortDefs[size_t(function)].Inverted = 0;
    }

    // The machine position (system 0 = system 1 with no offsets), axis order.
    void SetPositionMm(int axis, double mm)
    {
        TMotorPosition position{};
        Driver.GetPosition(position);
        position[size_t(axis)] = int32_t(mm * StepsPerMm);
        Driver.SetPosition(position);
    }

    static TJogAxisState Axis(int axis)
    {
        TJogMotion motion;
        CopyJogState(motion);
        return motion.Axes[size_t(axis)];
    }

    static int32_t StepCounter(int axis)
    {
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        return jog.StepCounters[size_t(axis)];
    }

    // Velocity in steps per tick of speed mm/min on the test driver (4 ticks
    // per packet, 2 ms per packet: 120000 ticks per minute), clamped as the
    // jog engine clamps.
    static double Velocity(double speed)
    {
        const double v = speed * StepsPerMm / 120000.0;
        return v > 480.0 ? 480.0 : v <= 0.001 ? 0.001 : v;
    }

    // Starts a run and holds it in its opening packet, so that a run is
    // active (on the stack, not paused) until ReleaseHeldRun.
    void HoldARun()
    {
        FHeld.store(true);
        FInside.store(false);
        Driver.OnMotion = [this](int) {
            FInside.store(true);
            while (FHeld.load())
                std::this_thread::yield();
            return true;
        };
        FHeldProgram = MakeProgram({"G1 X1 F600"});
        ASSERT_TRUE(RunProgram(*FHeldProgram, "held"));
        ASSERT_TRUE(WaitUntil([this] { return FInside.load(); }, 20000));
        ASSERT_TRUE(IsRunning());
    }

    // Lets the held run go on; when it was stopped it ends.
    void ReleaseHeldRun() { FHeld.store(false); }

    void ReleaseAndEndHeldRun()
    {
        ReleaseHeldRun();
        StopAllRuns("");
        EXPECT_TRUE(WaitForRunsEnded(20000));
        Driver.OnMotion = nullptr;
    }

    TActionRecorder Actions;

private:
    std::atomic<bool> FHeld{false};
    std::atomic<bool> FInside{false};
    std::unique_ptr<TGCodeProgram> FHeldProgram;
};

}  // namespace jogtest
