// What the machine's events make happen (see MachineEvents.h).

#include "machine/reactions/MachineEvents.h"

#include "machine/connection/HidConnection.h"
#include "machine/io/MachineIO.h"
#include "machine/jog/JogEngine.h"
#include "machine/jog/JogState.h"
#include "machine/reactions/InputReactions.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"

// The axis-enable outputs are applied after ResetOutputs, so they come out of the reset set as
// configured.
void PrepareBoardForConnection()
{
    ApplyAxisInversions();
    ResetOutputs();
    ApplyAxisEnableOutputs();
}

// With both flags set, the soft-limit check runs first, so a jog is slowed or stopped before the
// buttons of the same report are looked at.
void ReactToReport(bool positionsChanged, bool inputsChanged)
{
    if (positionsChanged)
        CheckSoftLimits();
    if (inputsChanged)
        HandleInputChanges();
}

// Runs are stopped before jogging, with an empty message text.
void StopMotionUnwatched()
{
    StopAllRuns("");
    StopAllJog();
}

void InstallMachineEventHooks()
{
    // Only the named entries are filled; every other entry of each table keeps its default value.
    SetConnectionHooks({
        .PrepareBoard = PrepareBoardForConnection,
        .BoardConnected = StartManualControl,
        .ReportTaken = ReactToReport,
        .StopMotion = StopMotionUnwatched,
    });
    SetJogHooks({
        .RunActive = IsRunning,
        .ToolZeroActive = IsToolZeroRunning,
        .RunMotionDrainedAt = GetRunMotionDrainedAt,
    });
}
