#pragma once
// The body of the four settings-file fuzz targets: the input is a file's
// bytes. It is loaded (reading rules, torn numbers, damage report,
// normalisation), saved, loaded again and saved again: both saves must give
// identical bytes, and the loaded records must hold only usable numbers
// wherever they reach motion, limits or timing.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "config/SettingsFileIo.h"

namespace settingsfuzz {
using TReadImage = void (*)(const std::vector<uint8_t>&, const std::string&);
using TImage = std::vector<uint8_t> (*)();

inline bool Usable(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// What the normalisation promises for the records of every file.
inline bool RecordsAreSane()
{
    bool anyEnabled = false;
    for (int axis = 0; axis < AxisCount; ++axis) {
        const TAxisSettings& row = AxisSettings[axis];
        const TAxisSizeSettings& size = AxisSizeSettings[axis];
        anyEnabled = anyEnabled || row.Enabled != 0;
        if (!(Usable(row.PulsesPerMm, MinAxisRate, MaxAxisRate) && Usable(row.Velocity, MinAxisRate, MaxAxisRate) &&
              Usable(row.Acceleration, MinAxisRate, MaxAxisRate)))
            return false;
        if (!(Usable(size.Min, -MaxTravelMm, MaxTravelMm) && Usable(size.Max, -MaxTravelMm, MaxTravelMm) &&
              size.Min <= size.Max && Usable(size.SafeDistance, 0.0, MaxTravelMm) &&
              Usable(size.HomingSpeed, MinAxisRate, MaxAxisRate) &&
              Usable(size.HomingReturnSpeed, MinAxisRate, MaxAxisRate) && size.HomeOrder >= 1 &&
              size.HomeOrder <= AxisCount))
            return false;
        if (row.MotorChannel >= AxisCount || SlaveAxisSettings[axis].SlaveIndex < -1 ||
            SlaveAxisSettings[axis].SlaveIndex >= AxisCount || LimitSides[axis].Side > lsMinus)
            return false;
    }
    return anyEnabled && DeviceSettings.ScanPeriodMs >= 1 && DeviceSettings.PulsePeriod >= 1 &&
        DeviceSettings.PulseWidth != 0 && GeneralSettings.RapidSpeed >= 1 && GeneralSettings.WorkSpeed >= 1 &&
        ViewSettings.GridStep >= 1 && SpindleSettings.MaxSpeed >= 1 && SpindleSettings.Acceleration >= 1 &&
        SpindleSettings.Multiplier > 0.0 && SpindleSettings.Multiplier <= 1.0 && SpindleSettings.PwmFrequency >= 1 &&
        ToolTable.Count() <= MaxToolCount && std::isfinite(WorkState.ToolSensorHeight);
}

inline bool LoadSaveLoadSave(const uint8_t* data, std::size_t size, TReadImage read, TImage image)
{
    RestoreDefaultSettings();
    const std::vector<uint8_t> input(data, data + size);
    read(input, "fuzz.bin");
    const std::vector<uint8_t> first = image();
    bool sound = RecordsAreSane();
    RestoreDefaultSettings();
    read(first, "fuzz.bin");
    sound = sound && RecordsAreSane() && image() == first;
    RestoreDefaultSettings();
    return sound;
}
}  // namespace settingsfuzz
