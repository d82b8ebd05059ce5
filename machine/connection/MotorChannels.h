#pragma once
// Motor channels: axis i is carried by channel m(i), the axis row's motor
// channel when its remap flag is 1, else i. Everything the operator sees is
// in axis order; the driver's positions and motion ticks are in channel
// order. Axis to channel order: start from the axis values (channel j =
// axis j), then each remapped axis, X..C in turn, writes its value into
// channel m(i), a later axis overwriting an earlier one.
//
// Any thread; the map is read from the settings under the settings lock
// (ReadMotorChannels, gcode/MachineQueries.h).

#include <array>
#include <cstdint>

#include "config/Settings.h"
#include "gcode/MachineQueries.h"

// The motor channel that carries the axis (0..5).
int AxisMotorChannel(int axis);
// Axis order to channel order: the one place of that rule, for positions
// (int32 steps; the default when the argument is a braced list) and for the
// step counts of a motion tick (int16), both instantiated in
// MotorChannels.cpp. Channel order to axis order is ChannelsToAxes of the
// interpreter's machine interface (gcode/MachineQueries.h).
template <class TValue = int32_t>
std::array<TValue, AxisCount> AxesToChannels(const std::array<TValue, AxisCount>& axes);
extern template std::array<int32_t, AxisCount> AxesToChannels(const std::array<int32_t, AxisCount>&);
extern template std::array<int16_t, AxisCount> AxesToChannels(const std::array<int16_t, AxisCount>&);
// The same with a channel map read once (ReadMotorChannels) for many
// conversions, such as the ticks of one packet.
template <class TValue>
std::array<TValue, AxisCount> AxesToChannels(const std::array<TValue, AxisCount>& axes, const TMotorChannels& map)
{
    std::array<TValue, AxisCount> channels = axes;
    for (int axis = 0; axis < AxisCount; ++axis)
        if (map.Remapped[size_t(axis)])
            channels[size_t(map.Channel[size_t(axis)])] = axes[size_t(axis)];
    return channels;
}
