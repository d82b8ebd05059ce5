#pragma once
// Machine functions on the board's pins: inputs, outputs, the spindle and the
// coolant.
//
// The rest of the program asks for functions (is the probe active? switch the
// coolant on), never for pins. Each input and output function of
// InputPortDefs / OutputPortDefs is bound to a pin with an invert flag: an
// assigned function (flag set, pin 0..32) is active when its pin state XOR
// its inverted flag is 1, and setting it drives the pin to on XOR inverted.
// Unassigned functions read inactive and setting them sends nothing.
//
// Spindle value: an integer 0..50000 standing for 0 to the maximum spindle
// speed of SpindleSettings. Between it and the driver's SetSpindlePwm lie the
// 0-10 V inversion and the speed multiplier:
//   raw = trunc((inverted ? 50000 - value : value) x multiplier)
//   value = inverted ? 50000 - trunc(raw / multiplier) : trunc(raw / multiplier)
// so with the signal inverted, spindle value 0 sends 50000 x multiplier.
//
// Outputs and the spindle value set here reach most boards with the driver's
// next poll or motion report. There is no lock here: every driver operation
// guards its own state. Called from the GUI, reader, runner, jog and
// tool-zero threads.

#include <cstdint>

#include "devices/StatusHistory.h"

// ---- inputs ------------------------------------------------------------------

// True when the soft limit of the function is hit, or for 18 (emergency
// stop) when the board reports an emergency stop, or when the function is
// assigned and its pin state XOR inverted is 1.
bool IsInputFunctionActive(int inputFunction);

// Limit+ ids (id mod 3 = 0, id <= 17): the axis' soft maximum is on and its
// machine position (system 1) is beyond the maximum; Limit- ids (id mod
// 3 = 1): soft minimum on and the position beyond the minimum ("beyond" as
// every soft-limit check reads it: machine/io/SoftLimits.h). False for home
// ids, ids above 17 and while no position is known.
bool IsSoftLimitHit(int inputFunction);

// The raw state of an input pin.
bool GetInputPin(int pin);

// The position (motor-channel order) of the newest status record in which the
// function had the state (probing, tool-length measurement); false when the
// function is not assigned or no record matches.
bool FindInputFunctionPosition(int inputFunction, bool state, TMotorPosition& position);

// ---- outputs ------------------------------------------------------------------

void SetOutputFunction(int outputFunction, bool on);
bool GetOutputFunction(int outputFunction);
// The raw state of an output pin 0..32; false for any other pin.
bool GetOutputPin(int pin);

// ---- spindle and coolant ---------------------------------------------------------

// Sets the spindle value (0..50000; values outside are taken as the nearest end).
void SetSpindleValue(int value);
int GetSpindleValue();
// +/- 50000 / divisor (integer division), within 0..50000; nothing at the
// end already reached or for a divisor of 0. The frames, input reactions and
// hot keys use 10 (10 % steps).
void IncreaseSpindleValue(int divisor);
void DecreaseSpindleValue(int divisor);

// Spindle on: output 0 on, the other direction output off, the direction
// output on ("Turn on the spindle."), refused during an emergency stop.
// Spindle off: spindle value 0, outputs 0, 2 and 1 off ("Turn off the
// spindle."). The speed value is not changed when switching on.
void SwitchSpindle(bool on);
// On when off, off when on ("Turn on the spindle" / "Turn off the spindle").
void ToggleSpindle();
// The stopping half of spindle off, without a message (also the emergency
// stop's first step): spindle value 0, outputs 0, 2 and 1 off.
void StopSpindleOutputs();
// Output 3 on or off ("Turn on the cooling" / "Turn off the cooling");
// switching it on is refused during an emergency stop, as the spindle's is.
void SwitchCooling(bool on);
// True (after logging why) while the emergency stop, of the pin or reported
// by the board, forbids spindle control: the hot keys of the spindle's
// direction and speed ask it, as switching the spindle on does.
bool SpindleControlRefused();
// The same for the coolant: nothing switches a coolant output on during an
// emergency stop (switching it off stays possible).
bool CoolingControlRefused();
// What Stop and the emergency stop leave off besides the spindle: the
// coolant outputs (3, 4) and the tool-change outputs 24 to 31.
void SwitchOffStopOutputs();

// ---- after a connection -------------------------------------------------------------
// The connection runs these, in this order, after every connection.

// For each axis X..C: SetDirInvert, then SetStepInvert, from AxisSettings.
void ApplyAxisInversions();
// Every assigned output function among 0..4 and 11..31 to its inactive level,
// then spindle value 0; the axis-enable outputs 5..10 are left alone.
void ResetOutputs();
// Axis-enable outputs X..C from the axes' enabled flags, stopping at the
// first axis whose enable output is not assigned.
void ApplyAxisEnableOutputs();

// ---- installation -------------------------------------------------------------------

// The objects the drivers and the interpreter call back into are in
// machine/reactions/MachineLinks.h.
