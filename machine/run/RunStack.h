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
// The run itself and its per-run state are in machine/run/Runner.h, and
// machine/run/README.md says which file holds which part of it; this header
// is the stack and the run control.
//
// Locks: the run-stack lock guards the entries, the count, the
// run ids and every program's Run link; each run's line lock guards its
// current line.
// Neither is held while a packet is sent or a thread sleeps. The pause flags
// are single atomic bytes read without a lock.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gcode/GCodeProgram.h"
#include "machine/run/Runner.h"

// The stack never holds more runs than this; a further run is refused.
constexpr int RunStackCapacity = 100;

// ---- the run stack and run control -----------------------------------------

// Builds a program object of the lines (a macro), loads it and runs it as an
// owned program with the title. False when it did not start.
bool RunMacroProgram(const std::vector<std::string>& lines, std::string_view title);

// Starts a run of the program, or, when the program already has a run,
// resumes the paused top run or asks the program's run to stop. Nothing at
// all while the emergency-stop input is active. True only when a new run was
// started; a refused owned program is freed.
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
int64_t GetRunTotalTime();
int64_t GetRunSubTime();
// Runs on the stack.
int32_t GetRunStackCount();
// The lead a run started now keeps, µs: MotionLeadUs of the current
// driver's packet period, with real-time scheduling as the last run's thread
// was granted it (before any run, as a thread asked once is granted it).
int32_t RunStartLeadUs();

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
