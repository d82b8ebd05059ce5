#pragma once
// What the machine does when the board reports changed inputs or positions.
//
// The reader thread runs HandleInputChanges after every report whose inputs
// changed and CheckSoftLimits after every report whose positions changed.
// HandleInputChanges works in a fixed order: the emergency stop (which, while
// active, is all that happens: a Start or command button pressed meanwhile
// acts only when pressed again after the stop), the hard limit switches, Start, Pause and the
// smooth stop, the per-axis jog buttons, axis selection with the Jog++/Jog--
// rocker, and then the commands that act once per press (jog speed and
// multiplier, tool zero, spindle, coolant). CheckSoftLimits
// (machine/io/SoftLimits.h) slows a jog to a crawl inside the safe distance
// in front of a soft limit and stops the axis, and any run, beyond it.
//
// Requests for the main window (Start, start tool zero, the jog multiplier
// shown) are posted through TMachineWindow::PostCncAction and never
// waited for: the window may be busy for seconds (loading a program) while
// the emergency stop and the limits must still be handled. With no main
// window installed nothing is sent.
//
// Homing: a homing move flags its axes, so that a limit switch that doubles
// as home switch, and the soft limits of those axes, do not stop it.
//
// Threads: HandleInputChanges and CheckSoftLimits run on the reader thread
// only, one report at a time; the remembered button states are that thread's
// alone. The homing flags are shared with the runner threads under the
// homing lock (nothing is called while it is held; see the lock table in
// platform/Sync.h).

// The input reactions (reader thread).
void HandleInputChanges();

// Flags an axis (0..5) as homing, or clears it. Axes whose Limit+ or Limit-
// share a switch with this axis' Limit+ or Limit- follow its flag.
void SetAxisHoming(int axis, bool on);
bool IsAxisHoming(int axis);
// Axes flagged by SetAxisHoming calls (not counting the axes that followed).
int GetHomingCount();

// Both input functions assigned, on the same pin with the same inverted flag.
bool IsSharedSwitch(int inputA, int inputB);

// Forgets the remembered button states, selected axis and homing flags, as
// at the start of the process (tests that start from a known state).
void ResetInputReactions();
