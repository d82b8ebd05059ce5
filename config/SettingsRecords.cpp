// The process-wide settings records with their defaults, and the corrections
// applied after a settings file has been read.

#include "config/Settings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

#include "platform/MessageLog.h"
#include "platform/NumText.h"

// Constant-initialised: every record holds its defaults before any code runs,
// so no start-up order between translation units matters.
TGeneralSettings GeneralSettings;
TDeviceSettings DeviceSettings;
TOldAxisRows OldAxisSettings = DefaultOldAxisSettings();
TBacklashRows BacklashSettings{};
TSlaveAxisRows SlaveAxisSettings{};
TAxisRows AxisSettings = DefaultAxisSettings();
TAxisSizeRows AxisSizeSettings = DefaultAxisSizeSettings();
TViewSettings ViewSettings;
const TViewSettings ViewSettingsDefaults;
TSpindleSettings SpindleSettings;
THotKeySettings HotKeySettings;
TToolSettings ToolSettings;

TDevicePosition SavedDevicePosition{};
TLimitSides LimitSides{};
TWorkState WorkState;
TResumePoint ResumePoint;
TCoordinateOffsets CoordinateOffsets;

namespace {
// The reserved rate value is accepted in this range; anything else is
// replaced by RateValueFallback (not by the default 100000).
constexpr uint32_t MinRateValue = 1000;
constexpr uint32_t MaxRateValue = 1000000;
constexpr uint32_t RateValueFallback = 10000;

constexpr int LastMotorChannel = AxisCount - 1;
constexpr uint8_t LastPwmAxis = AxisCount - 1;

constexpr uint32_t MaxFeed = 20000;  // mm/min, the settings dialog's bound
constexpr int32_t MaxScanPeriodMs = 1000;
constexpr int16_t MinSendPeriodCorrection = -100;
constexpr int16_t MaxSendPeriodCorrection = 1000;
constexpr int32_t MinOutputBuffer = 50;
constexpr int32_t MaxOutputBuffer = 350;
constexpr int32_t MaxGridStep = 1000;
constexpr int32_t MaxPwmFrequency = 1000000;
constexpr uint8_t LastHomeOrder = AxisCount;
constexpr uint16_t LastLimitSide = lsMinus;

template <class T>
std::string NumberText(T value)
{
    if constexpr (std::is_floating_point_v<T>)
        return FormatFloat(value);
    else
        return std::to_string(value);
}

// A field's name in a log line: a text, or a function that makes the text.
// The tool table names its fields by tool number and axis; made only for a
// field that is replaced, a clean table of 100 tools costs no text at all.
template <class N>
std::string FieldName(const N& name)
{
    if constexpr (std::is_invocable_v<const N&>)
        return name();
    else
        return std::string(name);
}

// Replaces numbers that may not stay, one log line each. N: a field name as
// FieldName takes it.
class TFieldCheck
{
public:
    explicit TFieldCheck(std::string_view source) : FSource(source) {}

    // F is the field: a TPacked<T> or a plain single byte.
    template <class T, class F, class N>
    void Replace(F& field, bool usable, T replacement, const N& name) const
    {
        if (usable)
            return;
        const T value = field;
        field = replacement;
        AddLogMessage(FSource + ": " + FieldName(name) + " " + NumberText(value) + " is not usable; " +
                          NumberText(replacement) + " is used.",
                      lkError);
    }

    template <class T, class F, class N>
    void InRange(F& field, T low, T high, T replacement, const N& name) const
    {
        const T value = field;
        Replace(field, value >= low && value <= high, replacement, name);  // NaN is never in range
    }

    // A positive rate: within [MinAxisRate, high].
    template <class N>
    void Positive(TPacked<double>& field, double high, double replacement, const N& name) const
    {
        const double value = field;
        Replace(field, value >= MinAxisRate && value <= high, replacement, name);
    }

    // A position: not a number or infinite gives the replacement, a finite
    // value beyond the travel range is brought to its end.
    template <class N>
    void Position(TPacked<double>& field, double replacement, const N& name) const
    {
        const double value = field;
        if (!std::isfinite(value))
            Replace(field, false, replacement, name);
        else
            Replace(field, std::fabs(value) <= MaxTravelMm, std::clamp(value, -MaxTravelMm, MaxTravelMm), name);
    }

    void Note(const std::string& text) const { AddLogMessage(FSource + ": " + text, lkError); }

private:
    std::string FSource;
};

// The name of one axis' field, for FieldName.
auto AxisField(int axis, const char* field)
{
    return [axis, field] { return std::string("axis ") + AxisLetters[std::size_t(axis)] + " " + field; };
}

template <class N>
void CheckAxisPosition(const TFieldCheck& check, TAxisPosition& position, const N& name)
{
    for (int axis = 0; axis < AxisCount; ++axis)
        check.Position(position.Axis[axis].Position, 0.0,
                       [&] { return FieldName(name) + " axis " + AxisLetters[std::size_t(axis)]; });
}
}  // namespace

