// A run's thread body (prepare the machine, check the program against the
// soft limits, walk it into packets on the run's schedule, end the stream)
// and its per-run state, TRunContext: the schedule is PacketSchedule.*, the
// soft-limit checks are machine/io/SoftLimits.*.

#include <cmath>
#include <cstdint>
#include <string>

#include "config/Settings.h"
#include "machine/io/Homing.h"
#include "machine/jog/JogState.h"
#include "machine/run/Runner.h"
#include "machine/run/RunStack.h"
#include "machine/connection/HidConnection.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"

namespace {

constexpr std::string_view NotConnectedText = "The device is not connected. Running is impossible!";
constexpr std::string_view StartingText = "Starting execution";
constexpr std::string_view CommunicationErrorText = "Communication error by device, please check wires!";
constexpr std::string_view EndText = "End of program execution";
constexpr std::string_view BadPeriodText = "The device reports no valid packet period. Running is impossible!";

// Polling step while waiting for the jog engine, and the settling time after
// it: no less than any jog lead (never above 200 ms), so the board has
// executed the jog's last packets when the run reads its position.
constexpr double JogPollMs = 10.0;
constexpr double JogSettleMs = 200.0;

// Real-time priority of a runner thread where the system grants it: above
// every ordinary thread, below the kernel's interrupt threads (50).
constexpr int RunnerRealtimePriority = 20;

constexpr int AxesWithHoming = 6;

}  // namespace

// A run asks for FIFO real-time scheduling, so that its wake-ups stay on time
// while the rest of the desktop is busy, and keeps the ordinary scheduling
// when the system refuses (no CAP_SYS_NICE, no rtprio limit): its lead then
// has the larger allowance for late wake-ups.
bool TCNCSend::RaiseThreadPriority() { return RaiseThreadToRealtime(RunnerRealtimePriority); }

// ---- TRunContext ----------------------------------------------------------------

TRunContext::TRunContext(TCNCSend& run) : Run(&run), Schedule(run) {}

bool TRunContext::QueueTick(const TStepTick& tick)
{
    if (Schedule.Fill == 0)
        Schedule.ClearPacket();
    Schedule.Buffer[size_t(Schedule.Fill)] = tick;
    Limits.Add(tick);
    if (Schedule.Fill == Schedule.TicksPerPacket - 1)
        return Schedule.SendPacketPaced();
    ++Schedule.Fill;
    return true;
}

void TRunContext::RestartAtRest()
{
    Limits.Sync();
    Schedule.RestartClock();
}

void TRunContext::EndHoming()
{
    if (!HomingActive)
        return;
    for (int axis = 0; axis < AxesWithHoming; ++axis)
        SetAxisHoming(axis, false);
    HomingActive = false;
}

// ---- the thread body ------------------------------------------------------------

// Jog packets and program packets never interleave: the jog engine's targets
// go to 0 and the run waits until it has ramped down and sent its closing
// packet (or the run is stopped), then lets the machine settle.
void TCNCSend::StopJogging()
{
    TClock& clock = GetClock();
    ClearJogTargets();
    while (!IsJogIdle() && !Terminated())
        clock.SleepMs(JogPollMs);
    clock.SleepMs(JogSettleMs);
}

void TCNCSend::Execute()
{
    FLeadUs = MotionLeadUs(FPacketPeriodMs, FRealtime);
    if (!HidConnected.load()) {
        AddLogMessage(NotConnectedText, lkError, false);
        return;
    }
    // A period of 0 (or less, or not a number) would send every packet at
    // once from a real-time thread.
    if (!(FPacketPeriodMs > 0.0) || !std::isfinite(FPacketPeriodMs)) {
        AddLogMessage(BadPeriodText, lkError, true);
        return;
    }
    if (FStackIndex != 0) {
        AddLogMessage(FTitle, lkInformation, false);
    } else if (FTitle.empty()) {
        AddLogMessage(StartingText, lkInformation, false);
    } else {
        std::string text(StartingText);
        text += " \"";
        text += FTitle;
        text += '"';
        AddLogMessage(text, lkInformation, false);
    }

    // Before any motion: a probing line with no input to watch would run
    // to its end and never stop.
    const int32_t unassigned = FindUnassignedProbeLine(*FProgram);
    if (unassigned >= 0) {
        AddLogMessage("Line " + std::to_string(int64_t(unassigned) + 1) +
                          ": the probe input of this probing line is not assigned; the program does not start.",
                      lkError, true);
        return;
    }

    StopJogging();

    // Compiling kept every move within the steps a record carries; the work
    // offsets and tool length in force now may not (a G55 row near the end
    // of the step range): such a move would be cut short, silently.
    const std::string outOfRange = FProgram->StepRangeRefusal();
    if (!outOfRange.empty()) {
        AddLogMessage(outOfRange, lkError, true);
        return;
    }

    UpdateLimitSide(false, -1, false);
    SetResumePoint(false, 0);

    TRunContext context(*this);
    // The jog engine has come to rest and the machine settled: the board's
    // position is where this run's motion starts.
    context.Limits.Start();
    // The whole program once, before any motion: the operator learns at
    // Start, not halfway through the part, that it does not fit.
    int32_t leavingLine = -1;
    int leavingAxis = -1;
    if (context.Limits.CheckProgram(*FProgram, leavingLine, leavingAxis)) {
        std::string text = "Line " + std::to_string(int64_t(leavingLine) + 1) + ": the ";
        text += AxisLetters[size_t(leavingAxis)];
        text += " axis would leave its soft limits; the program does not start.";
        AddLogMessage(text, lkError, true);
        return;
    }
    // The opening packet: all zeros from the whole buffer.
    TPacketSchedule& schedule = context.Schedule;
    SendTicks(schedule.Buffer);
    schedule.SleepPacketPeriod();
    schedule.Start();

    FProgram->WalkTicks(
        [&context](uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool lastLine, TTickWalk& walk) {
            return ProcessBlock(context, lineIndex, line, ticks, lastLine, walk);
        },
        -1, false);
    FWalk = nullptr;

    context.EndHoming();
    FLeadUs = schedule.Lead;
    if (schedule.LastSendResult) {
        schedule.ClearPacket();
        SendTicks(schedule.Buffer);
        schedule.SleepPacketPeriod();
        EndDeviceMotion();
    } else {
        AddLogMessage(CommunicationErrorText, lkError, true);
    }
    FProgram->SaveProbeResults();
    if (FStackIndex == 0)
        AddLogMessage(EndText, lkInformation, false);
}
