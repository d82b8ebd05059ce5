// The base object's answers, the shared board-state operations and the
// status-report preamble, in the interface's groups.
//
// With the base object's capabilities every operation is harmless: nothing
// is written or accepted, positions read as six zeros with result false, and
// the packet figures are 1 tick per packet, 254 steps per tick and 1.0 ms per
// packet, so code that runs with no supported device never divides by zero
// or waits forever. A family's capabilities widen the same code to its pins,
// spindle scale, position keeping and status layout.

#include "devices/Driver.h"

#include <algorithm>

#include "config/SettingsCopy.h"
#include "devices/ReportCodec.h"

// The capability row is held by reference, so it must outlive the driver; FOutputs and FSpindle
// read it through FCapabilities, which works because FCapabilities is declared before them and is
// therefore already bound.
TBaseDevice::TBaseDevice(const TDeviceCapabilities& family, int historyCapacity)
    : FCapabilities(family), FHistory(historyCapacity),
      FOutputs(FCapabilities.FirstOutputPin, FCapabilities.LastOutputPin), FSpindle(FCapabilities.SpindleFullScale)
{}

// ---- connection and settings ----------------------------------------------

std::string_view TBaseDevice::GetName() { return FCapabilities.Name; }

bool TBaseDevice::EnumPulseWidths(const TDeviceOptionCallback& callback)
{
    // There is no default branch: None and any other value fall out to false, and only StepPulse
    // offers entries.
    switch (FCapabilities.PulseWidths) {
    case TPulseWidthList::StepPulse: OfferStepPulseWidths(callback); return true;
    case TPulseWidthList::Empty: return true;
    case TPulseWidthList::None: break;
    }
    return false;
}

int TBaseDevice::EnumPulsePeriods(int16_t, const TDeviceOptionCallback& callback)
{
    // A period is offered only for a positive ms value; the result is 0 whether or not an entry
    // was offered.
    if (FCapabilities.SinglePulsePeriodMs > 0)
        OfferSinglePulsePeriod(callback, FCapabilities.SinglePulsePeriodMs);
    return 0;
}

int TBaseDevice::EnumDeviceModes(int16_t, const TDeviceOptionCallback& callback)
{
    // The default flag compares each id with DefaultMode, so duplicate ids would mark more than
    // one entry; the count is returned even when the callback is empty.
    for (const TDeviceModeEntry& mode : FCapabilities.Modes)
        OfferDeviceOption(callback, mode.Id, mode.Text, mode.Id == FCapabilities.DefaultMode);
    return int(FCapabilities.Modes.size());
}

bool TBaseDevice::Connect(const TConnectSettings& settings)
{
    // The saved position is stored before ConnectBoard, so reports that arrive during the
    // initialisation already find it when the family calls RestoreSavedPosition. Each axis is its
    // own atomic, so a reader may see a mix of old and new axes while this loop runs.
    for (size_t axis = 0; axis < FSavedPosition.size(); ++axis)
        FSavedPosition[axis].store(settings.SavedPosition[axis]);
    return ConnectBoard(settings);
}

bool TBaseDevice::ConnectBoard(const TConnectSettings&) { return false; }
bool TBaseDevice::Disconnect() { return false; }
// Any id is accepted without a range check when the row says the settings keep it.
bool TBaseDevice::SetPulseWidth(uint8_t) { return FCapabilities.PulseSettingsStored; }
bool TBaseDevice::SetPulsePeriod(int32_t) { return FCapabilities.PulseSettingsStored; }

bool TBaseDevice::SetDirInvert(int axis, bool on)
{
    return SetInversion(axis, FCapabilities.Inversion.DirectionBit, on);
}

bool TBaseDevice::SetStepInvert(int axis, bool on) { return SetInversion(axis, FCapabilities.Inversion.StepBit, on); }

bool TBaseDevice::SetInversion(int axis, int firstBit, bool on)
{
    // AcceptsAny answers true for every axis, even a negative one, and stores nothing.
    if (FCapabilities.Inversion.AcceptsAny)
        return true;
    if (axis < 0 || axis >= FCapabilities.InvertAxes)
        return false;
    // For example, with StepBit 6 and Stride 1 (DDxMxV5), the step flag of axis 2 lands on bit 8.
    SetInversionBit(firstBit + axis * FCapabilities.Inversion.Stride, on);
    return true;
}

void TBaseDevice::SetInversionBit(int bit, bool on) { SetFlagBit(FInversion, bit, on); }

uint32_t TBaseDevice::AxisFlags(int firstBit) const
{
    // The mask keeps the InvertAxes low bits. With InvertAxes 7 the mask is 0x7F, so StepFlags on
    // DDxMxV5 is (word >> 6) & 0x7F. With InvertAxes 0 the mask is 0 and no flags are returned.
    const uint32_t axes = (uint32_t(1) << FCapabilities.InvertAxes) - 1u;
    return (FInversion.load() >> firstBit) & axes;
}

// ---- motion -------------------------------------------------------------------

TPacketFigures TBaseDevice::PacketFigures() { return FCapabilities.Packet; }
bool TBaseDevice::SendMotion(const TPacketTicks&, int) { return false; }
bool TBaseDevice::EndOfMotion() { return false; }

bool TBaseDevice::GetPosition(TMotorPosition& position)
{
    // Families that keep software offsets read through them; the others read the newest record
    // directly.
    if (FCapabilities.SoftwarePosition)
        return FOffsets.GetPosition(FHistory, position);
    return FHistory.GetPosition(position);
}

