// The setting-list walker and spindle scaling shared by the drivers.

#include "devices/ReportCodec.h"

#include <cmath>

#include "platform/NumText.h"

int WalkPulseList(int firstId, int lastId, double startValue, const std::function<double(int id)>& valueOf,
                  const std::function<void(int id, double value)>& offer)
{
    const int step = lastId >= firstId ? 1 : -1;
    double previous = startValue;
    int offered = 0;
    for (int id = firstId;; id += step) {
        double value = valueOf(id);
        if (std::ceil(value) != std::ceil(previous)) {
            offer(id, value);
            ++offered;
        }
        previous = value;
        if (id == lastId)
            break;
    }
    return offered;
}

std::string PulseListText(double value, int decimals, std::string_view unit)
{
    // Half away from zero (18.5 reads "19"), not to the even neighbour.
    double scale = std::pow(10.0, decimals);
    std::string text = FormatFixed(std::round(value * scale) / scale, decimals);
    text += ' ';
    text += unit;
    return text;
}

int ScaleSpindleValue(int value, int fullScale)
{
    if (value > SpindleValueMax - 1)
        return fullScale;
    if (value <= 0)
        return 0;
    return int(int64_t(value) * fullScale / SpindleValueMax);
}

void OfferStepPulseWidths(const TDeviceOptionCallback& callback)
{
    constexpr int FirstId = 100;
    constexpr int LastId = 50;
    constexpr double ScaleUs = 500.0;
    constexpr double StartUs = 5.0;
    constexpr int DefaultId = 99;
    WalkPulseList(
        FirstId, LastId, StartUs, [](int id) { return ScaleUs / id; },
        [&callback](int id, double us) {
            OfferDeviceOption(callback, int16_t(id), PulseListText(us, 0, "us"), id == DefaultId);
        });
}

void OfferSinglePulsePeriod(const TDeviceOptionCallback& callback, int ms)
{
    OfferDeviceOption(callback, int16_t(ms), std::to_string(ms) + " ms", true);
}

bool FirstAxesZero(const TMotorPosition& position, int axes)
{
    for (int axis = 0; axis < axes && axis < MotorAxisCount; ++axis)
        if (position[size_t(axis)] != 0)
            return false;
    return true;
}
