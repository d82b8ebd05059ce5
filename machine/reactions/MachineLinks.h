#pragma once
// The objects through which the layers below the machine reach it: the
// drivers' host (IDeviceHost, devices/Driver.h), through which a driver
// reaches the machine on the reader and the status-poll thread, and the
// interpreter's link (TInterpreterMachine, gcode/MachineQueries.h: positions,
// offsets, spindle, packet figures, the run's lead); and the operator's
// commands that only the pendants give (zero, divide or go to zero an axis,
// Start). They stand above the runs and jogging, which several of them ask,
// start or refuse while a run is active.

#include <array>

#include "config/Settings.h"

class IDeviceHost;
class TInterpreterMachine;

// The host installed for the drivers and the link installed for the
// interpreter (machine/LayerWiring.cpp).
IDeviceHost& MachineDeviceHost();
TInterpreterMachine& MachineInterpreterLink();

// Sets one axis (0..5) of the system the main coordinate panel shows to 0.
// Does nothing while a run is active.
void ZeroAxisCoordinate(int axis);

// Divides one axis' system-0 coordinate by divisor, truncating towards zero,
// and logs "Divide axis <letter> by <divisor>". Does nothing while a run is
// active, for an axis above 5, a divisor of 0 or while no position is known.
void DivideAxisCoordinate(int axis, int divisor);

// Moves one axis to 0 with a rapid move: a macro run "GOTO ZERO AXIS <letter>"
// of the line "G00<letter>0". Refused (false) while a run is active or the
// tool-length measurement runs, for an axis outside 0..5, and when no
// program runner is installed (logged as an error).
bool GotoAxisZero(int axis);

// Asks the main window to start the loaded program (action 21, handed over
// synchronously) unless a run is active.
void RequestStart();