bool TBaseDevice::SetPosition(const TMotorPosition& position)
{
    // Nothing is moved here for a family that sets its board's counters; such a family overrides
    // this method to send the position.
    if (!FCapabilities.SoftwarePosition)
        return false;
    FOffsets.SetPosition(FHistory, position);
    return true;
}

// ---- I/O and spindle ----------------------------------------------------------

bool TBaseDevice::GetInput(int pin) { return FHistory.GetInput(FCapabilities.Inputs, pin); }
bool TBaseDevice::GetOutput(int pin) { return FOutputs.Get(pin); }
bool TBaseDevice::SetOutput(int pin, bool on) { return FOutputs.Set(pin, on); }
int TBaseDevice::GetSpindlePwm() { return FSpindle.Value(); }

bool TBaseDevice::SetSpindlePwm(int value)
{
    // The base object has no spindle to drive; every family keeps the value.
    if (FCapabilities.Ids().empty())
        return false;
    FSpindle.Set(value);
    return true;
}

// ---- status -------------------------------------------------------------------

bool TBaseDevice::Poll() { return false; }

bool TBaseDevice::FindInputState(int pin, bool state, TMotorPosition& position)
{
    // This uses the same split as GetPosition, so a found position carries the software offset
    // where the family keeps one.
    if (FCapabilities.SoftwarePosition)
        return FOffsets.FindInputState(FHistory, FCapabilities.Inputs, pin, state, position);
    return FHistory.FindInputState(FCapabilities.Inputs, pin, state, position);
}

bool TBaseDevice::IsEmergencyStop() { return false; }

void TBaseDevice::ProcessReport(std::span<const uint8_t> report, bool& positionsChanged, bool& inputsChanged)
{
    positionsChanged = false;
    inputsChanged = false;
    const TStatusLayout& layout = FCapabilities.Status;
    // The size is clamped into int range before the layout judges the length.
    const int length = int(std::min<size_t>(report.size(), INT32_MAX));
    if (!layout.Accepts(length))
        return;
    // A status lies in the one 64-byte input report; a longer delivery is not read past it.
    TStatusReport status{.Bytes = TReportReader(report.first(std::min(report.size(), size_t(MaxReportPayload)))),
                         .Length = length};
    // The newest record is fetched before the append, so the family can compare against it and,
    // for an unplaced layout, start the record from it.
    status.HasPrevious = FHistory.GetNewest(status.Previous);
    status.Record = layout.Placed ? DecodeStatus(status.Bytes, layout) : status.Previous;
    // A dropped report leaves both flags false, as set above, and the history untouched.
    if (!ReadStatus(status))
        return;
    // A change is detected in the positions and in the layout's InputBytes ranges, for example
    // bytes 32-36 and 2-3 on DDxMxV5.
    status.Change = FHistory.AppendIfChanged(status.Record, layout.InputBytes);
    // StatusRules runs even when nothing was appended, so a family may still report a change or
    // restore the position.
    const TStatusChange change = StatusRules(status);
    positionsChanged = change.Positions;
    inputsChanged = change.Inputs;
}

bool TBaseDevice::ReadStatus(TStatusReport&) { return true; }

TStatusChange TBaseDevice::StatusRules(const TStatusReport& status) { return status.Change; }

void TBaseDevice::RestoreSavedPosition()
{
    // Each axis is loaded separately, and the result of SetPosition is ignored, so a family
    // without software position is left unchanged.
    TMotorPosition saved;
    for (size_t axis = 0; axis < saved.size(); ++axis)
        saved[axis] = FSavedPosition[axis].load();
    SetPosition(saved);
}

// ---- connection settings --------------------------------------------------------

static_assert(AxisCount == MotorAxisCount, "one connection axis per settings axis");
static_assert(TConnectSettings{}.PulseWidth == TDeviceSettings{}.PulseWidth &&
                  TConnectSettings{}.PulsePeriod == TDeviceSettings{}.PulsePeriod &&
                  TConnectSettings{}.DeviceMode == TDeviceSettings{}.DeviceMode,
              "a driver that has not connected works with the settings' own defaults");

TConnectSettings ReadConnectSettings()
{
    // Every field is copied under one read lock, so the settings all come from a single state of
    // the settings.
    TSettingsReadLock lock;
    TConnectSettings settings;
    settings.PulseWidth = DeviceSettings.PulseWidth;
    settings.PulsePeriod = DeviceSettings.PulsePeriod;
    settings.DeviceMode = DeviceSettings.DeviceMode;
    settings.SavedPosition = SavedDevicePosition;
    settings.SpindleSignalInverted = SpindleSettings.InvertSignal != 0;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const TAxisSettings& row = AxisSettings[size_t(axis)];
        const TSlaveAxisSettings& slave = SlaveAxisSettings[size_t(axis)];
        TConnectAxis& connectAxis = settings.Axes[size_t(axis)];
        connectAxis.PulsesPerMm = row.PulsesPerMm;
        connectAxis.Acceleration = row.Acceleration;
        connectAxis.Enabled = row.Enabled != 0;
        // With RemapMotor set, axis 2 whose MotorChannel is 4 is carried on channel 4; otherwise
        // it is carried on channel 2.
        connectAxis.MotorChannel = row.RemapMotor ? int(row.MotorChannel) : axis;
        // A disabled slave entry gives -1, whatever SlaveIndex holds.
        connectAxis.SlaveAxis = slave.Enabled ? int(slave.SlaveIndex) : -1;
    }
    return settings;
}
