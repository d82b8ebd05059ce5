// Inputs, outputs, spindle and coolant (see MachineIO.h).

#include "machine/io/MachineIO.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/SoftLimits.h"
#include "platform/MessageLog.h"

namespace {

// The output functions every reset drives to their inactive level: spindle,
// directions and coolant (0..4) and the user outputs and tool-change outputs
// (11..31); the axis-enable outputs 5..10 between them keep their state.
constexpr int LastResetSpindleOutput = ofAdditionalCooling;
constexpr int FirstResetUserOutput = ofOutputPort0;

constexpr int LastLimitFunction = ifHomeC;

constexpr std::string_view SpindleNotConfigured = "The spindle output port is not configured.";
constexpr std::string_view SpindleEmergencyStop = "Emergency stop activated, spindle control not possible!";
constexpr std::string_view CoolingNotConfigured = "The cooling output port is not configured.";
constexpr std::string_view CoolingEmergencyStop = "Emergency stop activated, cooling control not possible!";

// Each call dereferences whatever CurrentHidDriver returns at that moment; nothing here keeps the
// driver between calls.
TBaseDevice& Driver() { return *CurrentHidDriver(); }

bool Flag(uint8_t value) { return value != 0; }

// An assigned input function's pin state XOR its inverted flag. The
// reader thread asks while the settings dialog may publish new rows: the
// row is read under the settings lock.
bool PinFunctionActive(int inputFunction)
{
    // The pin and its flag are copied out so that the settings lock is released before the driver
    // is asked for the pin state on the last line.
    int32_t pin = 0;
    bool inverted = false;
    {
        TSettingsReadLock lock;
        if (!IsInputAssigned(inputFunction))
            return false;
        const TInputPortDef& def = InputPortDefs[size_t(inputFunction)];
        pin = def.Pin;
        inverted = Flag(def.Inverted);
    }
    return Driver().GetInput(pin) != inverted;
}

// Either source alone makes the stop active: the board's own report, or the assigned
// emergency-stop input reading active.
bool IsEmergencyStopActive() { return Driver().IsEmergencyStop() || PinFunctionActive(ifEmergencyStop); }

double SpindleMultiplier()
{
    // Load normalisation keeps it in (0, 1]; a value set otherwise must not divide by zero.
    const double multiplier = SpindleSettings.Multiplier;
    // With a multiplier of 0 or less, 1.0 is used, so SetSpindleValue sends the value unscaled and
    // GetSpindleValue never divides by zero.
    return multiplier > 0.0 ? multiplier : 1.0;
}

// The direction output the spindle switch uses and the other one.
int DirectionOutput() { return SpindleSettings.Direction == 1 ? ofSpindleCW : ofSpindleCCW; }
// Direction 1 selects the CW output; every other value selects CCW.
int OtherDirectionOutput() { return SpindleSettings.Direction == 1 ? ofSpindleCCW : ofSpindleCW; }

bool SpindleOutputsConfigured()
{
    // Either the spindle output or the selected direction output being assigned is enough. Only
    // when neither is assigned does it log the error and refuse.
    if (IsOutputAssigned(ofSpindle) || IsOutputAssigned(DirectionOutput()))
        return true;
    AddLogMessage(SpindleNotConfigured, lkError, false);
    return false;
}

void SpindleOn(std::string_view message)
{
    if (IsEmergencyStopActive()) {
        AddLogMessage(SpindleEmergencyStop, lkError, false);
        return;
    }
    // The opposite direction output is switched off before the selected one is switched on, so
    // this sequence never drives both direction outputs on at once.
    SetOutputFunction(ofSpindle, true);
    SetOutputFunction(OtherDirectionOutput(), false);
    SetOutputFunction(DirectionOutput(), true);
    AddLogMessage(message, lkInformation, false);
}

void SpindleOff(std::string_view message)
{
    StopSpindleOutputs();
    AddLogMessage(message, lkInformation, false);
}

}  // namespace

// ---- inputs ------------------------------------------------------------------------

bool IsInputFunctionActive(int inputFunction)
{
    // Ids out of range read inactive before any lookup. A soft-limit hit then counts as active
    // whatever the pin reads.
    if (inputFunction < 0 || inputFunction >= InputFunctionCount)
        return false;
    if (IsSoftLimitHit(inputFunction))
        return true;
    if (inputFunction == ifEmergencyStop && Driver().IsEmergencyStop())
        return true;
    return PinFunctionActive(inputFunction);
}

