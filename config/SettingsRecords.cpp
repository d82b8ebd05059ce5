// The process-wide settings records with their defaults, and the corrections
// applied after a settings file has been read.

#include "config/Settings.h"

#include <algorithm>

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

namespace
{
// The reserved rate value is accepted in this range; anything else is
// replaced by RateValueFallback (not by the default 100000).
constexpr uint32_t MinRateValue = 1000;
constexpr uint32_t MaxRateValue = 1000000;
constexpr uint32_t RateValueFallback = 10000;

constexpr int LastMotorChannel = AxisCount - 1;
constexpr uint8_t LastPwmAxis = AxisCount - 1;
} // namespace

void NormalizeSettings()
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

    for (int axis = 0; axis < AxisCount; ++axis)
    {
        TAxisSettings& row = AxisSettings[axis];
        if (row.RemapMotor != 1 || row.MotorChannel > LastMotorChannel)
            row.MotorChannel = static_cast<uint8_t>(axis);
    }

    for (TAxisSizeSettings& row : AxisSizeSettings)
    {
        if (row.HomingSpeed == 0.0)
            row.HomingSpeed = sizeDefaults.HomingSpeed;
        if (row.HomingReturnSpeed == 0.0)
            row.HomingReturnSpeed = row.HomingSpeed;
    }
}

void NormalizePortSettings()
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
