#pragma once
// The operator's commands to the jog engine and the tool-length measurement,
// as the hot keys and the main window give them. Those parts are built on the
// machine layer beside this one; they fill their entries at start-up
// (machine/LayerWiring.cpp, read-modify-write through GetOperatorCommands).
// An empty entry does nothing; an empty StartToolZero answers "not started",
// an empty IsToolZeroRunning "not running".

#include <functional>

struct TOperatorCommands
{
    // JogAxis(axis 0..5, direction -1, 0 or +1, force): 0 stops the axis.
    std::function<void(int axis, int direction, bool force)> JogAxis;
    // The jog speed in mm/min (the main window sets the default rapid speed).
    std::function<void(int speed)> SetJogSpeed;
    std::function<void(int step)> IncreaseJogSpeed;
    std::function<void(int step)> DecreaseJogSpeed;
    // Jog mode 1, 2 or 3: step multiplier x1, x10, x100.
    std::function<void(int mode)> SetJogMode;
    // Starts the tool-length measurement with the sensor height in mm.
    std::function<bool(double heightMm)> StartToolZero;
    // Asks a running measurement to stop.
    std::function<void()> StopToolZero;
    // Whether a measurement runs (until its thread has ended).
    std::function<bool()> IsToolZeroRunning;
    // Ends the jog thread (shut-down).
    std::function<void()> StopManualControl;
};

TOperatorCommands GetOperatorCommands();
void SetOperatorCommands(TOperatorCommands commands);
