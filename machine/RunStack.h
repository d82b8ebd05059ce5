#pragma once
// Running G-code programs on the machine.
//
// Every execution of a program is a run: one TCNCSend with its own thread
// that walks one TGCodeProgram with the planner's tick walk and streams the
// ticks to the controller as motion packets. Runs nest (tool change, the
// return after a pause, macros started while a program is paused) and stand
// on one process-wide stack, RunStack, of at most 100 runs; the run on top is
// the active one and the only one that sends.
//
// The files of this unit:
//   RunStack.cpp   the stack, starting, pausing and stopping runs,
//                          the queries, nested runs, the end of a run and the
//                          emergency stop
//   Runner.cpp  the thread body and the packet pacing
//   LineActions.cpp   what happens per line record: ticks into packets,
//                          dwells and M-codes
//   RunSpindle.cpp the run's spindle and coolant switching
//   Pause.cpp   standing still between line records while paused, the
//                          standstill wait and the return to a position
//   ProbeMoves.cpp    probing and homing lines that stop when an input changes
//   ToolChange.cpp    the tool change of M6 and its nested moves
//   RunnerInternal.h   counting the self-ending worker threads
//
// Locks: the run-stack lock (re-entrant) guards the entries, the count, the
// run ids and every program's Run link; each run's line lock guards its
// current line.
// Neither is held while a packet is sent or a thread sleeps. The pause flags
// are single atomic bytes read without a lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "devices/StepTick.h"
#include "gcode/GCodeProgram.h"
#include "machine/CoordinateSystems.h"
#include "platform/Sync.h"

class TCNCSend;

// The id of one run of an owned program, handed out when the run starts:
// 1, 2, 3, ... for the life of the process, never given twice, 0 for a run
// that did not start. A caller that wants to follow the run keeps the token,
// never the program (the run frees its program when it ends).
using TRunToken = uint64_t;

// The stack never holds more runs than this; a further run is refused.
constexpr int RunStackCapacity = 100;

// ---- what a run needs from the jog engine and the input reactions ---------

// A run must not send while the jog engine sends, and it tells the limit
// handling where it started. The jog engine and the input reactions install
// their operations here when they are built (read-modify-write through
// GetRunHooks); an empty entry stands for an engine that is not there: the
// jog engine counts as at rest, everything else does nothing. A run copies
// the hooks when it starts.
struct TRunHooks
{
    // ClearJogTargets: every jog target velocity to 0; the axes ramp down.
    std::function<void()> ClearJogTargets;
    // IsJogIdle: every axis at rest and the jog engine's closing packet sent.
    std::function<bool()> IsJogIdle;
    // UpdateLimitSide(from reference, axis, apply); the run calls it with
    // from reference false to record its start position for shared limit switches.
    std::function<bool(bool fromReference, int axis, bool apply)> UpdateLimitSide;
    // SetAxisHoming(axis 0..5, on): a homing move lets that axis run onto its switch.
    std::function<void(int axis, bool on)> SetAxisHoming;
    // StopAllJog and StopToolZero: the emergency stop's last two steps.
    std::function<void()> StopAllJog;
    std::function<void()> StopToolZero;
    // IsToolZeroSearching: the tool-length measurement is jogging Z. No run
    // starts or resumes meanwhile: a run clears the jog targets, and the
    // search would then wait for a probe that is never reached.
    std::function<bool()> IsToolZeroSearching;
};
TRunHooks GetRunHooks();
void SetRunHooks(TRunHooks hooks);

// ---- the per-run packet schedule ------------------------------------------

// Built by a run's thread for the duration of its walk and handed to the
// block callback as its user data. Times are in counter ticks of GetClock()
// unless a field says µs.
struct TRunContext
{
    // How far the schedule runs ahead of real time: the controller never
    // holds more than this much motion, and a runner this late starts anew.
    static constexpr int32_t LeadUs = 200000;

    explicit TRunContext(TCNCSend& run);