void NormalizeSettings(std::string_view source)
{
    const TGeneralSettings generalDefaults;
    const TDeviceSettings deviceDefaults;
    const TAxisSizeSettings sizeDefaults;

    if (GeneralSettings.RateValue < MinRateValue || GeneralSettings.RateValue > MaxRateValue)
        GeneralSettings.RateValue = RateValueFallback;
    if (DeviceSettings.PulseWidth == 0)
        DeviceSettings.PulseWidth = deviceDefaults.PulseWidth;
    if (DeviceSettings.PulsePeriod == 0)
        DeviceSettings.PulsePeriod = deviceDefaults.PulsePeriod;
    if (GeneralSettings.FindToolDownSpeed == 0)
        GeneralSettings.FindToolDownSpeed = generalDefaults.FindToolDownSpeed;
    if (GeneralSettings.FindToolUpSpeed == 0)
        GeneralSettings.FindToolUpSpeed = generalDefaults.FindToolUpSpeed;

    for (int axis = 0; axis < AxisCount; ++axis) {
        TAxisSettings& row = AxisSettings[axis];
        if (row.RemapMotor != 1 || row.MotorChannel > LastMotorChannel)
            row.MotorChannel = static_cast<uint8_t>(axis);
    }

    for (TAxisSizeSettings& row : AxisSizeSettings) {
        if (row.HomingSpeed == 0.0)
            row.HomingSpeed = sizeDefaults.HomingSpeed;
        if (row.HomingReturnSpeed == 0.0)
            row.HomingReturnSpeed = row.HomingSpeed;
    }

    // Everything that reaches motion, limits or timing.
    const TFieldCheck check(source);
    check.InRange<uint32_t>(GeneralSettings.RapidSpeed, 1, MaxFeed, generalDefaults.RapidSpeed, "rapid speed");
    check.InRange<uint32_t>(GeneralSettings.WorkSpeed, 1, MaxFeed, generalDefaults.WorkSpeed, "work speed");
    check.InRange<uint32_t>(GeneralSettings.FindToolDownSpeed, 1, MaxFeed, generalDefaults.FindToolDownSpeed,
                            "tool search speed down");
    check.InRange<uint32_t>(GeneralSettings.FindToolUpSpeed, 1, MaxFeed, generalDefaults.FindToolUpSpeed,
                            "tool search speed up");
    check.InRange<int16_t>(DeviceSettings.PulsePeriod, 1, INT16_MAX, deviceDefaults.PulsePeriod, "pulse period id");
    check.InRange<int16_t>(DeviceSettings.SendPeriodCorrection, MinSendPeriodCorrection, MaxSendPeriodCorrection,
                           deviceDefaults.SendPeriodCorrection, "send period correction");
    check.InRange<int32_t>(DeviceSettings.ScanPeriodMs, 1, MaxScanPeriodMs, deviceDefaults.ScanPeriodMs,
                           "coordinate scan period");
    check.InRange<int32_t>(DeviceSettings.RunBuffer, MinOutputBuffer, MaxOutputBuffer, deviceDefaults.RunBuffer,
                           "run output buffer");
    const int32_t manualBuffer = DeviceSettings.ManualBuffer;
    check.Replace<int32_t>(DeviceSettings.ManualBuffer,
                           manualBuffer == 0 || (manualBuffer >= MinOutputBuffer && manualBuffer <= MaxOutputBuffer),
                           deviceDefaults.ManualBuffer, "manual output buffer");

    const TAxisRows axisDefaults = DefaultAxisSettings();
    const TAxisSizeRows sizeRowDefaults = DefaultAxisSizeSettings();
    for (int axis = 0; axis < AxisCount; ++axis) {
        TAxisSettings& row = AxisSettings[axis];
        check.Positive(row.PulsesPerMm, MaxAxisRate, axisDefaults[axis].PulsesPerMm, AxisField(axis, "pulses per mm"));
        check.Positive(row.Velocity, MaxAxisRate, axisDefaults[axis].Velocity, AxisField(axis, "velocity"));
        check.Positive(row.Acceleration, MaxAxisRate, axisDefaults[axis].Acceleration, AxisField(axis, "acceleration"));

        TSlaveAxisSettings& slave = SlaveAxisSettings[axis];
        check.InRange<int32_t>(slave.SlaveIndex, -1, LastMotorChannel, -1, AxisField(axis, "slave axis"));

        // A soft limit needs finite bounds in the right order: a bad number
        // must never leave it comparing against nothing.
        TAxisSizeSettings& size = AxisSizeSettings[axis];
        check.Position(size.Min, sizeDefaults.Min, AxisField(axis, "minimum"));
        check.Position(size.Max, sizeDefaults.Max, AxisField(axis, "maximum"));
        if (size.Min > size.Max) {
            const double min = size.Min;
            size.Min = size.Max.Value();
            size.Max = min;
            check.Note(FieldName(AxisField(axis, "minimum")) + " lay above its maximum; the two are swapped.");
        }
        const double safe = size.SafeDistance;
        check.Replace(size.SafeDistance, safe >= 0.0 && safe <= MaxTravelMm, sizeDefaults.SafeDistance.Value(),
                      AxisField(axis, "safe distance"));
        check.InRange<uint8_t>(size.HomeOrder, 1, LastHomeOrder, sizeRowDefaults[axis].HomeOrder,
                               AxisField(axis, "home order"));
        check.Positive(size.HomingSpeed, MaxAxisRate, sizeDefaults.HomingSpeed, AxisField(axis, "homing speed"));
        check.Positive(size.HomingReturnSpeed, MaxAxisRate, size.HomingSpeed, AxisField(axis, "homing return speed"));
    }

    // A grid step of 0 or less would never reach the end of the grid.
    check.InRange<int32_t>(ViewSettings.GridStep, 1, MaxGridStep, ViewSettingsDefaults.GridStep, "grid step");
}

