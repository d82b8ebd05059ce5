// The drivers' host, the interpreter's link and the pendants' commands (see
// MachineLinks.h).

#include "machine/reactions/MachineLinks.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "devices/Driver.h"
#include "gcode/MachineQueries.h"
#include "machine/connection/HidConnection.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/io/MachineIO.h"
#include "machine/jog/JogState.h"
#include "machine/run/RunStack.h"
#include "machine/run/ToolZero.h"
#include "platform/MessageLog.h"

namespace {

// The driver's counters in channel order; false while no position is known.
bool ReadCounters(TMotorPosition& counters) { return CurrentHidDriver()->GetPosition(counters); }

// Each override calls the free function of the same name; the :: qualifier is needed because the
// member name hides the global one, and an unqualified call would recurse into the override
// itself.
class TMachineDeviceHost final : public IDeviceHost
{
public:
    void StepJogAxis(int axis, int counts, int multiplier) override { ::StepJogAxis(axis, counts, multiplier); }
    bool GetMainPanelCoords(std::array<double, 6>& coords) override { return ::GetMainPanelCoords(coords); }
    bool GetOutputFunction(int function) override { return ::GetOutputFunction(function); }
    int GetSpindleValue() override { return ::GetSpindleValue(); }
    bool GetInputPin(int pin) override { return ::GetInputPin(pin); }
    void ZeroAxisCoordinate(int axis) override { ::ZeroAxisCoordinate(axis); }
    void EmergencyStop(std::string_view text, bool logAlways) override { ::EmergencyStop(text, logAlways); }
    void RequestStart() override { ::RequestStart(); }
    void ToggleSpindle() override { ::ToggleSpindle(); }
    void DivideAxisCoordinate(int axis, int divisor) override { ::DivideAxisCoordinate(axis, divisor); }
    void GotoAxisZero(int axis) override { ::GotoAxisZero(axis); }
};

// Forwards to the free functions in the same way; GetRunLeadUs is the one that maps to a
// differently named function, RunStartLeadUs.
class TMachineInterpreterLink final : public TInterpreterMachine
{
public:
    bool GetCoordinates(TDevicePosition& steps, int system) override { return ::GetCoordinates(steps, system); }
    bool GetCoordinateOffset(TDevicePosition& steps, int system) override
    {
        return ::GetCoordinateOffset(steps, system);
    }
    int GetSpindleValue() override { return ::GetSpindleValue(); }
    int GetSpindleDirection() override
    {
        // CW is tested first, so with both outputs on the direction reads 1; with neither it is 0.
        return ::GetOutputFunction(ofSpindleCW) ? 1 : ::GetOutputFunction(ofSpindleCCW) ? -1 : 0;
    }
    int GetDeviceTicksPerPacket() override { return ::GetDeviceTicksPerPacket(); }
    int GetDeviceMaxStepsPerTick() override { return ::GetDeviceMaxStepsPerTick(); }
    double GetDevicePacketPeriod() override { return ::GetDevicePacketPeriod(); }
    int GetDevicePacketPeriodCeil() override { return ::GetDevicePacketPeriodCeil(); }
    int32_t GetRunLeadUs() override { return RunStartLeadUs(); }
};

}  // namespace

TInterpreterMachine& MachineInterpreterLink()
{
    static TMachineInterpreterLink& link = *new TMachineInterpreterLink;  // never destroyed: runs ask it
    return link;
}

IDeviceHost& MachineDeviceHost()
{
    static TMachineDeviceHost& host = *new TMachineDeviceHost;  // never destroyed: the reader thread calls it
    return host;
}

void ZeroAxisCoordinate(int axis)
{
    // An out-of-range axis or an active run returns without touching any coordinate.
    if (axis < 0 || axis >= AxisCount || IsRunning())
        return;
    const TMachineWindow window = GetMachineWindow();
    // The window's panel system, or csWork when the window offers no GetPanelCoordSystem callback.
    const int system = window.GetPanelCoordSystem ? window.GetPanelCoordSystem() : int(csWork);
    TAxisValues values;
    GetCoordinates(values, system);
    values[size_t(axis)] = 0;
    SetCoordinates(values, system);
}

void DivideAxisCoordinate(int axis, int divisor)
{
    // A divisor of 0 is refused here, before the division below.
    if (axis < 0 || axis >= AxisCount || divisor == 0 || IsRunning())
        return;
    TMotorPosition counters;
    if (!ReadCounters(counters))
        return;
    // The board's counters come in channel order and are turned into axis order before indexing by
    // axis.
    TAxisValues values = ChannelsToAxes(counters);
    // INT32_MIN / -1 does not fit: the quotient wraps as the counters do.
    const int64_t quotient = int64_t(values[size_t(axis)]) / divisor;
    // INT32_MIN / -1 gives 2147483648 in 64 bits, which the uint32 cast turns back into INT32_MIN.
    values[size_t(axis)] = int32_t(uint32_t(uint64_t(quotient)));
    // The result is written to csWork, whatever system the panel shows.
    SetCoordinates(values, csWork);
    std::string text = "Divide axis ";
    text += AxisLetters[size_t(axis)];
    text += " by ";
    text += std::to_string(divisor);
    AddLogMessage(text, lkInformation, false);
}

bool GotoAxisZero(int axis)
{
    // Checked before AxisLetters is indexed by the axis.
    if (axis < 0 || axis >= AxisCount)
        return false;
    const char letter = AxisLetters[size_t(axis)];
    if (IsRunning() || IsToolZeroRunning())
        return false;
    std::string title = "GOTO ZERO AXIS ";
    title += letter;
    // An axis lettered Z gives the line "G00Z0" under the title "GOTO ZERO AXIS Z".
    std::string line = "G00";
    line += letter;
    line += '0';
    // The result is RunMacroProgram's own.
    return RunMacroProgram({line}, title);
}

void RequestStart()
{
    // While a run is active no request is sent at all.
    if (IsRunning())
        return;
    // Asked on the reader thread (a pendant's Start): posted, never waited for.
    const TMachineWindow window = GetMachineWindow();
    // Posting is preferred; SendCncAction is used only when no PostCncAction is set, and with
    // neither nothing is sent.
    if (window.PostCncAction)
        window.PostCncAction(ifStart);
    else if (window.SendCncAction)
        window.SendCncAction(ifStart);
}
