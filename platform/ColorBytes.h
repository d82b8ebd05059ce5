#pragma once
// A colour as the settings store it: red, green, blue, alpha, one byte each
// (alpha is ignored when drawing). The settings' view section holds these,
// and the windows turn them into their own colours (platform/qt/Colors.h).

#include <cstdint>

struct TColorBytes
{
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    uint8_t Alpha = 0;
};
