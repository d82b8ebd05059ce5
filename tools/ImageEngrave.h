#pragma once
// Pictures to laser-engraving programs. The picture is scaled to a grid of
// one pixel per laser spot, turned to gray, and every pixel whose gray lies
// inside the engraved interval (both ends included) is engraved. Rows are
// engraved from the bottom of the picture up, in alternating directions; the
// laser is switched on ("M04" with the power as S) for each run of engraved
// pixels and off ("M05") after it.
//
// This is the dialog's arithmetic without the dialog: sizes and their
// clamps, the grid, the gray and engrave pictures and the program. Scaling
// the picture onto the grid is the window's (tools/gui).

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ConvertLimits.h"

// Millimetres per picture pixel when a picture is opened (96 pixels per inch).
constexpr double ImagePixelMm = 0.2636;
constexpr double MinImageSizeMm = 0.1, MaxImageSizeMm = 2000;
constexpr double MinSpotMm = 0.01, MaxSpotMm = 10;
constexpr double DefaultImageSizeMm = 100, DefaultSpotMm = 0.1;
// The largest grid engraved: about 16 million spots (a 2000 mm square at a
// 0.5 mm spot); a finer grid is refused with a message.
constexpr int64_t MaxEngraveGridPixels = 16'000'000;

// The engraving size and spot after the clamps and the aspect lock.
struct TImageSize
{
    double Width = DefaultImageSizeMm;  // W, mm
    double Height = DefaultImageSizeMm;  // H, mm
    double Spot = DefaultSpotMm;  // d, mm
};

// Clamps d to 0.01..10 and W, H to 0.1..2000; with the lock on, the other
// side follows the picture's proportions (ratio = pixel width / height) from
// the side that changed, clamped too (and the changed side then follows it
// back, so the proportions hold).
TImageSize FitImageSize(TImageSize size, double ratio, bool lockOn, bool widthChanged);

// The grid of spots: trunc(W / d) x trunc(H / d), an exact multiple giving
// its whole count even where the division falls a hair short (60 / 0.1).
struct TEngraveGrid
{
    int Columns = 0;
    int Rows = 0;
    std::string Problem;  // not empty when the grid is too large to engrave

    bool Usable() const { return Problem.empty(); }
};
TEngraveGrid EngraveGrid(const TImageSize& size);

// A gray picture, row 0 at the top, one byte per pixel.
struct TGrayPicture
{
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Gray;

    uint8_t At(int column, int row) const { return Gray[std::size_t(row) * std::size_t(Width) + std::size_t(column)]; }
};

// The gray of an RGB pixel: the channels' sum divided by 3 without remainder.
constexpr uint8_t GrayOf(int red, int green, int blue) { return uint8_t((red + green + blue) / 3); }

// 1 where the pixel is engraved (lowest <= gray <= highest), else 0.
std::vector<uint8_t> EngraveMask(const TGrayPicture& picture, int lowest, int highest);

struct TEngraveParams
{
    int32_t Power = 1000;  // P, S word of M04
    int32_t TravelFeed = 800;  // F0, mm/min
    int32_t EngraveFeed = 600;  // F1, mm/min
    double Spot = DefaultSpotMm;  // d, mm
    double TravelZ = 0;  // Zt
    double FocusZ = 0;  // Zf
};

// Appends the engraving program for a mask of columns x rows (row 0 at the
// top) to target. False, with the message in error and nothing appended,
// when the program would take more than options.MaxProgramBytes once
// loaded (platform/ProgramMemory.h) or progress cancelled it.
bool GenerateImageGCode(const std::vector<uint8_t>& mask, int columns, int rows, const TEngraveParams& params,
                        std::vector<std::string>& target, std::string& error, const TConvertOptions& options = {});
