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
// multiplier, tool zero, spindle, coolant). CheckSoftLimits (with the
// reading and the rule of machine/io/SoftLimits.h) slows a jog to a crawl inside the safe distance
// in front of a soft limit and stops the axis, and any run, beyond it.
//
// Requests for the main window (Start, start tool zero, the jog multiplier
// shown) are posted through TMachineWindow::PostCncAction and never
// waited for: the window may be busy for seconds (loading a program) while
// the emergency stop and the limits must still be handled. With no main
// window installed nothing is sent.
//
// Homing: a homing move flags its axes (machine/io/Homing.h), so that a
// limit switch that doubles as home switch, and the soft limits of those
// axes, do not stop it.
//
// Threads: HandleInputChanges and CheckSoftLimits run on the reader thread
// only, one report at a time; the remembered button states are that thread's
// alone. The homing flags are shared with the runner threads under the
// homing lock (nothing is called while it is held; see the lock table in
// platform/Sync.h).

#include "machine/io/Homing.h"

// The input reactions (reader thread).
void HandleInputChanges();

// The reader thread's reaction to a changed position: a jog towards a limit
// crawls inside the safe distance and stops beyond the limit, where a run
// stops too ("The <axis> axis soft limit has been triggered."). A jog away
// from the limit is never held. Nothing happens while no position is known.
void CheckSoftLimits();

// Forgets the remembered button states, selected axis and homing flags, as
// at the start of the process (tests that start from a known state).
void ResetInputReactions();