    TPacketTicks Buffer{};  // ticks collected for the next packet
    int32_t PacketPeriodUs = 0;  // trunc(the run's packet period in ms × 1000)
    int32_t TicksPerPacket = 1;  // the driver's, at the start of the walk (1..30)
    int32_t Fill = 0;  // ticks in Buffer
    int32_t Lead = 0;  // µs; LeadUs once the schedule runs
    int32_t Packets = 0;  // packets sent since the clock last (re)started
    int64_t CounterFrequency = 0;
    double CountsPerUs = 0.0;
    int64_t ClockStart = 0;  // the schedule counts from here (lead in the past)
    int64_t ClockNow = 0;  // last counter reading
    bool HomingActive = false;  // a homing move has set axis homing flags
    bool ProbeTriggered = false;  // the probing or homing record being sent has met its stop condition
    bool LastSendResult = true;  // false ends the run with a communication error
    TCNCSend* Run = nullptr;

    // The soft limits in steps of system 1 ("machine"), per axis, as they
    // stood when the walk began: only enabled axes with a limit switched on.
    struct TStepLimits
    {
        bool MinOn = false;
        bool MaxOn = false;
        double Min = 0.0;
        double Max = 0.0;
    };
    std::array<TStepLimits, AxisCount> Limits{};
    // Where the motion sent so far ends, system 1, steps; known once the
    // board's position was read at rest.
    std::array<int64_t, AxisCount> Commanded{};
    bool CommandedKnown = false;

    // Reads the soft limits (settings) and the board's position; call it
    // with the board at rest.
    void ReadLimitsAndPosition();
    // The commanded position becomes the board's position (board at rest).
    void SyncCommanded();
    // Before a record's ticks go out: the axis (0..5) that the record's end
    // point or any of the chunk's ticks would carry past its soft limit,
    // counted from the commanded position; -1 when none does. Axes flagged
    // as homing are not looked at.
    int AxisLeavingLimits(const TGCodeLine& line, const TTickList& ticks) const;
    // Adds the ticks sent to the commanded position.
    void AddSent(const TStepTick& tick);
    // Before the first record of an arc or a cycle (a sub-program of the
    // line) goes out: the axis that any of the sub-program's moves would carry
    // past its soft limit, or -1. Its moves are placed by the first record,
    // whose end lies the record's steps from the commanded position.
    int AxisLeavingLimitsInSubProgram(TGCodeProgram& sub, const TGCodeLine& firstRecord) const;
    int64_t CheckedSubLine = -1;
    // At Start: the first line (top-level index, from the start line on)
    // whose target leaves the soft limits, and the axis, counted from where
    // the program was loaded; true when there is one. Lines after a probing
    // or homing move are left to the check of each line as it is sent.
    bool FindProgramLeavingLimits(TGCodeProgram& program, int32_t& line,
                                  int& axis) const;  // the top-level line whose sub-program was checked last

    // Takes the driver's ticks per packet and starts the schedule lead in the past.
    void StartSchedule();
    // Sends the full buffer and keeps to the schedule. False when the write
    // failed or the run has been asked to stop: the caller returns false.
    bool SendPacketPaced();
    // Sends what is buffered plus one empty packet and sleeps until the
    // controller has executed every packet scheduled. False when a write failed.
    bool FlushAndWait();
    // The sending half of FlushAndWait: what is buffered, then one empty packet.
    bool Flush();
    // The waiting half: sleeps until the controller has executed every
    // packet scheduled since the clock start.
    void WaitUntilExecuted();
    // Starts the schedule anew from now, lead in the past.
    void RestartClock();

    // Zeroes the first ticks-per-packet records of the buffer.
    void ClearPacket();
    // Sends the first ticks-per-packet records of the buffer and keeps the
    // result in LastSendResult; the buffer is not emptied.
    bool SendBuffer();
    // Sleeps one packet period in whole ms (truncated).
    void SleepPacketPeriod();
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
                             bool lastLine, TGCodeProgram& program);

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
    bool ProcessProbeBlock(TRunContext& context, const TGCodeLine& line, const TTickList& ticks,
                           TGCodeProgram& program);
    // Stands still between line records while a pause is requested. False
    // ends the run.
    bool EnterPause(TRunContext& context, uint32_t lineIndex);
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
    TGCodeProgram& Program() const { return *FProgram; }
    const std::string& Title() const { return FTitle; }
    int32_t StackIndex() const { return FStackIndex; }
    int64_t StartCounter() const { return FStartCounter; }
    int64_t SubTime() const { return FSubTime.load(); }
    // The run's id, given when it went on the stack (0 before).
    TRunToken Token() const { return FToken; }
    // The jog and input operations as they stood when the run's thread started.
    const TRunHooks& Hooks() const { return FHooks; }

