// The setting-list walker and spindle scaling shared by the drivers.

#include "devices/ReportCodec.h"

#include <climits>
#include <cmath>

#include "platform/NumText.h"

int WalkPulseList(int firstId, int lastId, double startValue, const std::function<double(int id)>& valueOf,
                  const std::function<void(int id, double value)>& offer)
{
    // The direction follows the ids, so the list of 100 down to 50 walks with step -1; an equal
    // pair visits its one id.
    const int step = lastId >= firstId ? 1 : -1;
    double previous = startValue;
    int offered = 0;
    for (int id = firstId;; id += step) {
        double value = valueOf(id);
        // Only a change of ceiling offers an id: from the start of 5, id 100 gives 5.0 (ceiling 5,
        // skipped) and id 99 gives 5.05 (ceiling 6, offered).
        if (std::ceil(value) != std::ceil(previous)) {
            offer(id, value);
            ++offered;
        }
        previous = value;
        // Breaking after the last id is visited keeps it in the walk.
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
    // Any value from full scale − 1 upward gives the whole fullScale, and zero or below gives 0.
    if (value > SpindleValueFullScale - 1)
        return fullScale;
    if (value <= 0)
        return 0;
    // The product is taken in 64 bits, so a large fullScale cannot overflow before the division,
    // which truncates toward zero.
    return int(int64_t(value) * fullScale / SpindleValueFullScale);
}

TDeviceStatus DecodeStatus(const TReportReader& report, const TStatusLayout& layout)
{
    TDeviceStatus record;
    // Clamping keeps the copy inside Raw, and a negative Length copies nothing.
    const int kept = std::clamp(layout.Length, 0, int(record.Raw.size()));
    report.CopyTo(0, std::span<uint8_t>(record.Raw.data(), size_t(kept)));
    // The axis count is clamped so Position is never indexed past MotorAxisCount.
    const int axes = std::clamp(layout.Axes, 0, MotorAxisCount);
    for (int axis = 0; axis < axes; ++axis) {
        const int offset = layout.PositionOffset + axis * layout.PositionStride;
        record.Position[size_t(axis)] = layout.BigEndian ? report.I32BE(offset) : report.I32(offset);
    }
    // A width of 2 reads a zero-extended 16-bit word; any other width reads 32 bits.
    if (layout.InputWidth == 2)
        record.Inputs = layout.BigEndian ? report.U16BE(layout.InputOffset) : report.U16(layout.InputOffset);
    else
        record.Inputs = layout.BigEndian ? report.U32BE(layout.InputOffset) : report.U32(layout.InputOffset);
    return record;
}

uint32_t TruncateToU32(double value)
{
    if (!(value > 0.0))
        return 0;  // also NaN
    // Values from 4294967295 up give the maximum; below it the cast truncates, so 3.9 gives 3.
    if (value >= 4294967295.0)
        return UINT32_MAX;
    return uint32_t(value);
}

int32_t TruncateToI32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return int32_t(value);
}

TPacketTicks TicksOfPacket(const TPacketTicks& ticks, int count, int limit)
{
    TPacketTicks packet{};
    // With count 10 and limit 8, eight ticks are copied; the zero-initialised rest stays zero.
    const int used = std::clamp(std::min(count, limit), 0, MaxTicksPerPacket);
    std::copy_n(ticks.begin(), used, packet.begin());
    return packet;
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
