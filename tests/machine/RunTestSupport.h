#pragma once
// What the run tests share: a driver that records every packet, output,
// spindle and poll call with the clock time it came at, a registry that
// makes it current, a model of the board's motion queue, and a fixture with a
// manual clock, fresh settings, a "connected" machine and a captured log.
//
// With the manual clock the runner never really sleeps: each sleep moves the
// clock on at once, so the times recorded are exactly the runner's schedule.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/GCodeProgram.h"
#include "machine/LayerWiring.h"
#include "machine/run/RunStack.h"
#include "machine/connection/HidConnection.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"
#include "machine/connection/MotionLead.h"
#include "machine/run/ToolZero.h"
#include "platform/Clock.h"
#include "sim/SimHost.h"
#include "sim/SimWait.h"

namespace runtest {

using sim::WaitUntil;

constexpr int64_t NsPerMs = 1000000;

enum class TEventKind
{
    Motion,
    EndOfMotion,
    Poll,
    Output,
    Spindle,
};

// One call the machine layer made, with the clock time (ns) it came at.
struct TDriverEvent
{
    TEventKind Kind = TEventKind::Motion;
    int64_t Time = 0;
    std::vector<TStepTick> Ticks;  // Motion: the packet's ticks
    int Pin = 0;  // Output
    bool On = false;  // Output
    int Value = 0;  // Spindle: the raw value given to SetSpindlePwm

    bool IsEmptyPacket() const
    {
        return Kind == TEventKind::Motion &&
            std::all_of(Ticks.begin(), Ticks.end(), [](const TStepTick& t) { return t.Steps == TStepTick{}.Steps; });
    }
};

class TRunTestDriver final : public TBaseDevice
{
public:
    std::atomic<int> TicksPerPacket{4};
    std::atomic<double> PacketPeriodMs{2.0};
    std::atomic<bool> EmergencyStop{false};
    // Called inside SendMotion with the 1-based number of the packet, before
    // it is recorded; returns the write's result. The run's thread calls it.
    std::function<bool(int packet)> OnMotion;
    // Called inside Poll; may throw (the status-poll tests).
    std::function<void()> OnPoll;
    // Motion packets move the position as the board would execute them at
    // once (a position must be known); off, the position stays where set.
    std::atomic<bool> MoveWithPackets{false};

    TPacketFigures PacketFigures() override { return {TicksPerPacket.load(), 480, PacketPeriodMs.load()}; }
    bool IsEmergencyStop() override { return EmergencyStop.load(); }

    bool SendMotion(const TPacketTicks& ticks, int count) override
    {
        int number = 0;
        {
            std::lock_guard<std::mutex> lock(FLock);
            number = ++FMotionCount;
        }
        const bool result = OnMotion ? OnMotion(number) : true;
        if (!result)
            return false;
        if (MoveWithPackets.load()) {
            std::lock_guard<std::mutex> lock(FLock);
            if (FHasPosition) {
                for (int t = 0; t < count; ++t)
                    for (size_t axis = 0; axis < FPosition.size(); ++axis)
                        FPosition[axis] += ticks[size_t(t)].Steps[axis];
                Remember();
            }
        }
        TDriverEvent event;
        event.Ticks.assign(ticks.begin(), ticks.begin() + count);
        Record(TEventKind::Motion, std::move(event));
        return true;
    }

    bool EndOfMotion() override
    {
        Record(TEventKind::EndOfMotion, {});
        return true;
    }

    bool Poll() override
    {
        if (OnPoll)
            OnPoll();
        Record(TEventKind::Poll, {});
        return true;
    }

    // Input pins 0..32 and the position (motor-channel order) the machine
    // layer reads; no position is known until SetPosition gives one.
    void SetInput(int pin, bool on)
    {
        if (pin < 0 || pin >= int(std::size(FInputs)))
            return;
        std::lock_guard<std::mutex> lock(FLock);
        FInputs[pin] = on;
        Remember();
    }

    // A position and an input together, as one status report would bring them.
    void SetPositionAndInput(const TMotorPosition& position, int pin, bool on)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FPosition = position;
        FHasPosition = true;
        if (pin >= 0 && pin < int(std::size(FInputs)))
            FInputs[pin] = on;
        Remember();
    }