void NormalizePortSettings(std::string_view source)
{
    const TSpindleSettings defaults;

    if (SpindleSettings.MaxSpeed < 1)
        SpindleSettings.MaxSpeed = defaults.MaxSpeed;
    if (SpindleSettings.Acceleration < 1)
        SpindleSettings.Acceleration = std::min(defaults.Acceleration, SpindleSettings.MaxSpeed);
    else if (SpindleSettings.Acceleration > SpindleSettings.MaxSpeed)
        SpindleSettings.Acceleration = SpindleSettings.MaxSpeed;
    // Written as "not inside (0, 1]" so that a NaN from a damaged file is
    // replaced too instead of reaching the spindle output.
    const double multiplier = SpindleSettings.Multiplier;
    if (!(multiplier > 0.0 && multiplier <= 1.0))
        SpindleSettings.Multiplier = defaults.Multiplier;
    if (SpindleSettings.PwmAxis > LastPwmAxis)
        SpindleSettings.PwmAxis = defaults.PwmAxis;

    const TFieldCheck check(source);
    check.InRange<int32_t>(SpindleSettings.PwmFrequency, 1, MaxPwmFrequency, defaults.PwmFrequency,
                           "spindle pulse frequency");
}

void NormalizeTools(TToolList& tools, std::string_view source)
{
    const TFieldCheck check(source);
    CheckAxisPosition(check, ToolSettings.ChangePosition, "tool change position");
    CheckAxisPosition(check, ToolSettings.HeightPosition, "tool height position");
    for (std::size_t index = 0; index < tools.size(); ++index) {
        TToolRecord& tool = tools[index];
        const auto name = [index](const char* field) { return "tool " + std::to_string(index + 1) + " " + field; };
        check.Position(tool.Width, 0.0, [&] { return name("width"); });
        check.Position(tool.Height, 0.0, [&] { return name("height"); });
        CheckAxisPosition(check, tool.RackPosition, [&] { return name("rack position"); });
    }
}

void NormalizeInitCoord(std::string_view source)
{
    const TFieldCheck check(source);
    check.Position(WorkState.ToolSensorHeight, TWorkState().ToolSensorHeight, "tool sensor height");
    for (int axis = 0; axis < AxisCount; ++axis)
        check.InRange<uint16_t>(LimitSides[axis].Side, lsUnknown, LastLimitSide, lsUnknown,
                                AxisField(axis, "limit side"));
}

void RestoreDefaultSettings()
{
    GeneralSettings = TGeneralSettings{};
    DeviceSettings = TDeviceSettings{};
    OldAxisSettings = DefaultOldAxisSettings();
    BacklashSettings = TBacklashRows{};
    SlaveAxisSettings = TSlaveAxisRows{};
    AxisSettings = DefaultAxisSettings();
    AxisSizeSettings = DefaultAxisSizeSettings();
    ViewSettings = ViewSettingsDefaults;
    SpindleSettings = TSpindleSettings{};
    HotKeySettings = THotKeySettings{};
    ClearPortAssignments();
    ToolTable.Replace(TToolList{});
    ToolSettings = TToolSettings();
    SavedDevicePosition = TDevicePosition{};
    LimitSides = TLimitSides{};
    WorkState = TWorkState{};
    ResumePoint = TResumePoint{};
    CoordinateOffsets = TCoordinateOffsets{};
}

double UsablePulsesPerMm(double pulsesPerMm)
{
    if (pulsesPerMm == 0.0 || !std::isfinite(pulsesPerMm))
        return 1.0;
    return pulsesPerMm;
}
