#pragma once
// Colours of the windows. The settings store a view colour as four bytes
// (red, green, blue, alpha); the windows' own colour tables are written as
// colour values red + green x 256 + blue x 65536 (0x00BBGGRR). Both become a
// QColor here and nowhere else.

#include <cstdint>

#include <QColor>

#include "platform/ColorBytes.h"

// A colour value: red + green x 256 + blue x 65536.
using TColorValue = uint32_t;

// The colour value of a settings colour; its alpha byte is not used.
TColorValue ColorFromBytes(const TColorBytes& color);
// The QColor of a colour value (opaque).
QColor ToQColor(TColorValue color);
// The QColor of a settings colour (opaque; alpha not used).
QColor ToQColor(const TColorBytes& color);
