// The axis-to-channel rule (see MotorChannels.h).

#include "machine/connection/MotorChannels.h"

// The axis indexes the map directly, so it must lie in 0..AxisCount-1.
int AxisMotorChannel(int axis) { return ReadMotorChannels().Channel[size_t(axis)]; }

template <class TValue>
std::array<TValue, AxisCount> AxesToChannels(const std::array<TValue, AxisCount>& axes)
{
    // The map is read again on each call; for many conversions, the overload that takes a map
    // reads it once.
    return AxesToChannels(axes, ReadMotorChannels());
}

// These match the extern declarations in the header, so other units use these instances.
template std::array<int32_t, AxisCount> AxesToChannels(const std::array<int32_t, AxisCount>&);
template std::array<int16_t, AxisCount> AxesToChannels(const std::array<int16_t, AxisCount>&);
