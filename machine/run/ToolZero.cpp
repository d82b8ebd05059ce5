// The tool-length measurement's thread and its worker slot.
//
// Steps of a measurement (Z is axis 2, the probe input function 22, Limit Z-
// input function 7):
//   1. keep the jog speed and mode, note the start position (system 0);
//   2. refuse without a connection, during an emergency stop, with no probe
//      assigned or the probe already closed, with Z disabled or on Limit Z-;
//   3. down at the search speed until the probe closes (or Limit Z-);
//   4. up at the return speed while the probe stays closed;
//   5. the jog ramps down; the jog engine sends its closing packet and the
//      board runs out of what it still holds; then two equal readings;
//   6. Z of system 0 := C.Z - P.Z + h, where C is the standstill position, P
//      the newest status record with the probe closed and h the sensor
//      height in steps, so that P reads as the sensor height;
//   7. a macro run back to the start height, in the new coordinates;
//   8. always: Z's jog stopped, the jog speed and mode as they were.
// A stop at any point ends the measurement where it is: a search stopped on
// its way down never turns into the way up, and no move follows.

#include "machine/run/ToolZero.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "config/Settings.h"
#include "config/SettingsCopy.h"
#include "gcode/GCodeProgram.h"
#include "gcode/MachineQueries.h"
#include "machine/io/CoordinateSystems.h"
#include "machine/connection/HidConnection.h"
#include "machine/jog/JogEngine.h"
#include "machine/jog/JogState.h"
#include "machine/io/MachineIO.h"
#include "machine/run/RunStack.h"
#include "machine/workers/WorkerSlot.h"
#include "platform/Clock.h"
#include "platform/MessageLog.h"
#include "platform/NumText.h"
#include "platform/Sync.h"

namespace {

constexpr std::string_view NotConnectedText = "The device is not connected. Running is impossible!";
constexpr std::string_view EmergencyText = "Tool zero search is not possible, emergency stop is activated";
constexpr std::string_view InputSettingsText = "Error finding the zero of the tool, check the input port settings";
constexpr std::string_view StartedText = "Zero tool search started";
constexpr std::string_view FoundText = "Zero tool found";
constexpr std::string_view StoppedText = "Tool zero search stopped";
constexpr std::string_view NoContactText = "Tool zero search stopped: the probe did not close within the travel of Z";
constexpr std::string_view NoReleaseText = "Tool zero search stopped: the probe did not open again";

constexpr int AxisZ = axZ;
constexpr double PollMs = 1.0;
constexpr double StandstillPollMs = 80.0;
// The search's reach when the machine size gives no Z travel, mm.
constexpr double FallbackTravelMm = 100.0;

// Created on first use and never destroyed: a measurement thread that is
// just finishing may outlive static destruction.
TWorkerSlot<TCNCToolZero>& ZeroSlot()
{
    static auto* slot = new TWorkerSlot<TCNCToolZero>;
    return *slot;
}

void MeasureThread(TCNCToolZero& measurer)
{
    try {
        measurer.Execute();
    } catch (const std::exception& error) {
        AddLogMessage(std::string("Tool zero search failed: ") + error.what(), lkError, true);
    }
}

// The settings a measurement works with, read once under the settings lock:
// the dialog may publish new records while the measurement runs.
struct TZeroSettings
{
    TAxisSettings Z;
    TAxisSizeSettings ZSize;
    uint32_t DownSpeed = 0;  // mm/min
    uint32_t UpSpeed = 0;
};

TZeroSettings ReadZeroSettings()
{
    TSettingsReadLock lock;
    return {AxisSettings[AxisZ], AxisSizeSettings[AxisZ], GeneralSettings.FindToolDownSpeed,
            GeneralSettings.FindToolUpSpeed};
}

// The search's reach in steps: the Z travel of the machine size settings.
int64_t TravelSteps(const TZeroSettings& settings)
{
    double travel = double(settings.ZSize.Max) - double(settings.ZSize.Min);
    if (!(travel > 0.0))
        travel = FallbackTravelMm;
    return int64_t(std::ceil(travel * std::abs(double(settings.Z.PulsesPerMm))));
}

int32_t ReadZ()
{
    TAxisValues position{};
    GetCoordinates(position, csWork);
    return position[AxisZ];
}

}  // namespace

template <class TDone>
bool TCNCToolZero::SearchZ(int direction, int speed, int64_t limitZ, TDone done, std::string_view boundText)
{
    TClock& clock = GetClock();

    SetJogMode(JogModeFull);
    SetJogSpeed(speed);
    JogAxis(AxisZ, direction, true);
    bool bounded = true;
    while (!done() && !Terminated()) {
        const int32_t z = ReadZ();
        const bool beyond = direction < 0 ? z < limitZ : z > limitZ;
        if (beyond) {
            bounded = false;
            break;
        }
        clock.SleepMs(PollMs);
    }
    JogAxis(AxisZ, 0, true);
    // A stop is no find: the search ends here, and no move follows it.
    if (Terminated())
        return false;
    if (!bounded)
        AddLogMessage(boundText, lkError, true);
    return bounded;
}

