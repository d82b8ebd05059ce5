// Probing and homing lines: motion that ends early when an input changes.
//
// Each such line watches one input function, fixed by its G code (k is the
// axis 0..5 of a homing line, delta the line's steps on that axis):
//
//   G31, G31.0, G38.2, G38.3   Probe (22)      stops when active      result recorded
//   G38.4, G38.5               Probe (22)      stops when inactive    result recorded
//   G31.n (n = 1..9)           57 + n          stops when active      result recorded
//   G38.3k+1 (G38.31..G38.36)  Home 3k + 2     stops when it or its guard is active;
//                                              guard Limit+ (3k) when delta > 0, else Limit- (3k + 1)
//   G38.4k+1 (G38.41..G38.46)  Home 3k + 2     stops when it and its guard are inactive;
//                                              guard Limit- (3k + 1) when delta > 0, else Limit+ (3k)
//
// A G31, G31.n, G38.2 or G38.4 line that reaches its end without its stop
// condition ends the run with "Probe did not trip on line N"; G38.3 and
// G38.5 go on with the next line. A program with a probing line whose input
// is not assigned does not start at all (CheckProbeInputs).
//
// The input is looked at once per packet, before the packet's first tick.
// When the condition holds at tick i of a record of n ticks whose braking
// ramp starts at tick b, the line brakes inside itself:
//
//   i = 0           nothing of the line is sent
//   i < n - b       still accelerating: the last i ticks follow (their speeds
//                   mirror the acceleration done so far)
//   i < b           cruising: the whole braking ramp follows (ticks b..n-1)
//   otherwise       already braking: nothing more
//
// The record's end sends what is buffered and one empty packet. After a
// trigger the runner waits until the controller has executed all of it,
// then for two equal position readings, and hands that position to the
// interpreter, so that the following lines start where the machine stands.
//
// Records longer than one chunk of the walk: the decision above is taken
// wherever the trigger falls; a jump past the current chunk goes back to the
// walk through TTickWalk::SetContinueAt, which skips the ticks in between.

#include <algorithm>
#include <string>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "gcode/MachineQueries.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/Homing.h"
#include "machine/io/MachineIO.h"
#include "machine/run/Runner.h"
#include "machine/run/RunStack.h"
#include "platform/MessageLog.h"

namespace {

constexpr std::string_view NoPositionText = "The position of the machine cannot be read; the run stops.";

constexpr int32_t FirstHomeOntoCode = 3831;  // G38.31: onto the home switch of X
constexpr int32_t FirstHomeOffCode = 3841;  // G38.41: off the home switch of X
constexpr int32_t FirstNumberedProbeCode = 3101;  // G31.1
constexpr int32_t LastNumberedProbeCode = 3109;  // G31.9
constexpr int32_t NumberedProbeBase = ifEncoderPinB;  // G31.n watches 57 + n

// What a line watches and when it stops.
struct TProbeWatch
{
    int Watched = ifProbe;
    bool Wanted = true;  // the watched state that stops the line (probing lines)
    int Guard = -1;  // homing lines: the limit switch in the way
    int Axis = -1;  // homing lines: the axis homed
    bool OntoSwitch = false;  // G38.3x: stop at the switch; G38.4x: stop once off it

    bool Homing() const { return Axis >= 0; }

