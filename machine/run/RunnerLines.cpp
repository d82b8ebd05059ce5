// What a run does for each line record the planner's walk hands it.
//
// Motion lines: their ticks go into the packet buffer in order and a packet
// leaves (on the schedule of PacketSchedule.h) each time the buffer
// holds the driver's ticks per packet. A partial packet stays in the buffer
// for the next line's ticks, so consecutive moves share packets and no empty
// packet ever goes out between them.
//
// Lines without ticks act between motions. M64 and M65 switch their output at
// once, while the motion queued before them still runs. A dwell (G4) and
// every other M-code from M0 to M63 first let the controller run dry
// (FlushAndWait), then act, then start a fresh schedule: the machine stands
// still while the spindle starts, the coolant comes on or the operator is
// asked to change the tool. A line that moves and carries an M word is a
// plain motion; the compiler splits a second word off into its own record.
//
// Before a motion record's ticks go out, its end point and every position
// its ticks pass through are checked against the soft limits of every
// enabled axis, and before the first record of an arc, a cycle or a chained
// line, every vertex of the line (how far they reach was measured once at
// Start): a record that would leave them is not sent and the run stops with
// a message naming the line and the axis. The positions are counted from
// the board's position at the start of the walk (and again after every
// action at rest) plus every tick sent (TRunSoftLimits,
// machine/io/SoftLimits.h).
//
// A stop request is looked at when each line record begins and again once
// the controller has run dry before an action, besides after every paced
// packet: after Stop no later M-code switches the spindle, the coolant or an
// output.

#include <algorithm>
#include <string>

#include "config/Settings.h"
#include "machine/run/Runner.h"
#include "machine/run/RunStack.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/MachineIO.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"

namespace {

constexpr std::string_view DwellStartText = "Pause execution";
constexpr std::string_view DwellEndText = "Return to execution";
constexpr std::string_view PausedByMCodeText = "Paused via M-code, please press Start";
constexpr std::string_view StoppedByMCodeText = "Stopped via M-code";

constexpr int32_t DwellCode = 4;
constexpr int32_t HomeCode = 28;
// M0..M63 wait for the controller to run dry; M64/M65 act at once.
constexpr int16_t LastWaitingMCode = 63;
constexpr int16_t OutputOnNowMCode = 64;
constexpr int16_t OutputOffNowMCode = 65;
// Output ports M62..M65 can address (output functions 11..23).
constexpr int32_t LastOutputPort = ofOutputPort12 - ofOutputPort0;
// Longest single sleep of a dwell, so a stop request is seen within it.
constexpr int32_t DwellStepMs = 100;

std::string SoftLimitLineMessage(uint32_t lineIndex, int axis)
{
    std::string text = "Line " + std::to_string(int64_t(lineIndex) + 1) + ": the ";
    text += AxisLetters[size_t(axis)];
    text += " axis would leave its soft limits; the run stops.";
    return text;
}

// Puts the steps the records before hand to this record's first tick into
// the buffer as a tick of their own (the record itself is not sent).
void QueueCarriedTick(TRunContext& context, const TTickList& ticks)
{
    TStepTick tick{};
    bool moves = false;
    for (int axis = 0; axis < AxisCount; ++axis) {
        tick.Steps[size_t(axis)] = int16_t(ticks.CarriedIn[size_t(axis)]);
        moves = moves || tick.Steps[size_t(axis)] != 0;
    }
    if (moves)
        context.QueueTick(tick);
}

}  // namespace

