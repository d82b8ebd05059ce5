// Report sending and the callbacks through which drivers reach the program.
//
// The machine layer installs its write path (IHidReportWriter) and its host
// (IDeviceHost) at start-up; drivers only ever see DeviceSendReport and the
// Device* functions below. Both pointers are atomics because drivers send and
// call back from the reader, runner, jog, status-poll and GUI threads.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "config/SettingsCopy.h"
#include "devices/Driver.h"
#include "devices/ReportCodec.h"
#include "platform/MessageLog.h"

namespace {

std::atomic<IHidReportWriter*> InstalledWriter{nullptr};
std::atomic<IDeviceHost*> InstalledHost{nullptr};

constexpr std::string_view MpgEmergencyStopText = "MPG Emergency stop button activated.";

// The output functions that mean the spindle turns: spindle on, clockwise,
// counter-clockwise.
constexpr TOutputFunction SpindleOutputFunctions[] = {ofSpindle, ofSpindleCW, ofSpindleCCW};

}  // namespace

void SetHidReportWriter(IHidReportWriter* writer) { InstalledWriter.store(writer); }
IHidReportWriter* GetHidReportWriter() { return InstalledWriter.load(); }

bool DeviceSendReport(std::span<const uint8_t> data, uint8_t reportId)
{
    // Bytes beyond 64 never go out; cut them here so no writer sees them.
    if (data.size() > size_t(MaxReportPayload))
        data = data.first(size_t(MaxReportPayload));
    IHidReportWriter* writer = InstalledWriter.load();
    int written = writer ? writer->WriteHidReport(data, true, reportId) : 0;
    // An empty report is still written and counts as sent whatever came back.
    return written > 0 || data.empty();
}

void SetDeviceHost(IDeviceHost* host) { InstalledHost.store(host); }
IDeviceHost* GetDeviceHost() { return InstalledHost.load(); }

void DeviceLogMessage(std::string_view text, int kind, bool attention)
{
    TLogKind logKind = kind == lkError ? lkError : kind == lkHint ? lkHint : lkInformation;
    AddLogMessage(text, logKind, attention);
}

void DeviceStepJog(int axis, int counts, int multiplier)
{
    if (IDeviceHost* host = InstalledHost.load())
        host->StepJogAxis(axis, counts, multiplier);
}

bool DeviceGetDisplayCoords(std::array<double, 6>& coords)
{
    if (IDeviceHost* host = InstalledHost.load()) {
        std::array<double, 6> panel = coords;
        if (host->GetMainPanelCoords(panel))
            coords = panel;
    }
    return true;
}

bool DeviceIsSpindleOn()
{
    IDeviceHost* host = InstalledHost.load();
    if (!host)
        return false;
    for (int function : SpindleOutputFunctions)
        if (host->GetOutputFunction(function))
            return true;
    return false;
}

int DeviceGetSpindleRpm()
{
    IDeviceHost* host = InstalledHost.load();
    if (!host)
        return 0;
    // Maximum speed / 50000 × spindle value, exact in 64-bit integers. The
    // pendant asks on the reader and status-poll threads: the record is read
    // under the settings lock.
    int64_t maxSpeed = 0;
    {
        TSettingsReadLock lock;
        maxSpeed = SpindleSettings.MaxSpeed;
    }
    int64_t rpm = maxSpeed * host->GetSpindleValue() / SpindleValueFullScale;
    return int(std::clamp<int64_t>(rpm, INT32_MIN, INT32_MAX));
}

bool DeviceGetInputPin(int pin)
{
    IDeviceHost* host = InstalledHost.load();
    return host && host->GetInputPin(pin);
}

void DeviceZeroAxis(int axis)
{
    IDeviceHost* host = InstalledHost.load();
    if (!host || axis < 0 || axis >= int(AxisLetters.size()))
        return;
    host->ZeroAxisCoordinate(axis);
    std::string text = "Set axis ";
    text += AxisLetters[size_t(axis)];
    text += " zero.";
    AddLogMessage(text, lkInformation, false);
}

void DeviceEmergencyStop()
{
    if (IDeviceHost* host = InstalledHost.load())
        host->EmergencyStop(MpgEmergencyStopText, true);
}

void DeviceStart()
{
    if (IDeviceHost* host = InstalledHost.load())
        host->RequestStart();
}

void DeviceToggleSpindle()
{
    if (IDeviceHost* host = InstalledHost.load())
        host->ToggleSpindle();
}

void DeviceDivideAxis(int axis, int divisor)
{
    if (IDeviceHost* host = InstalledHost.load())
        host->DivideAxisCoordinate(axis, divisor);
}

void DeviceGotoAxisZero(int axis)
{
    if (IDeviceHost* host = InstalledHost.load())
        host->GotoAxisZero(axis);
}
