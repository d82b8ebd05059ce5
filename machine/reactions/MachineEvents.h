#pragma once
// What the machine's events make happen, where the folders below learn of
// them: the connection (a board connected, a report taken, a thread that
// gave up watching the machine) and the jog commands and thread (is a run
// or the tool-length measurement active). Those folders know nothing of the
// ones above them (machine/README.md); they call through their hook tables
// (TConnectionHooks, machine/connection/HidConnection.h; TJogHooks,
// machine/jog/JogState.h), which InstallMachineEventHooks fills at the
// machine's start.

// Fills the connection's and the jog's hook tables with the entries below
// and the run queries. Called by the machine's wiring (machine/LayerWiring.h);
// calling it again changes nothing.
void InstallMachineEventHooks();

// Every connection, before the reader starts and the driver connects (GUI
// thread): the axes' inversions, every output reset, the axis-enable outputs.
void PrepareBoardForConnection();

// After each report whose positions or inputs changed (reader thread): the
// soft-limit reaction, then the input reactions (InputReactions.h).
void ReactToReport(bool positionsChanged, bool inputsChanged);

// For a thread that can no longer watch the machine: every run and all
// jogging stopped.
void StopMotionUnwatched();
