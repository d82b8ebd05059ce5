// A run's thread body and its packet schedule.
//
// The controller does not acknowledge motion packets; it executes each one in
// one packet period (the driver's GetPacketPeriodMs) and runs dry when none
// is waiting. The runner therefore keeps its own schedule on the clock of
// platform/Clock.h: packet n (counted from the schedule's start) is due
//
//     due(n) = clock start + n × packet period
//
// and the schedule starts the lead in the past. The lead is the run's own
// (MotionLeadUs in machine/run/MotionLead.h): two packet periods, 1 ms and an
// allowance for late wake-ups (20 ms when the thread runs real-time, else
// 50 ms), never above 200 ms; 5 ms packets give 31 or 61 ms. After sending
// packet n the runner sleeps until due(n) if that lies ahead, so it stays
// exactly the lead ahead of the controller: at the start (and after every
// restart) it sends the lead's worth of packets without sleeping, and from
// then on the controller never holds more than the lead of queued motion,
// which is also what every stop leaves on the board. A runner that falls
// the lead or more behind (the machine has run dry) starts a new schedule
// instead of racing to catch up; the packet that found it late counts as the
// first of the new schedule. Sleeps are whole milliseconds, truncated, so
// a packet may leave up to 1 ms early within the lead.
//
// The lead adapts: when the machine has run dry, or a pacing sleep ended
// more than half the lead late, the run doubles its lead (up to 200 ms) for
// the rest of the run and says so once in the log. A late runner that has
// not run dry moves its schedule's start back by the growth, so the packets
// that follow at once top the controller up to the new lead.
//
// Flushing (before a dwell, an M-code, a pause) sends the partial packet and
// one empty packet, then sleeps until the controller has executed all of it:
// due(packets) + lead.
//
// Units: schedule times are counter ticks; PacketPeriodUs and Lead are µs;
// CountsPerUs converts. The per-packet path allocates nothing (save the one
// log message when the lead grows).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "machine/io/InputReactions.h"
#include "machine/jog/JogState.h"
#include "machine/run/CNCSend.h"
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

TRunContext::TRunContext(TCNCSend& run) : Run(&run)
{
    PacketPeriodUs = int32_t(run.PacketPeriodMs() * 1000.0);
    CounterFrequency = GetClock().Frequency();
    CountsPerUs = double(CounterFrequency) / 1000000.0;
}

void TRunContext::StartSchedule()
{
    TicksPerPacket = std::clamp(GetDeviceTicksPerPacket(), 1, MaxTicksPerPacket);
    LeadKeeper.Start(Run->LeadUs());
    Lead = LeadKeeper.Us();
    Fill = 0;
    RestartClock();
}

void TRunContext::RestartClock()
{
    Packets = 0;
    WakeAt = -1;
    ClockStart = GetClock().Now() - int64_t(Lead * CountsPerUs);
}

void TRunContext::ReadLimitsAndPosition()
{
    TAxisSizeRows sizes;
    TAxisRows axes;
    ReadAxisAndSizeRows(axes, sizes);
    for (int axis = 0; axis < AxisCount; ++axis) {
        const TAxisSizeSettings& size = sizes[size_t(axis)];
        const TAxisSettings& row = axes[size_t(axis)];
        double ppm = row.PulsesPerMm;
        if (!std::isfinite(ppm) || ppm == 0.0)
            ppm = 1.0;
        const double min = size.Min;
        const double max = size.Max;
        const bool enabled = row.Enabled != 0;
        TStepLimits& limits = Limits[size_t(axis)];
        // With pulses per mm below 0 the step count runs against the mm.
        const bool minOn = enabled && size.SoftLimitMin != 0 && std::isfinite(min);
        const bool maxOn = enabled && size.SoftLimitMax != 0 && std::isfinite(max);
        limits.MinOn = ppm > 0.0 ? minOn : maxOn;
        limits.MaxOn = ppm > 0.0 ? maxOn : minOn;
        limits.Min = (ppm > 0.0 ? min : max) * ppm;
        limits.Max = (ppm > 0.0 ? max : min) * ppm;
    }
    SyncCommanded();
}

void TRunContext::SyncCommanded()
{
    TAxisValues position{};
    CommandedKnown = GetCoordinates(position, csMachine);
    for (int axis = 0; axis < AxisCount; ++axis)
        Commanded[size_t(axis)] = position[size_t(axis)];
}

