#pragma once
// One run of a G-code program: TCNCSend, its per-run state (TRunContext)
// and the probing-line queries. The stack the runs stand on and the run
// control are in machine/run/RunStack.h; machine/run/README.md is the map of
// the files that implement the run.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/StepTick.h"
#include "gcode/GCodeProgram.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/SoftLimits.h"
#include "machine/connection/MotionLead.h"
#include "machine/run/PacketSchedule.h"
#include "platform/Sync.h"

class TCNCSend;

// The id of one run of an owned program, handed out when the run starts:
// 1, 2, 3, ... for the life of the process, never given twice, 0 for a run
// that did not start. A caller that wants to follow the run keeps the token,
// never the program (the run frees its program when it ends).
using TRunToken = uint64_t;

// ---- the per-run state --------------------------------------------------------

// What a run's thread keeps while it walks its program, handed to the block
// callback: the packet schedule, the soft-limit checks and the homing and
// probe flags. Built for the duration of the walk.
struct TRunContext
{
    explicit TRunContext(TCNCSend& run);

    TCNCSend* Run = nullptr;
    TPacketSchedule Schedule;  // pacing, lead and its growth (machine/run/PacketSchedule.h)
    TRunSoftLimits Limits;  // the soft-limit checks and the commanded position (machine/io/SoftLimits.h)
    bool HomingActive = false;  // a homing move has set axis homing flags
    bool ProbeTriggered = false;  // the probing or homing record being sent has met its stop condition

    // Puts one tick into the packet buffer and counts it as sent; a full
    // buffer goes out on the schedule. False when that send failed or the
    // run has been asked to stop.
    bool QueueTick(const TStepTick& tick);
    // After an action at rest (a dwell, an M-code, a probing stop): the
    // checks go on from the board's position and the schedule starts anew.
    void RestartAtRest();
    // Clears the homing flag of every axis when a homing move had set them.
    void EndHoming();
};

// ---- a run ------------------------------------------------------------------

// A spindle to switch on again after a pause or a tool change, as it was.
struct TSpindleRestore
{
    bool On = false;
    bool Clockwise = true;
    int Rpm = 0;
};

class TCNCSend
{
public:
    // A run of a program owned elsewhere (the main window's), or of a program
    // the run owns and frees when it ends (a macro). The packet period is the
    // current driver's now; the start counter is the clock's now. The run is
    // not on the stack and has no thread: RunProgram does both.
    TCNCSend(TGCodeProgram& program, std::string title);
    TCNCSend(std::unique_ptr<TGCodeProgram> program, std::string title);
    ~TCNCSend();
    TCNCSend(const TCNCSend&) = delete;
    TCNCSend& operator=(const TCNCSend&) = delete;

    // The thread body: prepare the machine, walk the program, end the stream.
    void Execute();

    // The walk's tick sink, bound to the run's context.
    static bool ProcessBlock(TRunContext& context, uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks,
                             bool lastLine, TTickWalk& walk);

    // Runs a program as a nested run of this one, which waits for it. False
    // when the nested run could not be started or this run has been asked to
    // stop.
    bool RunSubProgram(std::unique_ptr<TGCodeProgram> program, std::string_view title);

    // Spindle and coolant as M3 to M5, M7 to M9, M13 and M14 switch them.
    void SetSpindle(bool on, bool clockwise, int rpm, bool withCooling);
    void RampSpindle(int rpm);
    void SetCooling(bool on, bool additional);

