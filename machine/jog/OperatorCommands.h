#pragma once
// The operator's jog command, as the hot keys and the main window's keys and
// buttons give it. The other commands of the operator go straight to their
// parts: the jog speed and mode to machine/jog/JogState.h, the tool-length
// measurement to machine/run/ToolZero.h.

// Jogs the axis (0..5) in direction -1 or +1, or stops it (0), through
// JogAxis of the jog state. Without a board a jog would do nothing
// silently: the operator is told, once per press (the release, direction 0,
// re-arms the message).
void OperatorJogAxis(int axis, int direction, bool force);