bool IsSoftLimitHit(int inputFunction)
{
    if (inputFunction < 0 || inputFunction > LastLimitFunction)
        return false;
    // For example, id 7 gives axis 2 and kind 1, a Limit- function. Home ids (kind 2) fall through
    // to the watched test and read false.
    const int axis = inputFunction / InputsPerAxis;
    const int kind = inputFunction % InputsPerAxis;  // 0 Limit+, 1 Limit-, 2 home
    // Asked on the reader and run threads while the settings dialog (or the
    // axis calibration) may publish new rows: one locked reading.
    const TAxisSoftLimits limits = ReadAxisSoftLimits(axis);
    const bool watched = (kind == 0 && limits.MaxOn) || (kind == 1 && limits.MinOn);
    if (!watched)
        return false;
    TAxisValues position;
    // With no machine position known, no soft limit can be judged, so it reads not hit.
    if (!GetCoordinates(position, csMachine))
        return false;
    const auto steps = double(position[size_t(axis)]);
    return kind == 0 ? limits.BeyondMax(steps) : limits.BeyondMin(steps);
}

bool GetInputPin(int pin) { return Driver().GetInput(pin); }

bool FindInputFunctionPosition(int inputFunction, bool state, TMotorPosition& position)
{
    if (!IsInputAssigned(inputFunction))
        return false;
    const TInputPortDef& def = InputPortDefs[size_t(inputFunction)];
    // The wanted function state is turned into a pin state by the inverted flag. For example,
    // state true on an inverted input searches for the pin low.
    return Driver().FindInputState(def.Pin, state != Flag(def.Inverted), position);
}

// ---- outputs ------------------------------------------------------------------------

void SetOutputFunction(int outputFunction, bool on)
{
    if (!IsOutputAssigned(outputFunction))
        return;
    const TOutputPortDef& def = OutputPortDefs[size_t(outputFunction)];
    // The pin driven is on XOR inverted. An unassigned function has already returned without
    // sending anything.
    Driver().SetOutput(def.Pin, on != Flag(def.Inverted));
}

bool GetOutputFunction(int outputFunction)
{
    if (!IsOutputAssigned(outputFunction))
        return false;
    const TOutputPortDef& def = OutputPortDefs[size_t(outputFunction)];
    return Driver().GetOutput(def.Pin) != Flag(def.Inverted);
}

// The pin is validated first, so the driver is only asked about pins in range.
bool GetOutputPin(int pin) { return IsPortNumberValid(pin) && Driver().GetOutput(pin); }

// ---- spindle and coolant --------------------------------------------------------------

void SetSpindleValue(int value)
{
    // Example: value 60000 is clamped to 50000. With the signal inverted, value 10000 gives a
    // signal of 40000, and a multiplier of 0.5 then sends 20000.
    value = std::clamp(value, 0, SpindleValueFullScale);
    const int signal = Flag(SpindleSettings.InvertSignal) ? SpindleValueFullScale - value : value;
    Driver().SetSpindlePwm(int(std::trunc(double(signal) * SpindleMultiplier())));
}

int GetSpindleValue()
{
    // This reverses SetSpindleValue: raw 20000 / 0.5 = 40000, and inverted that gives 10000. The
    // truncation can lose a unit when the multiplier does not divide evenly.
    const int raw = int(std::trunc(double(Driver().GetSpindlePwm()) / SpindleMultiplier()));
    return Flag(SpindleSettings.InvertSignal) ? SpindleValueFullScale - raw : raw;
}

void IncreaseSpindleValue(int divisor)
{
    const int value = GetSpindleValue();
    // Example with divisor 10: the step is 5000, so 48000 rises to min(53000, 50000) = 50000, and
    // a later call does nothing.
    if (divisor == 0 || value == SpindleValueFullScale)
        return;
    SetSpindleValue(std::min(value + SpindleValueFullScale / divisor, SpindleValueFullScale));
}

