#pragma once
// What the tool-path view asks the machine on every paint: the controller
// position and the machine system's offset (motor steps, axis order), and
// the state and line of the program's run. The frame asks through this
// interface so that it is tested, and benchmarked, with no machine behind it.

#include <array>
#include <cstdint>

#include "config/Settings.h"

class TGCodeProgram;

class IViewMachine
{
public:
    virtual ~IViewMachine() = default;
    // Coordinates of system 0 (the controller's counters); false while no
    // position is known (the values are then zeros).
    virtual bool ControllerSteps(std::array<int32_t, AxisCount>& steps) = 0;
    // The offset of the machine coordinate system (system 1).
    virtual void MachineOffsetSteps(std::array<int32_t, AxisCount>& steps) = 0;
    // 0 no run, 1 running, 2 pause requested or paused.
    virtual int32_t RunState(const TGCodeProgram* program) = 0;
    // The run's current line, -1 without a run.
    virtual int32_t RunLine(const TGCodeProgram* program) = 0;
};

// The machine layer itself (coordinate systems and the run stack).
IViewMachine& MachineViewLink();
