// Standing still between line records while a pause is requested (the
// Pause action or input, M0, M1), and the two things a pause shares with the
// probing moves and the tool change: waiting for standstill and driving back
// to a remembered position.
//
// Entering: the run sends what is buffered and an empty packet, sleeps until
// the controller has executed everything queued and the lead once more,
// waits for two equal position readings (the pause position), marks itself
// paused (IsRunning turns false, so the operator may jog, zero and run
// macros), ends the motion stream, notes ResumePoint (1, line) and stops a
// turning spindle, remembering its direction and speed.
//
// Waiting: every 100 ms it looks whether Start has withdrawn the request
// (RunProgram) or the run has been stopped; the time goes into the run's
// sub time, so the elapsed time of the task leaves the pause out.
//
// Leaving: the jog engine is brought to rest first (no packets of ours
// between its packets). When the machine stands elsewhere than at the pause
// position, the nested run "GOTO LAST POSITION" drives back: X and Y
// together at the program's G0 speed, then A, B and C, then Z last at its
// feed, so that the tool comes down onto the work from above. A spindle that
// turned is switched on again before that last Z move and given its spin-up
// time (the smooth start's ramp, or 2 s without one), so the tool never
// enters the work standing; with no return move it is switched on and spun
// up before the program goes on. Only when the machine is back at the pause
// position does the run go on: a return move that was stopped or failed ends
// the run, rather than cut from wherever the machine happens to be.

#include <algorithm>
#include <string>

#include "config/Settings.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/MachineIO.h"
#include "machine/run/Runner.h"
#include "machine/run/RunStack.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"
#include "platform/NumText.h"

namespace {

constexpr std::string_view PausedText = "The program is paused";
constexpr std::string_view ResumedText = "Program execution resumed";
constexpr std::string_view ReturnTitle = "GOTO LAST POSITION";
constexpr std::string_view NotReturnedText =
    "The machine did not return to the position where the program stopped; the run ends.";
constexpr std::string_view NoPositionText = "The position of the machine cannot be read; the run stops.";

constexpr double PausePollMs = 100.0;
// The spin-up wait of a spindle switched on again without a smooth start.
constexpr double SpinUpMs = 2000.0;
// Two readings this far apart that agree mean the machine stands still.
constexpr double StandstillPollMs = 80.0;

// The text of an axis position in mm for a macro line of program.
std::string AxisText(const TGCodeProgram& program, const TAxisValues& steps, int axis)
{
    return FormatFloat(double(steps[size_t(axis)]) / program.Settings().PulsesPerUnit(axis));
}

// A speed memory of the running program, or the settings' default when the
// program never set one (a macro line "F-1" would be read as a feed of -1).
std::string SpeedText(int32_t memory, uint32_t fallback)
{
    return std::to_string(memory > 0 ? int64_t(memory) : int64_t(fallback));
}

}  // namespace

bool TCNCSend::WaitForStandstill(TAxisValues& position)
{
    TClock& clock = GetClock();
    PollDevice();
    if (!GetCoordinates(position, csWork))
        return false;
    while (!Terminated()) {
        const TAxisValues previous = position;
        PollDevice();
        clock.SleepMs(StandstillPollMs);
        if (!GetCoordinates(position, csWork))
            return false;
        if (position == previous)
            break;
    }
    return true;
}

void TCNCSend::RestoreSpindle(const TSpindleRestore& spindle)
{
    if (!spindle.On)
        return;
    SetSpindle(true, spindle.Clockwise, spindle.Rpm, false);
    // A smooth start has ramped up inside SetSpindle; otherwise the spindle
    // gets the default spin-up time before any motion.
    const TSpindleSettings& settings = FProgram->Settings().Spindle;
    if (settings.UseAcceleration != 0 && settings.Acceleration > 0)
        return;
    TClock& clock = GetClock();
    const int64_t start = clock.Now();
    const double countsPerMs = double(clock.Frequency()) / 1000.0;
    while (!Terminated()) {
        const double elapsedMs = double(clock.Now() - start) / countsPerMs;
        if (elapsedMs >= SpinUpMs)
            break;
        clock.SleepMs(std::min(PausePollMs, SpinUpMs - elapsedMs));
    }
}

std::unique_ptr<TGCodeProgram> TCNCSend::StartNestedProgram() const
{
    auto program = std::make_unique<TGCodeProgram>();
    // Written with the run's settings (its Load reads them again).
    program->ShareSettings(*FProgram);
    const TGeneralSettings& general = FProgram->Settings().General;
    // The feeds the program has reached (as it was loaded before its walk begins).
    const int32_t rapid = FWalk != nullptr ? FWalk->RapidSpeed() : FProgram->Modal.RapidSpeed;
    const int32_t feed = FWalk != nullptr ? FWalk->FeedSpeed() : FProgram->Modal.FeedSpeed;
    program->Lines.push_back("G00F" + SpeedText(rapid, general.RapidSpeed));
    program->Lines.push_back("G01F" + SpeedText(feed, general.WorkSpeed));
    return program;
}