    bool StopNow() const
    {
        if (!Homing())
            return IsInputFunctionActive(Watched) == Wanted;
        const bool home = IsInputFunctionActive(Watched);
        const bool guard = IsInputFunctionActive(Guard);
        return OntoSwitch ? home || guard : !home && !guard;
    }
};

TProbeWatch WatchOf(const TGCodeLine& line)
{
    TProbeWatch watch;
    const int32_t g = line.G;
    if (IsHomingCode(g)) {
        watch.OntoSwitch = g < FirstHomeOffCode;
        const int axis = int(g - (watch.OntoSwitch ? FirstHomeOntoCode : FirstHomeOffCode));
        const int limitPlus = axis * InputsPerAxis;
        const int limitMinus = limitPlus + 1;
        const bool plus = line.Steps[axis] > 0;
        watch.Axis = axis;
        watch.Watched = limitPlus + 2;
        if (watch.OntoSwitch)
            watch.Guard = plus ? limitPlus : limitMinus;
        else
            watch.Guard = plus ? limitMinus : limitPlus;
    } else if (g >= FirstNumberedProbeCode && g <= LastNumberedProbeCode) {
        watch.Watched = ProbeInputOf(g);
    } else if (g == 3804 || g == 3805) {
        watch.Wanted = false;
    }
    return watch;
}

// The record's tick to go on with after a trigger at tick i; count (or
// beyond) ends the line.
int64_t ContinueAfterTrigger(int64_t i, int64_t brake, int64_t count)
{
    int64_t next = count;
    if (i == 0)
        next = count;
    else if (count - brake > i)
        next = count - i;
    else if (brake > i)
        next = brake;
    // Never back over ticks already sent (a record that brakes from its
    // first tick): the line ends there instead.
    return next > i ? next : count;
}

// G31, G31.n and G38.2 (and G38.4, its release twin) end the run when they
// reach their end without a trigger; G38.3 and G38.5 go on.
bool MustTrip(int32_t g) { return g == 31 || (g >= 3100 && g <= 3109) || g == 3802 || g == 3804; }

}  // namespace

int ProbeInputOf(int32_t g)
{
    if (g >= FirstNumberedProbeCode && g <= LastNumberedProbeCode)
        return NumberedProbeBase + int(g - FirstNumberedProbeCode + 1);
    return ifProbe;
}

bool TCNCSend::ProcessProbeBlock(TRunContext& context, const TGCodeLine& line, const TTickList& ticks, TTickWalk& walk)
{
    const TProbeWatch watch = WatchOf(line);
    if (ticks.First == 0) {
        context.ProbeTriggered = false;
        if (watch.Homing()) {
            SetAxisHoming(watch.Axis, true);
            context.HomingActive = true;
        } else {
            context.EndHoming();
        }
    }

    TPacketSchedule& schedule = context.Schedule;
    const int64_t total = ticks.Total;
    const int64_t chunkEnd = ticks.First + ticks.Count();
    int64_t next = -1;  // where the record goes on after a jump out of this chunk
    int64_t i = ticks.First;
    while (i < chunkEnd) {
        if (schedule.Fill == 0 && !context.ProbeTriggered && watch.StopNow()) {
            context.ProbeTriggered = true;
            if (!watch.Homing()) {
                TMotorPosition channels{};
                // Without a status record of the change there is no
                // position to record: a made-up one would go into the file.
                if (FindInputFunctionPosition(watch.Watched, watch.Wanted, channels))
                    FProgram->AddProbeResult(line.G, watch.Watched, watch.Wanted ? 1 : 0, ChannelsToAxes(channels));
            }
            const int64_t resume = ContinueAfterTrigger(i, line.BrakeTick, total);
            if (resume >= chunkEnd) {
                next = resume;
                break;
            }
            i = resume;
        }
        if (!context.QueueTick(ticks.Ticks[size_t(i - ticks.First)]))
            return false;
        ++i;
    }
    if (next >= 0)
        walk.SetContinueAt(next);
    const bool recordEnds = next >= total || (next < 0 && chunkEnd >= total);
    if (!recordEnds)
        return true;

    if (!schedule.Flush())
        return false;
    if (!context.ProbeTriggered) {
        // A probing move that must touch and reached its end untouched ends
        // the run: what follows would work from a surface never found.
        if (MustTrip(line.G)) {
            AddLogMessage("Probe did not trip on line " + std::to_string(int64_t(CurrentLine()) + 1), lkError, true);
            StopAllRuns("");
            Terminate();
            return false;
        }
        return true;
    }
    // The machine brakes with up to the lead of motion still queued: judge
    // its standstill only once the controller has executed all of it.
    schedule.WaitUntilExecuted();
    TAxisValues position{};
    if (!WaitForStandstill(position)) {
        AddLogMessage(NoPositionText, lkError, true);
        return false;
    }
    walk.SetPositionSteps(position);
    context.RestartAtRest();
    return true;
}

int32_t FindUnassignedProbeLine(const TGCodeProgram& program)
{
    TSettingsReadLock lock;
    for (int32_t i = std::max(program.StartLine, 0); i < program.LineCount(); ++i) {
        const int32_t g = program.LineRecords[size_t(i)].G;
        if (IsProbingCode(g) && !IsInputAssigned(ProbeInputOf(g)))
            return i;
    }
    return -1;
}
