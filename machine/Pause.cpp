// Standing still between two line records while a pause is requested (the
// Pause action or input, M0, M1).
//
// The run lets the controller execute everything queued, waits the lead once
// more, marks itself paused (IsRunning turns false, so the operator may jog)
// and ends the motion stream. It then waits, counting the time as sub time,
// until Start withdraws the request (RunProgram) or the run is stopped. On
// the way out it waits for the jog engine to come to rest before its next
// packet; the late-restart rule of the schedule then starts a fresh one.
//
// This is the pause's waiting core. Stopping and restoring the spindle, the
// standstill check, the resume point and the return to the pause position
// belong to the pause and resume handling proper and are added with it.

#include "machine/RunStack.h"
#include "machine/HidConnection.h"
#include "platform/Clock.h"

namespace {

constexpr double PausePollMs = 100.0;

}  // namespace

bool TCNCSend::EnterPause(TRunContext& context, uint32_t lineIndex)
{
    TClock& clock = GetClock();
    const int64_t pauseStart = clock.Now();
    if (!context.FlushAndWait())
        return false;
    clock.SleepMs(context.Lead / 1000);

    FPaused.store(true);
    EndDeviceMotion();

    const int64_t keptSubTime = FSubTime.load();
    while (PauseRequested() && !Terminated()) {
        clock.SleepMs(PausePollMs);
        FSubTime.store(keptSubTime + (clock.Now() - pauseStart));
    }

    FPaused.store(false);
    StopJogging();
    if (Terminated())
        return false;
    FSubTime.store(keptSubTime + (clock.Now() - pauseStart));
    return true;
}
