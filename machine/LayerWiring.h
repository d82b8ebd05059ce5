#pragma once
// Where the layers are wired together at start-up. The lower layers (settings
// files, interpreter, drivers, connection, run stack) know nothing of the
// layers above them; they call up through hook tables and small interfaces,
// and this is the one place that fills them.

// Installs the machine I/O layer: the drivers' callback host, the
// interpreter's machine interface, the connection's after-connect hooks and
// the settings files' position and offset hooks.
void InitMachineIO();

// Installs the run stack's answers where the coordinate layer asks (is a run
// active, run a macro, emergency stop).
void InitSendUnit();

// Installs the status poll's start and stop in the connection's hooks.
void InitGetStatusUnit();

// Everything above, in order; called once by the program before the first
// connection.
void WireMachineLayers();