bool TCNCSend::RunNestedProgram(std::unique_ptr<TGCodeProgram> program, std::string_view title)
{
    program->Load(&program->Lines, nullptr, true, false);
    return RunSubProgram(std::move(program), title);
}

bool TCNCSend::ReturnToPosition(const TAxisValues& position, const TSpindleRestore& spindle)
{
    std::unique_ptr<TGCodeProgram> program = StartNestedProgram();
    program->Lines.push_back("G00X" + AxisText(*program, position, axX) + "Y" + AxisText(*program, position, axY));
    program->Lines.push_back("G00A" + AxisText(*program, position, axA) + "B" + AxisText(*program, position, axB) +
                             "C" + AxisText(*program, position, axC));
    bool returned = true;
    if (spindle.On) {
        // The tool comes down into the work only with the spindle up to speed.
        returned = RunNestedProgram(std::move(program), ReturnTitle);
        if (Terminated())
            return false;
        if (returned)
            RestoreSpindle(spindle);
        if (Terminated())
            return false;
        program = StartNestedProgram();
    }
    program->Lines.push_back("G01Z" + AxisText(*program, position, axZ));
    returned = returned && RunNestedProgram(std::move(program), ReturnTitle);
    if (Terminated())
        return false;
    // The return run ended by itself: only a machine standing at the
    // position may go on with the program.
    TAxisValues reached{};
    if (!returned || !WaitForStandstill(reached) || reached != position) {
        AddLogMessage(NotReturnedText, lkError, true);
        return false;
    }
    return true;
}

bool TCNCSend::EnterPause(TPacketSchedule& schedule, uint32_t lineIndex)
{
    TClock& clock = GetClock();
    const int64_t pauseStart = clock.Now();
    if (!schedule.FlushAndWait())
        return false;
    clock.SleepMs(schedule.Lead / 1000);

    // Without any position report from the board there is nothing to
    // return to: the pause then only waits.
    TAxisValues pausePosition{};
    const bool positionKnown = WaitForStandstill(pausePosition) && GetCoordinates(pausePosition, csWork);

    FPaused.store(true);
    EndDeviceMotion();
    SetResumePoint(true, int32_t(lineIndex));

    const bool spindleOn = GetOutputFunction(ofSpindle);
    const bool clockwiseOn = GetOutputFunction(ofSpindleCW);
    const bool counterClockwiseOn = GetOutputFunction(ofSpindleCCW);
    const int32_t maxRpm = FProgram->Settings().Spindle.MaxSpeed;
    const int rpm = maxRpm > 0 ? int(double(GetSpindleValue()) / (double(SpindleValueFullScale) / double(maxRpm))) : 0;
    const bool spindleWasOn = spindleOn || clockwiseOn || counterClockwiseOn || rpm > 0;
    if (spindleWasOn)
        SetSpindle(false, false, 0, false);
    AddLogMessage(PausedText, lkInformation, false);

    const int64_t keptSubTime = FSubTime.load();
    while (PauseRequested() && !Terminated()) {
        clock.SleepMs(PausePollMs);
        FSubTime.store(keptSubTime + (clock.Now() - pauseStart));
    }

    FPaused.store(false);
    StopJogging();
    if (Terminated())
        return false;

    TSpindleRestore spindle;
    spindle.On = spindleWasOn;
    spindle.Clockwise = clockwiseOn || !counterClockwiseOn;
    spindle.Rpm = rpm;
    TAxisValues now{};
    bool returned = false;
    if (positionKnown) {
        if (!GetCoordinates(now, csWork)) {
            AddLogMessage(NoPositionText, lkError, true);
            return false;
        }
        if (now != pausePosition) {
            if (!ReturnToPosition(pausePosition, spindle))
                return false;
            returned = true;
        }
    }

    SetResumePoint(false, int32_t(lineIndex));
    if (!returned)
        RestoreSpindle(spindle);
    if (Terminated())
        return false;
    AddLogMessage(ResumedText, lkInformation, false);
    FSubTime.store(keptSubTime + (clock.Now() - pauseStart));
    // The machine stands: a fresh schedule, so the first packet after the
    // pause is not taken for a runner that let the machine run dry.
    schedule.RestartClock();
    return true;
}