    // The tool change of M6. False ends the run.
    bool ChangeTool(int tool);
    bool ChangeToolSteps(int tool);
    // The motion of a probing or homing line (its G code is one of
    // IsProbingCode / IsHomingCode). False ends the run.
    bool ProcessProbeBlock(TRunContext& context, const TGCodeLine& line, const TTickList& ticks, TTickWalk& walk);
    // Stands still between line records while a pause is requested. False
    // ends the run.
    bool EnterPause(TPacketSchedule& schedule, uint32_t lineIndex);
    // Reads the position (system 0) until two readings 80 ms apart agree or
    // the run is asked to stop; the board is polled before each wait so that
    // the second reading is a fresh report. False when no position is known.
    // Call it only once the controller has executed its queued motion.
    bool WaitForStandstill(TAxisValues& position);
    // Drives back to a position (system 0, steps) with the nested run
    // "GOTO LAST POSITION": X and Y together at the program's G0 speed, then
    // A, B and C, then Z at its feed. False when this run has been asked to
    // stop, or (with a message) when the machine did not arrive there.
    // With spindle.On, X, Y, A, B and C return first, then the spindle is
    // switched on as remembered and spun up (RestoreSpindle), then Z.
    bool ReturnToPosition(const TAxisValues& position, const TSpindleRestore& spindle = {});
    // Switches the spindle on as remembered and waits for it to spin up: the
    // smooth start's ramp, or 2 s without one (in steps, ending early on a stop).
    void RestoreSpindle(const TSpindleRestore& spindle);
    // A nested program holding the running program's G0 speed and feed as
    // its first lines ("G00F", "G01F"); the caller appends its move lines.
    std::unique_ptr<TGCodeProgram> StartNestedProgram() const;
    // Loads such a program to start where the controller stands and runs it
    // as a nested run (RunSubProgram).
    bool RunNestedProgram(std::unique_ptr<TGCodeProgram> program, std::string_view title);

    // The stop request: set by StopAllRuns, M2/M30 and RunProgram; the run
    // notices it at fixed points and ends by itself.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }

    int32_t CurrentLine() const;
    void SetCurrentLine(int32_t line);

    bool PauseRequested() const { return FPauseRequested.load(); }
    void SetPauseRequested(bool on) { FPauseRequested.store(on); }
    bool Paused() const { return FPaused.load(); }

    double PacketPeriodMs() const { return FPacketPeriodMs; }
    // The lead the run started with (from its packet period and whether its
    // thread runs real-time), then, once it has ended, the lead it ended with, µs.
    int32_t LeadUs() const { return FLeadUs; }
    TGCodeProgram& Program() const { return *FProgram; }
    const std::string& Title() const { return FTitle; }
    int32_t StackIndex() const { return FStackIndex; }
    int64_t StartCounter() const { return FStartCounter; }
    int64_t SubTime() const { return FSubTime.load(); }
    // The run's id, given when it went on the stack (0 before).
    TRunToken Token() const { return FToken; }

private:
    friend class TRunStack;  // places the run on the stack and links its program

    // On the run's own thread, first thing: real-time scheduling where
    // granted; true when it was.
    static bool RaiseThreadPriority();
    void StopJogging();
    void Dwell(const TPacketSchedule& schedule, int32_t milliseconds);
    bool ProcessMCode(const TGCodeLine& line);
    void SwitchOutputPort(int32_t port, bool on);

    int32_t FCurrentLine = 0;
    mutable TLock FLineLock;  // guards FCurrentLine only; see the lock table in platform/Sync.h
    std::atomic<bool> FPauseRequested{false};
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FTerminated{false};
    double FPacketPeriodMs = 0.0;
    TGCodeProgram* FProgram = nullptr;
    std::unique_ptr<TGCodeProgram> FOwnedProgram;  // set when the run owns FProgram
    // The walk of FProgram under way (its feed memories serve the nested
    // programs); null before and after it. The run's own thread only.
    const TTickWalk* FWalk = nullptr;
    std::string FTitle;  // UTF-8
    int32_t FStackIndex = 0;  // 0: the outermost run
    int64_t FStartCounter = 0;
    std::atomic<int64_t> FSubTime{0};  // counter ticks spent in nested runs and pauses
    TRunToken FToken = 0;  // set under the stack lock when the run is pushed
    bool FRealtime = false;  // the run's thread was granted real-time scheduling
    int32_t FLeadUs = MaxMotionLeadUs;  // see LeadUs; written by the run's own thread only
};

// ---- probing lines ------------------------------------------------------------

// The input function a probing line (IsProbingCode) watches: the probe input,
// or 57 + n for G31.n.
int ProbeInputOf(int32_t g);
// The first probing line, from the program's start line on, whose input is
// not assigned: its top-level line index, or -1.
int32_t FindUnassignedProbeLine(const TGCodeProgram& program);
