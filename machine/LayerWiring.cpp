// The start-up wiring of the layers, read top to bottom. A part that lands
// later adds its entries here, beside the ones it belongs with.

#include "machine/LayerWiring.h"

#include "config/Settings.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/CoordinateSystems.h"
#include "machine/HidConnection.h"
#include "machine/MachineIO.h"
#include "machine/RunStack.h"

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

void InitSendUnit()
{
    // The coordinate layer asks about runs and starts macros through these.
    TMachineControlLinks links = GetMachineControlLinks();
    links.IsRunning = [] { return IsRunning(); };
    links.RunMacroProgram = RunMacroProgram;
    links.EmergencyStop = EmergencyStop;
    SetMachineControlLinks(std::move(links));
}

void WireMachineLayers()
{
    InitMachineIO();
    InitSendUnit();
}
