// The run stack: starting, resuming, pausing and stopping runs, the queries
// the rest of the program asks, nested runs and the end of a run.
//
// Ownership: a run's thread is started detached and holds a shared
// reference to its run; the stack entry holds another. The end of a run
// (on its own thread) unlinks the program and removes the entry under the
// stack lock, and only then lets its reference go, so the run object (and
// with it its line lock) is destroyed when no query can reach it any more:
// every query finds runs only through the stack or a program's Run link,
// both under the stack lock.
//
// Runs normally end in stack order (a run that starts a nested run waits for
// it). When every run is stopped while a macro runs above a paused run, the
// lower run may end first; the end of a run therefore removes its own entry
// and moves the entries above it down, so no entry ever points at a run that
// has ended. A run keeps the stack index it was started with: it says
// whether the run was nested when it started.

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "config/Settings.h"
#include "machine/run/RunStack.h"
#include "machine/workers/WorkerTally.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"
#include "machine/run/ToolZero.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"

namespace {

constexpr std::string_view ToolZeroSearchingText = "Tool zero search is running. Running is impossible!";

}  // namespace

// The process-wide stack. Created on first use and never destroyed: a run
// thread that is just finishing may outlive static destruction.
class TRunStack
{
public:
    static TRunStack& Instance()
    {
        static TRunStack* stack = new TRunStack;
        return *stack;
    }

    TLock Lock;  // the entries, the count, every program's Run link; see the lock table in platform/Sync.h
    std::array<std::shared_ptr<TCNCSend>, RunStackCapacity> Entries{};
    int32_t Count = 0;
    TRunToken LastToken = 0;  // the id of the run pushed last
    TWorkerTally Threads;  // run threads started and not yet returned

    // Counter time by which the board has executed the last ended run's packets.
    std::atomic<int64_t> MotionDrainedAt{0};
    // Whether the last run's thread was granted real-time scheduling: 1 yes,
    // 0 no, -1 before any run asked.
    std::atomic<int> RealtimeGrant{-1};

    // The grant the last run's thread had; before any run, the answer a
    // thread of its own gets (asked once).
    bool RunThreadsRealtime()
    {
        int grant = RealtimeGrant.load();
        if (grant >= 0)
            return grant == 1;
        bool granted = false;
        try {
            std::thread([&granted] { granted = TCNCSend::RaiseThreadPriority(); }).join();
        } catch (const std::system_error& error) {
            AddLogMessage(std::string("The real-time scheduling of runs could not be asked: ") + error.what(), lkHint,
                          false);
        }
        grant = -1;
        RealtimeGrant.compare_exchange_strong(grant, granted ? 1 : 0);
        return RealtimeGrant.load() == 1;
    }

    TCNCSend* Top() const { return Count > 0 ? Entries[size_t(Count - 1)].get() : nullptr; }

    // Under Lock. Pushes the run, gives it the next id and links its program.
    void Push(const std::shared_ptr<TCNCSend>& run)
    {
        run->FStackIndex = Count;
        run->FToken = ++LastToken;
        Entries[size_t(Count)] = run;
        ++Count;
        run->FProgram->Run = run.get();
    }

    // Under Lock. Unlinks the program and removes the run's own entry.
    void Remove(const TCNCSend& run)
    {
        if (run.FProgram->Run == &run)
            run.FProgram->Run = nullptr;
        for (int32_t i = 0; i < Count; ++i) {
            if (Entries[size_t(i)].get() != &run)
                continue;
            for (int32_t j = i; j + 1 < Count; ++j)
                Entries[size_t(j)] = std::move(Entries[size_t(j + 1)]);
            --Count;
            Entries[size_t(Count)].reset();
            return;
        }
    }

    // Under Lock. The stack index of the run with the token, -1 when none.
    int32_t Find(TRunToken token) const
    {
        if (token == 0)
            return -1;
        for (int32_t i = 0; i < Count; ++i)
            if (Entries[size_t(i)]->FToken == token)
                return i;
        return -1;
    }

    // Under Lock. Whether a nested run started by this run (when the stack
    // held notedCount runs) or a run above it is still on the stack. For a run
    // on the stack that is any run above it, which stays true when a run below
    // ends first; for one that is not (it only waits for a run it started),
    // the stack must be back to the noted count.
    bool NestedRunsLeft(const TCNCSend& run, int32_t notedCount) const
    {
        for (int32_t i = 0; i < Count; ++i)
            if (Entries[size_t(i)].get() == &run)
                return i < Count - 1;
        return Count > notedCount;
    }

    static void ThreadBody(std::shared_ptr<TCNCSend> run);