    // The status history's backwards walk over every position and input
    // change recorded here.
    bool FindInputState(int pin, bool state, TMotorPosition& position) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (pin < 0 || pin >= int(std::size(FInputs)))
            return false;
        for (auto record = FHistory.rbegin(); record != FHistory.rend(); ++record) {
            if (record->Inputs[size_t(pin)] == state) {
                position = record->Position;
                return true;
            }
        }
        return false;
    }

    bool GetInput(int pin) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        return pin >= 0 && pin < int(std::size(FInputs)) && FInputs[pin];
    }

    bool SetPosition(const TMotorPosition& position) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        FPosition = position;
        FHasPosition = true;
        Remember();
        return true;
    }

    bool GetPosition(TMotorPosition& position) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        position = FPosition;
        return FHasPosition;
    }

    bool GetOutput(int pin) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        return pin >= 0 && pin < int(std::size(FOutputs)) && FOutputs[pin];
    }

    bool SetOutput(int pin, bool on) override
    {
        if (pin < 0 || pin >= int(std::size(FOutputs)))
            return false;
        {
            std::lock_guard<std::mutex> lock(FLock);
            FOutputs[pin] = on;
        }
        TDriverEvent event;
        event.Pin = pin;
        event.On = on;
        Record(TEventKind::Output, std::move(event));
        return true;
    }

    int GetSpindlePwm() override
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FSpindle;
    }

    bool SetSpindlePwm(int value) override
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FSpindle = value;
        }
        TDriverEvent event;
        event.Value = value;
        Record(TEventKind::Spindle, std::move(event));
        return true;
    }

    std::vector<TDriverEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FEvents;
    }

    std::vector<TDriverEvent> Events(TEventKind kind) const
    {
        std::vector<TDriverEvent> all = Events();
        std::erase_if(all, [kind](const TDriverEvent& e) { return e.Kind != kind; });
        return all;
    }

    int Count(TEventKind kind) const { return int(Events(kind).size()); }

private:
    struct TStatusRecord
    {
        TMotorPosition Position{};
        std::array<bool, 33> Inputs{};
    };

    // Under FLock: a status record of the current position and inputs.
    void Remember()
    {
        TStatusRecord record;
        record.Position = FPosition;
        std::copy(std::begin(FInputs), std::end(FInputs), record.Inputs.begin());
        FHistory.push_back(record);
    }

    void Record(TEventKind kind, TDriverEvent event)
    {
        event.Kind = kind;
        event.Time = GetClock().Now();
        std::lock_guard<std::mutex> lock(FLock);
        FEvents.push_back(std::move(event));
    }

    mutable std::mutex FLock;
    std::vector<TDriverEvent> FEvents;
    int FMotionCount = 0;
    bool FOutputs[33] = {};
    bool FInputs[33] = {};
    TMotorPosition FPosition{};
    bool FHasPosition = false;
    int FSpindle = 0;
    std::vector<TStatusRecord> FHistory;
};

// Makes one driver current for the machine layer.
class TSingleDriverRegistry final : public IHidDriverRegistry
{
public:
    explicit TSingleDriverRegistry(TBaseDevice& driver) : FDriver(driver) {}
    bool SelectDevice(uint16_t, uint16_t) override { return true; }
    TBaseDevice* FindDevice(uint16_t, uint16_t) override { return &FDriver; }
    TBaseDevice* GetCurrentDevice() override { return &FDriver; }

private:
    TBaseDevice& FDriver;
};

// The board's motion queue: it executes the packets it receives one after
// the other, each in one packet period, and runs dry when none waits.
class TBoardQueue
{
public:
    explicit TBoardQueue(int64_t periodNs) : FPeriod(periodNs) {}

    // A packet arrives at time t; returns the motion (ns) still queued then.
    int64_t Receive(int64_t t)
    {
        const int64_t queued = std::max<int64_t>(0, FBusyUntil - t);
        FBusyUntil = std::max(FBusyUntil, t) + FPeriod;
        return queued;
    }

    // When the board has executed everything received.
    int64_t DryAt() const { return FBusyUntil; }

private:
    int64_t FPeriod;
    int64_t FBusyUntil = 0;
};

// Whether this machine grants a thread FIFO real-time scheduling, as the run
// and jog threads ask for it (root or an rtprio limit: yes; a plain user:
// no). Asked once, from a thread of its own, so no test thread changes.
inline bool RealtimeGrantedHere()
{
    static const bool granted = [] {
        bool result = false;
        std::thread([&result] { result = RaiseThreadToRealtime(1); }).join();
        return result;
    }();
    return granted;
}

