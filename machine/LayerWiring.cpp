// The start-up wiring of the layers and the machine's start and stop, read
// top to bottom: every hook table and interface through which a lower layer
// calls up is filled here, and checked before the connection layer starts.

#include "machine/LayerWiring.h"

#include <string>
#include <utility>

#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/connection/HidConnection.h"
#include "machine/connection/StatusPoll.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/MachineIO.h"
#include "machine/jog/JogEngine.h"
#include "machine/jog/JogState.h"
#include "machine/reactions/MachineLinks.h"
#include "machine/reactions/HotKeys.h"
#include "machine/reactions/MachineEvents.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"
#include "platform/MessageLog.h"

void InitMachineIO()
{
    // Drivers reach the program (handwheel keys, pendant displays) through the host.
    SetDeviceHost(&MachineDeviceHost());
    // The interpreter asks positions, offsets, spindle value and packet figures.
    SetInterpreterMachine(&MachineInterpreterLink());
    // What the board's events make happen above the connection.
    InstallMachineEventHooks();

    // Saving "cncinitcoord.bin" asks the machine for its position and offsets.
    // Only these entries change: the limit-side entry belongs to the jog engine.
    TInitCoordHooks initCoordHooks = GetInitCoordHooks();
    initCoordHooks.SaveDevicePosition = SaveDevicePosition;
    initCoordHooks.ReadCoordinateOffsets = ReadCoordinateOffsets;
    initCoordHooks.ReadResumePoint = ReadResumePoint;
    SetInitCoordHooks(std::move(initCoordHooks));
}

void InitManualControl()
{
    CreateJogState();
    // The jog asks through its hooks whether a run or the measurement is active.
    InstallMachineEventHooks();

    // "cncinitcoord.bin" keeps the jog engine's memory of shared-switch sides.
    TInitCoordHooks initCoordHooks = GetInitCoordHooks();
    initCoordHooks.ReadLimitSides = ReadJogLimitSides;
    initCoordHooks.LoadLimitSides = LoadJogLimitSides;
    SetInitCoordHooks(std::move(initCoordHooks));
}

void WireMachineLayers()
{
    InitMachineIO();
    InitManualControl();
}

namespace {

constexpr int StopSliceMs = 10;

void Need(std::string& missing, bool present, std::string_view name)
{
    if (present)
        return;
    if (!missing.empty())
        missing += ", ";
    missing += name;
}

}  // namespace

std::string MissingMachineLinks()
{
    std::string missing;
    Need(missing, GetDeviceHost() == &MachineDeviceHost(), "drivers' host");
    Need(missing, &GetInterpreterMachine() == &MachineInterpreterLink(), "interpreter's machine link");
    const TConnectionHooks events = GetConnectionHooks();
    Need(missing, events.PrepareBoard && events.BoardConnected && events.ReportTaken && events.StopMotion,
         "reactions to the machine's events");

    const TInitCoordHooks initCoord = GetInitCoordHooks();
    Need(missing,
         initCoord.SaveDevicePosition && initCoord.ReadLimitSides && initCoord.ReadCoordinateOffsets &&
             initCoord.LoadLimitSides && initCoord.ReadResumePoint,
         "coordinate file");

    const TMachineWindow window = GetMachineWindow();
    Need(missing, window.SendCncAction && window.PostCncAction, "window's action requests");
    Need(missing, window.GetPanelCoordSystem && window.GetPanelDisplayCoords, "coordinate panel");
    return missing;
}

bool StartMachine(TMachineWindow window, const TMachineStartHooks& hooks)
{
    WireMachineLayers();
    SetMachineWindow(std::move(window));

    const std::string missing = MissingMachineLinks();
    const bool complete = missing.empty();
    if (complete)
        StartHidConnectionLayer();
    else
        AddLogMessage("Machine control is incomplete (" + missing + "); no device is connected.", lkError, true);

    CreateDeviceRegistry();
    LoadSettings();
    LoadPortSettings();
    LoadTools();
    LoadInitCoord();
    // Whether the session's global keys are wanted is known only now, and the
    // map binds them as it is built.
    if (hooks.OpenGlobalHotKeys)
        hooks.OpenGlobalHotKeys();
    BuildHotKeyMap();
    return complete;
}

bool StopMachine(std::string_view message, int timeoutMs, const std::function<void()>& servePending)
{
    // The coordinates first, with the board still connected and its workers running.
    SaveInitCoord();
    StopStatusPoll();
    StopManualControl();
    StopToolZero();
    StopAllRuns(message);

    bool runsEnded = false;
    for (int waited = 0; waited < timeoutMs && !runsEnded; waited += StopSliceMs) {
        runsEnded = WaitForRunsEnded(StopSliceMs);
        if (servePending)
            servePending();
    }
    if (!runsEnded)
        AddLogMessage("A run did not end; the program is left in memory.", lkError);

    // No one may ask the window anything any more; then the reader and the
    // status poll end with the connection.
    TMachineWindow window = GetMachineWindow();
    window.SendCncAction = nullptr;
    window.PostCncAction = nullptr;
    SetMachineWindow(std::move(window));
    DisconnectDevice();
    WaitForStatusPollEnded(timeoutMs);
    return runsEnded;
}