    // Under Lock. The new run goes on top and its thread starts; its token,
    // or 0 when the stack is full or the thread cannot be started.
    TRunToken Start(std::shared_ptr<TCNCSend> run)
    {
        if (Count >= RunStackCapacity)
            return 0;
        Push(run);
        const TRunToken token = run->FToken;
        Threads.Enter();
        try {
            std::thread(&TRunStack::ThreadBody, run).detach();
        } catch (const std::system_error& error) {
            AddLogMessage(std::string("A run thread could not be started: ") + error.what(), lkError, false);
            Threads.Leave();
            Remove(*run);
            return 0;
        }
        return token;
    }

    // The new run's token, 0 when none was started.
    TRunToken RunProgram(TGCodeProgram& program, std::unique_ptr<TGCodeProgram> owned, std::string_view title);
};

void TRunStack::ThreadBody(std::shared_ptr<TCNCSend> run)
{
    run->FRealtime = TCNCSend::RaiseThreadPriority();
    Instance().RealtimeGrant.store(run->FRealtime ? 1 : 0);
    {
        TRunStack& stack = Instance();
        run->Execute();
        // The board may still hold up to the lead the run ended with, plus
        // the closing packet. Noted before the run leaves the stack, so that
        // whoever sees the stack without it also sees this time.
        TClock& clock = GetClock();
        const int64_t drained = clock.Now() + clock.MsToTicks(double(run->LeadUs()) / 1000.0 + run->PacketPeriodMs());
        int64_t noted = stack.MotionDrainedAt.load();
        while (noted < drained && !stack.MotionDrainedAt.compare_exchange_weak(noted, drained)) {
        }
        {
            TLockGuard lock(stack.Lock);
            stack.Remove(*run);
        }
        // The last reference: the run, its line lock and an owned program go here.
        run.reset();
    }
    Instance().Threads.Leave();
}

TRunToken TRunStack::RunProgram(TGCodeProgram& program, std::unique_ptr<TGCodeProgram> owned, std::string_view title)
{
    // Asked before the stack lock: the measurement's lock is never taken under it.
    const bool toolZeroSearching = IsToolZeroSearching();
    TLockGuard lock(Lock);
    if (IsInputFunctionActive(ifEmergencyStop))
        return 0;
    if (TCNCSend* existing = program.Run) {
        TCNCSend* top = Top();
        if (top && top->PauseRequested()) {
            if (toolZeroSearching)
                AddLogMessage(ToolZeroSearchingText, lkError, true);
            else
                top->SetPauseRequested(false);
        } else {
            existing->Terminate();
        }
        return 0;
    }
    if (toolZeroSearching) {
        AddLogMessage(ToolZeroSearchingText, lkError, true);
        return 0;
    }
    std::shared_ptr<TCNCSend> run = owned ? std::make_shared<TCNCSend>(std::move(owned), std::string(title))
                                          : std::make_shared<TCNCSend>(program, std::string(title));
    return Start(std::move(run));
}

// ---- TCNCSend: construction, current line, nested runs ---------------------

TCNCSend::TCNCSend(TGCodeProgram& program, std::string title)
    : FPacketPeriodMs(GetDevicePacketPeriod()), FProgram(&program), FTitle(std::move(title)),
      FStartCounter(GetClock().Now())
{}

TCNCSend::TCNCSend(std::unique_ptr<TGCodeProgram> program, std::string title) : TCNCSend(*program, std::move(title))
{
    FOwnedProgram = std::move(program);
}

TCNCSend::~TCNCSend() = default;

int32_t TCNCSend::CurrentLine() const
{
    TLockGuard lock(FLineLock);
    return FCurrentLine;
}

void TCNCSend::SetCurrentLine(int32_t line)
{
    TLockGuard lock(FLineLock);
    FCurrentLine = line;
}

bool TCNCSend::RunSubProgram(std::unique_ptr<TGCodeProgram> program, std::string_view title)
{
    TClock& clock = GetClock();
    const int64_t started = clock.Now();
    const int64_t keptSubTime = FSubTime.load();
    TRunStack& stack = TRunStack::Instance();
    const int32_t notedCount = GetRunStackCount();
    // A nested run that never started has not done what the caller needs
    // (stack full, emergency stop): that is a failure, not a finished move.
    if (!program || !::RunProgram(std::move(program), title))
        return false;
    constexpr double NestedPollMs = 10.0;
    for (;;) {
        {
            TLockGuard lock(stack.Lock);
            if (!stack.NestedRunsLeft(*this, notedCount))
                break;
        }
        clock.SleepMs(NestedPollMs);
        std::this_thread::yield();
    }
    FSubTime.store(keptSubTime + (clock.Now() - started));
    return !Terminated();
}

// ---- run control -------------------------------------------------------------

