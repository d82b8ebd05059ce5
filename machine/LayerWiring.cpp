// The start-up wiring of the layers, read top to bottom. A part that lands
// later adds its entries here, beside the ones it belongs with.

#include "machine/LayerWiring.h"

#include <atomic>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/CoordinateSystems.h"
#include "machine/HidConnection.h"
#include "machine/InputReactions.h"
#include "machine/JogEngine.h"
#include "machine/JogState.h"
#include "machine/MachineIO.h"
#include "machine/OperatorCommands.h"
#include "machine/RunStack.h"
#include "machine/StatusPoll.h"
#include "machine/ToolZero.h"
#include "platform/MessageLog.h"

namespace {

constexpr std::string_view JogNotConnectedText = "The device is not connected. Running is impossible!";

}  // namespace

void InitMachineIO()
{
    // Drivers reach the program (handwheel keys, pendant displays) through the host.
    SetDeviceHost(&MachineDeviceHost());
    // The interpreter asks positions, offsets, spindle value and packet figures.
    SetInterpreterMachine(&MachineInterpreterLink());

    // After every connection: inversions, outputs to their inactive levels, axis enables.
    THidConnectionHooks hooks = GetHidConnectionHooks();
    hooks.ApplyAxisInversions = ApplyAxisInversions;
    hooks.ResetOutputs = ResetOutputs;
    hooks.ApplyAxisEnableOutputs = ApplyAxisEnableOutputs;
    SetHidConnectionHooks(std::move(hooks));

    // Saving "cncinitcoord.bin" asks the machine for its position and offsets.
    // Only these entries change: the limit-side entry belongs to the jog engine.
    TInitCoordHooks initCoordHooks = GetInitCoordHooks();
    initCoordHooks.SaveDevicePosition = SaveDevicePosition;
    initCoordHooks.ReadCoordinateOffsets = ReadCoordinateOffsets;
    initCoordHooks.ReadResumePoint = ReadResumePoint;
    SetInitCoordHooks(std::move(initCoordHooks));
}

void WireRunLayer()
{
    // The coordinate layer asks about runs and starts macros through these.
    TMachineControlLinks links = GetMachineControlLinks();
    links.IsRunning = [] { return IsRunning(); };
    links.RunMacroProgram = RunMacroProgram;
    links.EmergencyStop = EmergencyStop;
    SetMachineControlLinks(std::move(links));
}

void WireStatusPoll()
{
    // The connection starts the status poll after every connection and stops
    // it at every disconnection.
    THidConnectionHooks hooks = GetHidConnectionHooks();
    hooks.StartStatusPoll = StartStatusPoll;
    hooks.StopStatusPoll = StopStatusPoll;
    SetHidConnectionHooks(std::move(hooks));
}

void InitManualControl()
{
    CreateJogState();

    // The connection starts the jog thread; the reader thread reacts to
    // changed positions (soft limits) and inputs (buttons, switches).
    THidConnectionHooks hooks = GetHidConnectionHooks();
    hooks.StartManualControl = StartManualControl;
    hooks.CheckSoftLimits = CheckSoftLimits;
    hooks.HandleInputChanges = HandleInputChanges;
    SetHidConnectionHooks(std::move(hooks));

    // A run waits for the jog engine to come to rest, records where it
    // started for shared limit switches and flags the axes it homes; the
    // emergency stop brings jogging to rest.
    TRunHooks runHooks = GetRunHooks();
    runHooks.ClearJogTargets = ClearJogTargets;
    runHooks.IsJogIdle = IsJogIdle;
    runHooks.UpdateLimitSide = UpdateLimitSide;
    runHooks.SetAxisHoming = SetAxisHoming;
    runHooks.StopAllJog = StopAllJog;
    SetRunHooks(std::move(runHooks));

    // Handwheel counts decoded by the drivers reach the jog engine.
    TMachineControlLinks links = GetMachineControlLinks();
    links.StepJogAxis = StepJogAxis;
    SetMachineControlLinks(std::move(links));

    // "cncinitcoord.bin" keeps the jog engine's memory of shared-switch sides.
    TInitCoordHooks initCoordHooks = GetInitCoordHooks();
    initCoordHooks.ReadLimitSides = ReadJogLimitSides;
    initCoordHooks.LoadLimitSides = LoadJogLimitSides;
    SetInitCoordHooks(std::move(initCoordHooks));

    // Hot keys and the main window's keys and buttons command the jog engine.
    TOperatorCommands commands = GetOperatorCommands();
    commands.JogAxis = [](int axis, int direction, bool force) {
        // Without a board a jog would do nothing silently: the operator is
        // told, once per press (the release, direction 0, re-arms it).
        static std::atomic<bool> told{false};
        if (direction != 0 && !HidConnected.load()) {
            if (!told.exchange(true))
                AddLogMessage(JogNotConnectedText, lkError, false);
            return;
        }
        if (direction == 0)
            told.store(false);
        JogAxis(axis, direction, force);
    };
    commands.SetJogSpeed = [](int speed) { SetJogSpeed(speed); };
    commands.IncreaseJogSpeed = [](int step) { IncreaseJogSpeed(step); };
    commands.DecreaseJogSpeed = [](int step) { DecreaseJogSpeed(step); };
    commands.SetJogMode = [](int mode) { SetJogMode(mode); };
    commands.StopManualControl = StopManualControl;
    SetOperatorCommands(std::move(commands));
}

void WireToolZero()
{
    // The emergency stop, input function 26 and its hot key end a measurement;
    // no run starts or resumes while it jogs Z.
    TRunHooks runHooks = GetRunHooks();
    runHooks.StopToolZero = StopToolZero;
    runHooks.IsToolZeroSearching = IsToolZeroSearching;
    SetRunHooks(std::move(runHooks));

    // Jogging, zeroing, macros and the hot keys refuse to act while it runs.
    TMachineControlLinks links = GetMachineControlLinks();
    links.IsToolZeroRunning = IsToolZeroRunning;
    SetMachineControlLinks(std::move(links));

    // The tool-zero frame (and action 25 through the main window) starts and stops it.
    TOperatorCommands commands = GetOperatorCommands();
    commands.StartToolZero = StartToolZero;
    commands.StopToolZero = StopToolZero;
    commands.IsToolZeroRunning = IsToolZeroRunning;
    SetOperatorCommands(std::move(commands));
}

void WireMachineLayers()
{
    InitMachineIO();
    WireRunLayer();
    WireStatusPoll();
    InitManualControl();
    WireToolZero();
}