private:
    friend class TRunStack;  // places the run on the stack and links its program

    // On the run's own thread, first thing: real-time scheduling where granted.
    static void RaiseThreadPriority();
    void StopJogging();
    void Dwell(TRunContext& context, int32_t milliseconds);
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
    std::string FTitle;  // UTF-8
    int32_t FStackIndex = 0;  // 0: the outermost run
    int64_t FStartCounter = 0;
    std::atomic<int64_t> FSubTime{0};  // counter ticks spent in nested runs and pauses
    TRunToken FToken = 0;  // set under the stack lock when the run is pushed
    TRunHooks FHooks;  // copied when the thread starts
};

// ---- probing lines ------------------------------------------------------------

// The input function a probing line (IsProbingCode) watches: the probe input,
// or 57 + n for G31.n.
int ProbeInputOf(int32_t g);
// The first probing line, from the program's start line on, whose input is
// not assigned: its top-level line index, or -1.
int32_t FindUnassignedProbeLine(const TGCodeProgram& program);

// ---- the run stack and run control -----------------------------------------

// Starts a run of the program, or, when the program already has a run,
// resumes the paused top run or asks the program's run to stop. Nothing at
// all while the emergency-stop input is active. True only when a new run was
// started; a refused owned program is freed.
// Builds a program object of the lines (a macro), loads it and runs it as an
// owned program with the title. False when it did not start.
bool RunMacroProgram(const std::vector<std::string>& lines, std::string_view title);

bool RunProgram(TGCodeProgram& program, std::string_view title = {});
bool RunProgram(std::unique_ptr<TGCodeProgram> program, std::string_view title);
// RunProgram of an owned program that answers with the new run's token, 0
// when no run was started (the program is then freed).
TRunToken RunOwnedProgram(std::unique_ptr<TGCodeProgram> program, std::string_view title);
// Whether the run of the token is still on the stack (false for 0 and for a
// run that has ended).
bool IsRunAlive(TRunToken token);
// Asks the run of the token to stop, and every run above it (runs nested on
// it; the run ends only after them), logging the message as an error as
// StopAllRuns does. Runs below it go on as they are (a paused program under
// it stays paused). Does not wait. True when the run was on the stack.
bool StopRun(TRunToken token, std::string_view message);

// Asks every run to stop, logging the message as an error when a run was on
// the stack. Does not wait. True when a run was on the stack.
bool StopAllRuns(std::string_view message);
// The operator's Stop: StopAllRuns, and the coolant and tool-change
// outputs off (SwitchOffStopOutputs; a tool change that was switching them
// switches them off again as it ends). The spindle is the run's business.
bool StopRunsAndOutputs(std::string_view message);
void PauseRun();

// True while a run is on the stack and the top run is not standing paused.
bool IsRunning();
// 0 empty stack, 1 running, 2 pause requested or paused.
int32_t GetRunState();
int32_t GetProgramRunState(const TGCodeProgram* program);
// The program's run's current line, -1 without a run.
int32_t GetProgramRunLine(const TGCodeProgram* program);
int64_t GetRunStartTime();
int32_t GetRunTotalTime();
int64_t GetRunSubTime();
// Runs on the stack.
int32_t GetRunStackCount();

// Writes ResumePoint (flag, line) for the runs, under the run-stack lock so
// that runs starting at the same moment do not write it over each other.
void SetResumePoint(bool paused, int32_t line);
// A copy of ResumePoint taken under the same lock (saving "cncinitcoord.bin").
void ReadResumePoint(TResumePoint& point);

// The one stop-everything routine: spindle value 0, spindle outputs off,
// every run stopped (the message logged as an error when a run was active,
// or always with logAlways), jogging and tool-zero stopped.
void EmergencyStop(std::string_view message, bool logAlways);

// The clock time (counter ticks) by which the board has executed every
// packet of the run that ended last: its end, plus the lead it may have
// queued, plus one packet period. 0 before any run has ended. The jog engine
// starts no jog before it.
int64_t GetRunMotionDrainedAt();
// Forgets that time (back to 0, as before any run), for tests that start each
// case on a fresh clock; the program itself never goes back in time.
void ResetRunMotionDrainedAt();

// Waits until every run thread has returned (shut-down and tests); true when
// none is left within timeoutMs.
bool WaitForRunsEnded(int timeoutMs);