int TRunContext::AxisLeavingLimits(const TGCodeLine& line, const TTickList& ticks) const
{
    if (!CommandedKnown)
        return -1;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const TStepLimits& limits = Limits[size_t(axis)];
        if ((!limits.MinOn && !limits.MaxOn) || IsAxisHoming(axis))
            continue;
        const auto outside = [&limits](double steps) {
            return (limits.MinOn && steps < limits.Min) || (limits.MaxOn && steps > limits.Max);
        };
        const int64_t start = Commanded[size_t(axis)];
        // The record's end point (its first chunk knows the whole move; the
        // record starts beyond the ticks sent by what the records before
        // hand to its first tick) ...
        if (ticks.First == 0 && outside(double(start + ticks.CarriedIn[size_t(axis)] + line.Steps[axis])))
            return axis;
        // ... and every position the chunk passes through.
        int64_t position = start;
        for (const TStepTick& tick : ticks.Ticks) {
            position += tick.Steps[size_t(axis)];
            if (outside(double(position)))
                return axis;
        }
    }
    return -1;
}

int TRunContext::AxisLeavingLimitsInSubProgram(TGCodeProgram& sub, const TGCodeLine& firstRecord,
                                               const TTickList& ticks) const
{
    if (!CommandedKnown)
        return -1;
    std::array<double, AxisCount> ppm{};
    {
        TSettingsReadLock lock;
        for (int axis = 0; axis < AxisCount; ++axis) {
            const double value = AxisSettings[size_t(axis)].PulsesPerMm;
            ppm[size_t(axis)] = std::isfinite(value) && value != 0.0 ? value : 1.0;
        }
    }
    bool first = true;
    std::array<double, AxisCount> shift{};  // steps from a vertex (mm × ppm) to system 1
    int leaving = -1;
    sub.WalkVertices(
        [&](int32_t, const TGCodeBlock& target) {
            if (leaving >= 0)
                return;
            for (int axis = 0; axis < AxisCount; ++axis) {
                const double steps = target.Coord[axis] * ppm[size_t(axis)];
                if (first)
                    shift[size_t(axis)] =
                        double(Commanded[size_t(axis)] + ticks.CarriedIn[size_t(axis)] + firstRecord.Steps[axis]) -
                        steps;
                const TStepLimits& limits = Limits[size_t(axis)];
                const double at = steps + shift[size_t(axis)];
                // Half a step of slack for the rounding of mm to steps.
                if (!IsAxisHoming(axis) &&
                    ((limits.MinOn && at < limits.Min - 0.5) || (limits.MaxOn && at > limits.Max + 0.5))) {
                    leaving = axis;
                    return;
                }
            }
            first = false;
        },
        -1);
    return leaving;
}

bool TRunContext::FindProgramLeavingLimits(TGCodeProgram& program, int32_t& line, int& axis) const
{
    line = -1;
    axis = -1;
    TAxisValues offset{};
    if (!CommandedKnown || !GetCoordinateOffset(offset, csMachine))
        return false;
    std::array<double, AxisCount> ppm{};
    {
        TSettingsReadLock lock;
        for (int k = 0; k < AxisCount; ++k) {
            const double value = AxisSettings[size_t(k)].PulsesPerMm;
            ppm[size_t(k)] = std::isfinite(value) && value != 0.0 ? value : 1.0;
        }
    }
    const int32_t startLine = std::max(program.StartLine, 0);
    bool unknown = false;  // past a probing or homing move: positions are only known at run time
    program.WalkVertices(
        [&](int32_t index, const TGCodeBlock& target) {
            if (unknown || line >= 0 || index < startLine)
                return;
            if (IsProbingCode(target.G) || IsHomingCode(target.G)) {
                unknown = true;
                return;
            }
            for (int k = 0; k < AxisCount; ++k) {
                const TStepLimits& limits = Limits[size_t(k)];
                // The walk's targets are mm of system 0 (the board's counters).
                const double at = target.Coord[k] * ppm[size_t(k)] + double(offset[size_t(k)]);
                if ((limits.MinOn && at < limits.Min - 0.5) || (limits.MaxOn && at > limits.Max + 0.5)) {
                    line = index;
                    axis = k;
                    return;
                }
            }
        },
        -1);
    return line >= 0;
}

void TRunContext::AddSent(const TStepTick& tick)
{
    for (int axis = 0; axis < AxisCount; ++axis)
        Commanded[size_t(axis)] += tick.Steps[size_t(axis)];
}

void TRunContext::ClearPacket() { std::fill_n(Buffer.begin(), TicksPerPacket, TStepTick{}); }

bool TRunContext::SendBuffer()
{
    LastSendResult = SendTicks(Buffer);
    return LastSendResult;
}

void TRunContext::SleepPacketPeriod() { GetClock().SleepMs(PacketPeriodUs / 1000); }