void TCNCToolZero::Execute()
{
    TClock& clock = GetClock();
    const int32_t keptSpeed = GetJogSpeed();
    const int32_t keptMode = GetJogMode();
    TAxisValues start{};
    GetCoordinates(start, csWork);
    const TZeroSettings settings = ReadZeroSettings();

    auto restore = [&] {
        FSearching.store(false);
        JogAxis(AxisZ, 0, true);
        SetJogSpeed(keptSpeed);
        SetJogMode(keptMode);
    };

    if (!HidConnected.load()) {
        AddLogMessage(NotConnectedText, lkError, true);
        restore();
        return;
    }
    // The board's own emergency-stop report counts as the pin does.
    if (IsInputFunctionActive(ifEmergencyStop)) {
        AddLogMessage(EmergencyText, lkError, true);
        restore();
        return;
    }
    if (!IsInputAssigned(ifProbe) || IsInputFunctionActive(ifProbe) || settings.Z.Enabled == 0 ||
        IsInputFunctionActive(ifLimitZMinus)) {
        if (!Terminated())
            AddLogMessage(InputSettingsText, lkError, true);
        restore();
        return;
    }

    AddLogMessage(StartedText, lkInformation, false);
    FSearching.store(true);
    const int down = int(settings.DownSpeed);
    const int up = int(settings.UpSpeed);
    // Down no further than the Z travel below the start; up no higher than
    // the start, where the probe was open.
    const int64_t startZ = start[AxisZ];
    bool found = SearchZ(
        -1, down, startZ - TravelSteps(settings),
        [] { return IsInputFunctionActive(ifProbe) || IsInputFunctionActive(ifLimitZMinus); }, NoContactText);
    if (found)
        found = SearchZ(
            +1, up, startZ, [] { return !IsInputFunctionActive(ifProbe) || IsInputFunctionActive(ifLimitZMinus); },
            NoReleaseText);

    // Z ramps down; the jog engine sends its closing packet, and the board
    // then still runs what it holds.
    for (;;) {
        TJogMotion motion;
        CopyJogState(motion);
        if ((motion.Axes[AxisZ].CurrentVelocity == 0.0 && IsJogIdle()) || Terminated())
            break;
        clock.SleepMs(PollMs);
    }
    FSearching.store(false);
    if (!found) {
        if (Terminated())
            AddLogMessage(StoppedText, lkError, true);
        restore();
        return;
    }

    TMotorPosition probeChannels{};
    if (!Terminated() && !IsInputFunctionActive(ifLimitZMinus) &&
        FindInputFunctionPosition(ifProbe, true, probeChannels)) {
        const TDevicePosition probe = ChannelsToAxes(probeChannels);
        const double pulses = settings.Z.PulsesPerMm;
        const auto h = int32_t(FSensorHeightMm * pulses);

        // The motion the board may still hold after the jog engine's last packet.
        clock.SleepMs(double(JogLeadUs()) / 1000.0);
        TAxisValues c{};
        PollDevice();
        GetCoordinates(c, csWork);
        while (!Terminated()) {
            const int32_t previousZ = c[AxisZ];
            PollDevice();
            clock.SleepMs(StandstillPollMs);
            GetCoordinates(c, csWork);
            if (c[AxisZ] == previousZ)
                break;
        }
        const int32_t newZ = int32_t(int64_t(c[AxisZ]) - probe[AxisZ] + h);
        SetCoordinates(c[axX], c[axY], newZ, c[axA], c[axB], c[axC], csWork);
        AddLogMessage(FoundText, lkInformation, true);

        auto program = std::make_unique<TGCodeProgram>();
        const double backZ = (double(start[AxisZ]) - double(c[AxisZ]) + double(newZ)) / pulses;
        program->Lines.push_back("G00Z" + FormatFloat(backZ));
        TDevicePosition from = c;
        from[AxisZ] = newZ;
        program->Load(&program->Lines, &from, true, false);
        if (!IsRunning())
            RunProgram(std::move(program), "");
    } else if (Terminated()) {
        AddLogMessage(StoppedText, lkError, true);
    }
    restore();
}

bool StartToolZero(double sensorHeightMm)
{
    if (IsRunning())
        return false;
    return ZeroSlot().Start([sensorHeightMm] { return std::make_shared<TCNCToolZero>(sensorHeightMm); },
                            [](TCNCToolZero&) {}, MeasureThread) == TSlotStart::Started;
}

void StopToolZero() { ZeroSlot().AskToStop(); }

bool IsToolZeroRunning() { return ZeroSlot().Recorded(); }

bool IsToolZeroSearching()
{
    return ZeroSlot().Ask(false, [](const TCNCToolZero& measurer) { return measurer.Searching(); });
}

bool WaitForToolZeroEnded(int timeoutMs) { return ZeroSlot().WaitEnded(timeoutMs); }