// The lead (ns) a run or jog thread starts with here for a packet period (ms).
inline int64_t LeadNsHere(double periodMs) { return int64_t(MotionLeadUs(periodMs, RealtimeGrantedHere())) * 1000; }

// The log line of a run whose lead grew (the machine ran dry or it woke late).
inline bool IsLeadGrowthLine(const sim::TLogLine& line)
{
    return line.Text.starts_with("The motion queue ran dry") || line.Text.starts_with("The motion thread woke up");
}

// A program loaded from its lines, starting at the origin.
inline std::unique_ptr<TGCodeProgram> MakeProgram(const std::vector<std::string>& lines)
{
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = lines;
    const TDevicePosition origin{};
    program->Load(&program->Lines, &origin, true, false);
    return program;
}

// A run that stands on the stack without moving, for as long as the object
// lives: it waits for the jog engine to come to rest before its first packet,
// and the engine is held busy meanwhile. Started once the run has announced
// itself and cleared the jog targets, which it does on its way to that wait. For what the machine layer refuses
// while a run is active. The run is stopped, and the connection flag and the
// jog engine given back, when the object goes.
class THeldRun
{
public:
    THeldRun()
    {
        FWasConnected = HidConnected.exchange(true);
        SetJogMoving(true, 1.0);
        FProgram = MakeProgram({"G1 X1 F600"});
        Started = RunProgram(*FProgram, "held") &&
            sim::WaitUntil(
                      [] {
                          TJogMotion motion;
                          CopyJogState(motion);
                          return IsRunning() && motion.Axes[5].TargetVelocity == 0.0;
                      },
                      20000);
    }

    ~THeldRun()
    {
        StopAllRuns("");
        EXPECT_TRUE(WaitForRunsEnded(20000));
        SetJogMoving(false, 0.0);
        HidConnected.store(FWasConnected);
    }

    THeldRun(const THeldRun&) = delete;
    THeldRun& operator=(const THeldRun&) = delete;

    bool Started = false;

private:
    // The jog engine busy (or not), with a target on C that the run clears.
    static void SetJogMoving(bool moving, double targetC)
    {
        TJogState& jog = JogState();
        TLockGuard lock(jog.Lock);
        jog.Motion.Moving = moving;
        jog.Motion.Axes[5].TargetVelocity = targetC;
    }

    std::unique_ptr<TGCodeProgram> FProgram;
    bool FWasConnected = false;
};

// A tool-length measurement that searches, for as long as the object lives:
// its probe input never closes and no jog thread moves Z. Stopped, and the
// probe's assignment and the connection flag given back, when it goes.
class TSearchingToolZero
{
public:
    static constexpr int ProbePin = 16;

    TSearchingToolZero()
    {
        FWasConnected = HidConnected.exchange(true);
        FProbe = InputPortDefs[ifProbe];
        InputPortDefs[ifProbe].Assigned = 1;
        InputPortDefs[ifProbe].Pin = ProbePin;
        InputPortDefs[ifProbe].Inverted = 0;
        // Searching once its jog of Z downwards is set (the search takes the
        // jog speed and mode for itself until it ends).
        Started = StartToolZero(1.0) &&
            sim::WaitUntil(
                      [] {
                          TJogMotion motion;
                          CopyJogState(motion);
                          return IsToolZeroSearching() && motion.Axes[2].TargetVelocity < 0.0;
                      },
                      20000);
    }

    ~TSearchingToolZero()
    {
        StopToolZero();
        EXPECT_TRUE(WaitForToolZeroEnded(20000));
        InputPortDefs[ifProbe] = FProbe;
        HidConnected.store(FWasConnected);
    }

    TSearchingToolZero(const TSearchingToolZero&) = delete;
    TSearchingToolZero& operator=(const TSearchingToolZero&) = delete;

    bool Started = false;

private:
    TInputPortDef FProbe;
    bool FWasConnected = false;
};

// What the planner yields for a program: every tick in walk order, and the
// tick count of each line record.
struct TPlannedWalk
{
    std::vector<TStepTick> Ticks;
    std::vector<int> LineTickCounts;
};