namespace {

// Every query answers under the stack lock, about the top run or a
// program's run, or gives its "no run" value.
template <class TAnswer, class TQuestion>
TAnswer AskTopRun(TAnswer none, TQuestion question)
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    const TCNCSend* top = stack.Top();
    return top ? TAnswer(question(*top)) : none;
}

template <class TAnswer, class TQuestion>
TAnswer AskProgramRun(const TGCodeProgram* program, TAnswer none, TQuestion question)
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    return program && program->Run ? TAnswer(question(*program->Run)) : none;
}

}  // namespace

bool RunProgram(TGCodeProgram& program, std::string_view title)
{
    return TRunStack::Instance().RunProgram(program, nullptr, title) != 0;
}

bool RunProgram(std::unique_ptr<TGCodeProgram> program, std::string_view title)
{
    return RunOwnedProgram(std::move(program), title) != 0;
}

TRunToken RunOwnedProgram(std::unique_ptr<TGCodeProgram> program, std::string_view title)
{
    if (!program)
        return 0;
    TGCodeProgram& target = *program;
    return TRunStack::Instance().RunProgram(target, std::move(program), title);
}

bool IsRunAlive(TRunToken token)
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    return stack.Find(token) >= 0;
}

bool StopRun(TRunToken token, std::string_view message)
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    const int32_t index = stack.Find(token);
    if (index < 0)
        return false;
    if (!message.empty())
        AddLogMessage(message, lkError, false);
    for (int32_t i = stack.Count - 1; i >= index; --i)
        stack.Entries[size_t(i)]->Terminate();
    return true;
}

bool StopAllRuns(std::string_view message)
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    if (stack.Count == 0)
        return false;
    if (!message.empty())
        AddLogMessage(message, lkError, false);
    for (int32_t i = stack.Count - 1; i >= 0; --i)
        stack.Entries[size_t(i)]->Terminate();
    return true;
}

void PauseRun()
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    if (TCNCSend* top = stack.Top())
        top->SetPauseRequested(true);
}

bool IsRunning()
{
    return AskTopRun(false, [](const TCNCSend& run) { return !run.Paused(); });
}

int32_t GetRunState()
{
    return AskTopRun(0, [](const TCNCSend& run) { return run.PauseRequested() ? 2 : 1; });
}

int32_t GetProgramRunState(const TGCodeProgram* program)
{
    return AskProgramRun(program, 0, [](const TCNCSend& run) { return run.PauseRequested() ? 2 : 1; });
}

int32_t GetProgramRunLine(const TGCodeProgram* program)
{
    return AskProgramRun(program, -1, [](const TCNCSend& run) { return run.CurrentLine(); });
}

int64_t GetRunStartTime()
{
    return AskTopRun(int64_t(0), [](const TCNCSend& run) { return run.StartCounter(); });
}

int64_t GetRunTotalTime()
{
    return AskTopRun(int64_t(0), [](const TCNCSend& run) { return run.Program().GetTotalTime(); });
}

int32_t RunStartLeadUs() { return MotionLeadUs(GetDevicePacketPeriod(), TRunStack::Instance().RunThreadsRealtime()); }

int64_t GetRunSubTime()
{
    return AskTopRun(int64_t(0), [](const TCNCSend& run) { return run.SubTime(); });
}

int32_t GetRunStackCount()
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    return stack.Count;
}

void SetResumePoint(bool paused, int32_t line)
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    ResumePoint.Paused = paused ? 1 : 0;
    ResumePoint.Line = line;
}

int64_t GetRunMotionDrainedAt() { return TRunStack::Instance().MotionDrainedAt.load(); }
void ResetRunMotionDrainedAt() { TRunStack::Instance().MotionDrainedAt.store(0); }

void ReadResumePoint(TResumePoint& point)
{
    TRunStack& stack = TRunStack::Instance();
    TLockGuard lock(stack.Lock);
    point = ResumePoint;
}

bool WaitForRunsEnded(int timeoutMs) { return TRunStack::Instance().Threads.WaitNone(timeoutMs); }

void EmergencyStop(std::string_view message, bool logAlways)
{
    StopSpindleOutputs();
    SwitchOffStopOutputs();
    if (!StopAllRuns(message) && logAlways)
        AddLogMessage(message, lkError, false);
    StopAllJog();
    StopToolZero();
}

bool StopRunsAndOutputs(std::string_view message)
{
    const bool stopped = StopAllRuns(message);
    SwitchOffStopOutputs();
    return stopped;
}

// Builds a macro program from its lines and runs it as an owned program.
bool RunMacroProgram(const std::vector<std::string>& lines, std::string_view title)
{
    auto program = std::make_unique<TGCodeProgram>();
    program->Lines = lines;
    program->Load(&program->Lines, nullptr, true, false);
    return RunProgram(std::move(program), title);
}
