/*
 * Packs settings colour bytes into colour values and turns either form into an opaque QColor.
 */
#include "platform/qt/Colors.h"

TColorValue ColorFromBytes(const TColorBytes& color)
{
    // Red 1, green 2, blue 3 packs to 1 + 512 + 196608 = 197121.
    return TColorValue(color.Red) + TColorValue(color.Green) * 256u + TColorValue(color.Blue) * 65536u;
}

QColor ToQColor(TColorValue color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

QColor ToQColor(const TColorBytes& color) { return ToQColor(ColorFromBytes(color)); }
