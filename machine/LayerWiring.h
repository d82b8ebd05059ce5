#pragma once
// Where the layers are wired together at start-up. The lower layers (settings
// files, interpreter, drivers, connection, run stack) know nothing of the
// layers above them; they call up through hook tables and small interfaces,
// and this is the one place that fills them.
//
// Files of this folder: HidConnection.* (finding, opening, closing the
// board), HidReader.* (the reader thread), HidWriter.cpp (the one write path
// and motion packets), HidState.h, CoordinateSystems.*, MachineIO.* (inputs,
// outputs, spindle, coolant), InputReactions.* and SoftLimits.cpp (what the
// machine's inputs and positions make happen), JogState.* and JogEngine.*
// (jogging), HotKeys.*, OperatorCommands.*, RunStack.* (runs and their
// control), Runner.cpp (packet pacing), LineActions.cpp (what each line record
// does), RunSpindle.cpp, Pause.cpp, StatusPoll.*.

// Installs the machine I/O layer: the drivers' callback host, the
// interpreter's machine interface, the connection's after-connect hooks and
// the settings files' position and offset hooks.
void InitMachineIO();

// Installs the run stack's answers where the coordinate layer asks (is a run
// active, run a macro, emergency stop).
void WireRunLayer();

// Installs the status poll's start and stop in the connection's hooks.
void WireStatusPoll();

// Installs the jog engine and the input reactions: the jog thread started
// by the connection, the reader's soft-limit and input reactions, the run's
// jog hooks, the handwheel link and the limit sides of "cncinitcoord.bin".
void InitManualControl();

// Installs the tool-length measurement: its stop for the emergency stop and
// the inputs, its state for the jog commands and the run stack, and its start
// and stop for the operator's commands.
void WireToolZero();

// Everything above, in order; called once by the program before the first
// connection.
void WireMachineLayers();
