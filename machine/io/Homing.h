#pragma once
// The homing flags and the shared-switch rule.
//
// A homing move flags its axes, so that a limit switch that doubles as home
// switch, and the soft limits of those axes, do not stop it. The runs set the
// flags (machine/run/), the reader thread's reactions, the soft-limit checks
// and the jog thread read them (machine/reactions/, machine/io/SoftLimits.h,
// machine/jog/).
//
// Threads: the flags are shared between the runner threads, the reader
// thread and the jog thread under the homing lock (nothing is called while
// it is held; see the lock table in platform/Sync.h).

// Flags an axis (0..5) as homing, or clears it. Axes whose Limit+ or Limit-
// share a switch with this axis' Limit+ or Limit- follow its flag.
void SetAxisHoming(int axis, bool on);
bool IsAxisHoming(int axis);
// Axes flagged by SetAxisHoming calls (not counting the axes that followed).
int GetHomingCount();
// Clears every flag and the count, as at the start of the process.
void ResetHomingFlags();

// Both input functions assigned, on the same pin with the same inverted flag.
bool IsSharedSwitch(int inputA, int inputB);

// The limit and home input functions of an axis (0..5).
int LimitPlusInput(int axis);
int LimitMinusInput(int axis);
int HomeInput(int axis);