bool TCNCSend::ProcessBlock(TRunContext& context, uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks,
                            bool lastLine, TTickWalk& walk)
{
    TCNCSend& run = *context.Run;
    run.FWalk = &walk;
    TPacketSchedule& schedule = context.Schedule;
    run.SetCurrentLine(int32_t(lineIndex));
    if (run.Terminated())
        return false;

    if (ticks.Count() > 0) {
        if (IsProbingCode(line.G) || IsHomingCode(line.G)) {
            if (!run.ProcessProbeBlock(context, line, ticks, walk))
                return false;
        } else {
            context.EndHoming();
            // The records of an arc, a cycle or a chained line come from its
            // expansion, not from the run's own program.
            const int leaving = context.Limits.AxisLeaving(lineIndex, line, ticks, walk.InExpansion());
            if (leaving >= 0) {
                // What the earlier lines left in the buffer was checked: it
                // goes out, with the end of the line before, which would have
                // gone out with this record's first tick.
                if (ticks.First == 0)
                    QueueCarriedTick(context, ticks);
                schedule.Flush();
                AddLogMessage(SoftLimitLineMessage(lineIndex, leaving), lkError, true);
                StopAllRuns("");
                run.Terminate();
                return false;
            }
            for (const TStepTick& tick : ticks.Ticks)
                if (!context.QueueTick(tick))
                    return false;
        }
    } else if (line.G == DwellCode) {
        if (!schedule.FlushAndWait() || run.Terminated())
            return false;
        run.Dwell(schedule, line.P);
        if (run.Terminated())
            return false;
        context.RestartAtRest();
    } else if (line.G == HomeCode) {
        // G28 moves nothing here.
    } else if (line.M >= 0 && line.M <= LastWaitingMCode) {
        if (!schedule.FlushAndWait() || run.Terminated())
            return false;
        if (!run.ProcessMCode(line))
            return false;
        // A tool change or a macro may have moved the machine or set its
        // coordinates: go on from where the board stands.
        context.RestartAtRest();
    } else if (line.M == OutputOnNowMCode || line.M == OutputOffNowMCode) {
        run.SwitchOutputPort(line.P, line.M == OutputOnNowMCode);
    }

    if (lastLine && schedule.Fill > 0) {
        if (!schedule.SendBuffer())
            return false;
        schedule.Fill = 0;
        schedule.SleepPacketPeriod();
    }

    // A pause waits for the end of the line record: a long record comes in
    // chunks, and stopping between two of them would halt the machine from
    // full speed and restart it at speed from rest.
    // A probing move that stopped inside its record ends it early
    // (the walk told to continue past its last tick).
    const bool recordEnds = ticks.IsLastChunk() || walk.ContinueAt() >= ticks.Total;
    if (run.PauseRequested() && recordEnds)
        return run.EnterPause(schedule, lineIndex);
    return true;
}

// The controller has run dry. Waits P ms plus the lead in steps of at most
// 100 ms, measured on the clock from the moment the message went out.
void TCNCSend::Dwell(const TPacketSchedule& schedule, int32_t milliseconds)
{
    AddLogMessage(DwellStartText, lkInformation, false);
    TClock& clock = GetClock();
    const int64_t start = clock.Now();
    // 64 bits: a dwell near the int32 limit plus the lead must not wrap to
    // a negative time and be skipped.
    const int64_t total = int64_t(std::max(milliseconds, 0)) + schedule.Lead / 1000;
    if (total > 0) {
        const int32_t step = int32_t(std::min<int64_t>(total, DwellStepMs));
        for (;;) {
            clock.SleepMs(step);
            if (Terminated())
                break;
            const auto elapsedMs = int64_t(int64_t(double(clock.Now() - start) / schedule.CountsPerUs) / 1000);
            if (elapsedMs >= total)
                break;
        }
    }
    AddLogMessage(DwellEndText, lkInformation, false);
}

// M62..M65: output port P (0..12) is output function 11 + P.
void TCNCSend::SwitchOutputPort(int32_t port, bool on)
{
    if (port < 0 || port > LastOutputPort)
        return;
    AddLogMessage("Out " + std::to_string(port) + (on ? " turn on" : " turn off"), lkInformation, false);
    SetOutputFunction(ofOutputPort0 + port, on);
}

// The action of an M-code from M0 to M63, the controller at rest. False ends the run.
bool TCNCSend::ProcessMCode(const TGCodeLine& line)
{
    switch (line.M) {
    case 0:
    case 1:
        AddLogMessage(PausedByMCodeText, lkInformation, true);
        SetPauseRequested(true);
        break;
    case 2:
    case 30:
        AddLogMessage(StoppedByMCodeText, lkInformation, false);
        SetSpindle(false, false, 0, false);
        Terminate();
        break;
    case 3: SetSpindle(true, true, line.S, false); break;
    case 4: SetSpindle(true, false, line.S, false); break;
    case 5: SetSpindle(false, false, 0, false); break;
    case 6: return ChangeTool(line.T);
    case 7: SetCooling(true, true); break;
    case 8: SetCooling(true, false); break;
    case 9: SetCooling(false, false); break;
    case 13: SetSpindle(true, true, line.S, true); break;
    case 14: SetSpindle(true, false, line.S, true); break;
    case 62:
    case 63: SwitchOutputPort(line.P, line.M == 62); break;
    default: break;
    }
    return true;
}
