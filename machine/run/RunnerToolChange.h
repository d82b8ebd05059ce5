#pragma once
// The tool change of M6 (TCNCSend::ChangeTool, machine/run/RunnerToolChange.cpp) and
// the move lines it builds.

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "machine/io/CoordinateSystems.h"

// Which order byte of a TAxisPosition row a move uses.
constexpr int ChangeOrderIndex = 0;
constexpr int ParkOrderIndex = 1;

// Appends to the program's lines the G00 moves to the position, one line
// per pass 1..6 of the order byte at orderIndex: the axes (X..C) whose use
// flag is set and whose order is that pass move together. The position is in
// the machine system (mm); machineOffset (steps, system 1's offset) turns it
// into system 0, in which the nested programs run. The axes' pulses per mm
// are the program's settings' (the run shares its own with it).
void AppendOrderedMoves(TGCodeProgram& program, const TAxisPosition& position, int orderIndex,
                        const TAxisValues& machineOffset);