inline TPlannedWalk PlanWalk(TGCodeProgram& program)
{
    TPlannedWalk walk;
    program.WalkTicks(
        [&walk](uint32_t, const TGCodeLine&, const TTickList& list, bool, TTickWalk&) {
            auto& out = walk;
            out.Ticks.insert(out.Ticks.end(), list.Ticks.begin(), list.Ticks.end());
            out.LineTickCounts.push_back(list.Count());
            return true;
        },
        -1, false);
    return walk;
}

// Every tick the packets carried, in order.
inline std::vector<TStepTick> PacketTicks(const std::vector<TDriverEvent>& packets)
{
    std::vector<TStepTick> ticks;
    for (const TDriverEvent& packet : packets)
        ticks.insert(ticks.end(), packet.Ticks.begin(), packet.Ticks.end());
    return ticks;
}

inline bool SameTick(const TStepTick& a, const TStepTick& b) { return a.Steps == b.Steps; }

inline bool HasLine(const std::vector<sim::TLogLine>& lines, const sim::TLogLine& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class TRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RestoreDefaultSettings();
        SetClock(&Clock);
        SetHidDriverRegistry(&Registry);
        InitMachineIO();
        HidConnected.store(true);
        Log.Take();
    }

    void TearDown() override
    {
        StopAllRuns("");
        EXPECT_TRUE(WaitForRunsEnded(20000));
        HidConnected.store(false);
        SetHidDriverRegistry(nullptr);
        SetClock(nullptr);
        RestoreDefaultSettings();
    }

    // Starts the program and waits until its run has left the stack. A run
    // that does not end is stopped before this returns: the caller's hooks
    // and program may go right after.
    void RunToEnd(TGCodeProgram& program, std::string_view title = {})
    {
        ASSERT_TRUE(RunProgram(program, title));
        const bool ended = WaitForRunsEnded(20000);
        if (!ended) {
            StopAllRuns("");
            EXPECT_TRUE(WaitForRunsEnded(20000));
        }
        ASSERT_TRUE(ended);
    }

    // Assigns an output function to a pin.
    static void AssignOutput(int function, int pin)
    {
        OutputPortDefs[size_t(function)].Assigned = 1;
        OutputPortDefs[size_t(function)].Pin = pin;
    }

    static void AssignInput(int function, int pin)
    {
        InputPortDefs[size_t(function)].Assigned = 1;
        InputPortDefs[size_t(function)].Pin = pin;
    }

    int64_t PeriodNs() const { return int64_t(Driver.PacketPeriodMs.load() * 1000.0) * 1000; }
    // The lead a run starts with on the driver's packet period, ns.
    int64_t LeadNs() const { return LeadNsHere(Driver.PacketPeriodMs.load()); }

    TManualClock Clock;
    TRunTestDriver Driver;
    TSingleDriverRegistry Registry{Driver};
    sim::TLogCapture Log;
};

// The run fixture of the tool changes and the outputs around them: the
// recording driver's position starts at the origin and follows the motion
// packets, the spindle's outputs are on pins 1 to 3 and each tool-change
// output (functions 24 to 31) on the pin of its own number; the tool table
// and the tool in hand are cleared after the test.
class TToolChangeRunTest : public TRunTest
{
protected:
    static constexpr int SpindlePin = 1;
    static constexpr int ClockwisePin = 2;
    static constexpr int CounterClockwisePin = 3;

    void SetUp() override
    {
        TRunTest::SetUp();
        Driver.SetPosition({0, 0, 0, 0, 0, 0});
        Driver.MoveWithPackets = true;
        AssignOutput(ofSpindle, SpindlePin);
        AssignOutput(ofSpindleCW, ClockwisePin);
        AssignOutput(ofSpindleCCW, CounterClockwisePin);
        for (int function = ofOnBeforeParkTool; function <= ofOffAfterChangeTool; ++function)
            AssignOutput(function, function);  // output 24 on pin 24 ...
    }

    void TearDown() override
    {
        TRunTest::TearDown();
        ToolTable.Replace({});
        SetCurrentTool(0);
    }

    // Waits until the top run stands paused.
    static bool WaitPaused()
    {
        return WaitUntil([] { return GetRunStackCount() > 0 && !IsRunning(); }, 20000);
    }
};

inline const sim::TLogLine EndLine{"End of program execution", lkInformation, false};
inline const sim::TLogLine CommunicationError{"Communication error by device, please check wires!", lkError, true};
inline const sim::TLogLine NotConnected{"The device is not connected. Running is impossible!", lkError, false};

}  // namespace runtest