void TRunContext::EndHoming()
{
    if (!HomingActive)
        return;
    for (int axis = 0; axis < AxesWithHoming; ++axis)
        SetAxisHoming(axis, false);
    HomingActive = false;
}

bool TRunContext::SendPacketPaced()
{
    if (!SendBuffer())
        return false;
    Fill = 0;
    ++Packets;
    TClock& clock = GetClock();
    ClockNow = clock.Now();
    // How late the pacing sleep before this packet ended (the write included).
    const int64_t lateUs = WakeAt >= 0 ? int64_t(double(ClockNow - WakeAt) / CountsPerUs) : 0;
    WakeAt = -1;
    const auto aheadUs = [this] {
        const auto due = int64_t(Packets * CountsPerUs * PacketPeriodUs);
        return int64_t(double(ClockStart - ClockNow + due) / CountsPerUs);
    };
    int64_t ahead = aheadUs();
    if (ahead <= -Lead) {
        // The controller has run dry and holds only the packet just sent: it
        // is the first packet of the new schedule. (Counting from 0 would let
        // the next burst put lead + one period into the controller, and a
        // flush would end one period before the controller does.)
        GrowLead(true, lateUs);
        RestartClock();
        Packets = 1;
    } else {
        if (2 * lateUs > Lead) {
            // The controller still holds motion, but less than half the
            // lead: the schedule moves back by the growth, and the packets
            // that follow at once top the controller up to the new lead.
            const int32_t before = Lead;
            GrowLead(false, lateUs);
            ClockStart -= int64_t(double(Lead - before) * CountsPerUs);
            ahead = aheadUs();
        }
        if (ahead > 0) {
            const double sleepMs = double(ahead / 1000);
            WakeAt = ClockNow + clock.MsToTicks(sleepMs);
            clock.SleepMs(sleepMs);
        }
    }
    return !Run->Terminated();
}

void TRunContext::GrowLead(bool ranDry, int64_t lateUs)
{
    const std::string text = LeadKeeper.Grow(ranDry, lateUs);
    Lead = LeadKeeper.Us();
    if (!text.empty())
        AddLogMessage(text, ranDry ? lkError : lkHint, false);
}

bool TRunContext::FlushAndWait()
{
    if (!Flush())
        return false;
    WaitUntilExecuted();
    return true;
}

bool TRunContext::Flush()
{
    if (Fill > 0) {
        if (!SendBuffer())
            return false;
        Fill = 0;
        ++Packets;
    }
    ClearPacket();
    if (!SendBuffer())
        return false;
    ++Packets;
    return true;
}

void TRunContext::WaitUntilExecuted()
{
    TClock& clock = GetClock();
    ClockNow = clock.Now();
    const auto due = int64_t(Packets * CountsPerUs * PacketPeriodUs);
    const auto remainingUs = int64_t(double(ClockStart - ClockNow + due) / CountsPerUs + Lead);
    if (remainingUs > 0)
        clock.SleepMs(double(remainingUs / 1000));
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

    UpdateLimitSide(false, -1, false);
    SetResumePoint(false, 0);

    TRunContext context(*this);
    // The jog engine has come to rest and the machine settled: the board's
    // position is where this run's motion starts.
    context.ReadLimitsAndPosition();
    // The whole program once, before any motion: the operator learns at
    // Start, not halfway through the part, that it does not fit.
    int32_t leavingLine = -1;
    int leavingAxis = -1;
    if (context.FindProgramLeavingLimits(*FProgram, leavingLine, leavingAxis)) {
        std::string text = "Line " + std::to_string(int64_t(leavingLine) + 1) + ": the ";
        text += AxisLetters[size_t(leavingAxis)];
        text += " axis would leave its soft limits; the program does not start.";
        AddLogMessage(text, lkError, true);
        return;
    }
    // The opening packet: all zeros from the whole buffer.
    SendTicks(context.Buffer);
    context.SleepPacketPeriod();
    context.StartSchedule();

    FProgram->WalkTicks(
        [&context](uint32_t lineIndex, const TGCodeLine& line, const TTickList& ticks, bool lastLine,
                   TGCodeProgram& program) { return ProcessBlock(context, lineIndex, line, ticks, lastLine, program); },
        -1, false);

    context.EndHoming();
    FLeadUs = context.Lead;
    if (context.LastSendResult) {
        context.ClearPacket();
        SendTicks(context.Buffer);
        context.SleepPacketPeriod();
        EndDeviceMotion();
    } else {
        AddLogMessage(CommunicationErrorText, lkError, true);
    }
    FProgram->SaveProbeResults();
    if (FStackIndex == 0)
        AddLogMessage(EndText, lkInformation, false);
}