void DecreaseSpindleValue(int divisor)
{
    const int value = GetSpindleValue();
    if (divisor == 0 || value == 0)
        return;
    // Example: 3000 - 5000 = -2000, which is stored as 0, so the next call stops at the value-0
    // check.
    const int lowered = value - SpindleValueFullScale / divisor;
    SetSpindleValue(lowered < 1 ? 0 : lowered);
}

void StopSpindleOutputs()
{
    // The speed value is zeroed first, then the spindle output and both direction outputs,
    // whatever Direction selects.
    SetSpindleValue(0);
    SetOutputFunction(ofSpindle, false);
    SetOutputFunction(ofSpindleCCW, false);
    SetOutputFunction(ofSpindleCW, false);
}

void SwitchSpindle(bool on)
{
    // The configuration is checked first, so an unconfigured spindle logs one error and no output
    // is touched.
    if (!SpindleOutputsConfigured())
        return;
    if (on)
        SpindleOn("Turn on the spindle.");
    else
        SpindleOff("Turn off the spindle.");
}

void ToggleSpindle()
{
    if (!SpindleOutputsConfigured())
        return;
    // Only the spindle output and the selected direction output count as running; the other
    // direction output is not read.
    const bool running = GetOutputFunction(ofSpindle) || GetOutputFunction(DirectionOutput());
    if (running)
        SpindleOff("Turn off the spindle");
    else
        SpindleOn("Turn on the spindle");
}

void SwitchCooling(bool on)
{
    if (!IsOutputAssigned(ofCooling)) {
        AddLogMessage(CoolingNotConfigured, lkError, false);
        return;
    }
    // Only switching on is refused during an emergency stop; switching off always reaches the
    // output.
    if (on && CoolingControlRefused())
        return;
    SetOutputFunction(ofCooling, on);
    AddLogMessage(on ? "Turn on the cooling" : "Turn off the cooling", lkInformation, false);
}

bool SpindleControlRefused()
{
    // Each refused call logs the message again.
    if (!IsEmergencyStopActive())
        return false;
    AddLogMessage(SpindleEmergencyStop, lkError, false);
    return true;
}

bool CoolingControlRefused()
{
    if (!IsEmergencyStopActive())
        return false;
    AddLogMessage(CoolingEmergencyStop, lkError, false);
    return true;
}

void SwitchOffStopOutputs()
{
    SetOutputFunction(ofCooling, false);
    SetOutputFunction(ofAdditionalCooling, false);
    // This walks consecutive function ids from the park-tool output to the change-tool output
    // inclusive. Unassigned ones are skipped by SetOutputFunction.
    for (int function = ofOnBeforeParkTool; function <= ofOffAfterChangeTool; ++function)
        SetOutputFunction(function, false);
}

// ---- after a connection ----------------------------------------------------------------

void ApplyAxisInversions()
{
    TBaseDevice& driver = Driver();
    for (int axis = 0; axis < AxisCount; ++axis) {
        // For each axis, direction inversion is sent before step inversion.
        driver.SetDirInvert(axis, Flag(AxisSettings[size_t(axis)].InvertDirection));
        driver.SetStepInvert(axis, Flag(AxisSettings[size_t(axis)].InvertStep));
    }
}

void ResetOutputs()
{
    for (int function = 0; function < OutputFunctionCount; ++function) {
        // Example: function 3 (cooling) and function 20 are reset, while function 7, an
        // axis-enable output, keeps its state.
        const bool reset = function <= LastResetSpindleOutput || function >= FirstResetUserOutput;
        if (!reset || !IsOutputAssigned(function))
            continue;
        const TOutputPortDef& def = OutputPortDefs[size_t(function)];
        // The pin is set to the inverted flag itself, which is off XOR inverted.
        Driver().SetOutput(def.Pin, Flag(def.Inverted));
    }
    SetSpindleValue(0);
}

void ApplyAxisEnableOutputs()
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        const int function = ofEnableX + axis;
        // This returns rather than skipping: if X and Y are assigned but Z is not, the A, B and C
        // enable outputs are never written.
        if (!IsOutputAssigned(function))
            return;
        const TOutputPortDef& def = OutputPortDefs[size_t(function)];
        // The pin is driven to the axis' enabled flag XOR the output's inverted flag.
        Driver().SetOutput(def.Pin, Flag(AxisSettings[size_t(axis)].Enabled) != Flag(def.Inverted));
    }
}
