/*
 * Sizes, grids, masks and engraving programs for pictures. FitImageSize and EngraveGrid turn the
 * requested size and spot into a grid, and EngraveMask marks the pixels to burn.
 * GenerateImageGCode walks the mask from the bottom row up, alternating direction, and feeds each
 * pixel to TEngraveWriter. The writer turns those decisions into G-code, tracks whether the laser
 * is on and which Z was last written, and counts the memory the lines take. Lines are built in a
 * local vector and reach the caller's target only when the whole program succeeds.
 */
#include "tools/ImageEngrave.h"

#include <algorithm>
#include <cmath>

#include "platform/NumText.h"
#include "platform/ProgramMemory.h"

namespace {

// NaN and both infinities give low: Clamp(+inf, 0.1, 2000) is 0.1, not 2000.
double Clamp(double value, double low, double high)
{
    if (!std::isfinite(value))
        return low;
    return std::clamp(value, low, high);
}

// Holds references to the params and the output vector, so it must not outlive them. Start must
// come first, because it sets Height and the modal feeds.
class TEngraveWriter
{
public:
    TEngraveWriter(const TEngraveParams& params, std::vector<std::string>& out) : P(params), Out(out) {}

    void Start()
    {
        Emit("G00F" + std::to_string(P.TravelFeed));
        Emit("G01F" + std::to_string(P.EngraveFeed));
        Emit("G00Z" + FormatFloat(P.TravelZ));
        Height = P.TravelZ;
    }

    // With spot 0.1, a serpentine row 0 1 1 0 gives: pixel 1 starts a run (Z raised if needed,
    // G00X0.1, M04, Z lowered to focus); pixel 2 does nothing; pixel 3 ends it with G01X0.3 and
    // M05. The cut reaches the first unengraved pixel's position.
    void Pixel(bool engraved, bool lastOfPass, double x, double y)
    {
        if (engraved && !LaserOn) {
            if (Height != P.TravelZ)
                Move("G00Z", P.TravelZ);
            Emit("G00X" + FormatFloat(x) + "Y" + FormatFloat(y));
            Emit("M04S" + std::to_string(P.Power));
            // After a run, Z stays at focus, so the next run's start raises it again first.
            if (Height != P.FocusZ)
                Move("G01Z", P.FocusZ);
            LaserOn = true;
        } else if (engraved && lastOfPass) {
            Off(x, y);
        } else if (!engraved && LaserOn) {
            Off(x, y);
        }
    }

    void Finish()
    {
        // A run that began on the very last pixel is still burning: the
        // closing moves are travel moves and must not engrave.
        if (LaserOn) {
            Emit("M05");
            LaserOn = false;
        }
        // Written even when Z is already at travel height; the program always ends at X0Y0.
        Emit("G00Z" + FormatFloat(P.TravelZ));
        Emit("G00X0Y0");
    }

    // What the lines made so far take once loaded.
    const TProgramMemoryCount& Size() const { return FSize; }

private:
    void Emit(std::string line)
    {
        // Counted before the move, because line is empty once moved.
        FSize.AddLine(line.size());
        Out.push_back(std::move(line));
    }

    void Move(const char* word, double z)
    {
        Emit(word + FormatFloat(z));
        Height = z;
    }

    void Off(double x, double y)
    {
        Emit("G01X" + FormatFloat(x) + "Y" + FormatFloat(y));
        Emit("M05");
        LaserOn = false;
    }

    const TEngraveParams& P;
    std::vector<std::string>& Out;
    TProgramMemoryCount FSize;
    double Height = 0;
    bool LaserOn = false;
};

}  // namespace

TImageSize FitImageSize(TImageSize size, double ratio, bool lockOn, bool widthChanged)
{
    size.Spot = Clamp(size.Spot, MinSpotMm, MaxSpotMm);
    size.Width = Clamp(size.Width, MinImageSizeMm, MaxImageSizeMm);
    size.Height = Clamp(size.Height, MinImageSizeMm, MaxImageSizeMm);
    if (!lockOn)
        return size;
    // A zero, negative, NaN or infinite ratio is taken as 1, a square.
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
    // Clamping can break the ratio, so the changed side is recomputed from the other. With ratio
    // 100 and a width of 5, the height 0.05 clamps to 0.1 and the width becomes 10.
    if (widthChanged) {
        size.Height = Clamp(size.Width / ratio, MinImageSizeMm, MaxImageSizeMm);
        size.Width = Clamp(size.Height * ratio, MinImageSizeMm, MaxImageSizeMm);
    } else {
        size.Width = Clamp(size.Height * ratio, MinImageSizeMm, MaxImageSizeMm);
        size.Height = Clamp(size.Width / ratio, MinImageSizeMm, MaxImageSizeMm);
    }
    return size;
}

TEngraveGrid EngraveGrid(const TImageSize& size)
{
    TEngraveGrid grid;
    // 60 / 0.1 is 599.99999999999989 in doubles: a hair of tolerance keeps
    // such exact multiples whole.
    const double columns = std::trunc(size.Width / size.Spot + 1e-9);
    const double rows = std::trunc(size.Height / size.Spot + 1e-9);
    // Compared in doubles, so a huge product cannot overflow an int. A NaN fails the >= tests. A
    // zero spot gives infinity and is refused. Example: 2000 mm at 0.1 mm is 20000 x 20000, 4e8
    // spots, refused.
    if (!(columns >= 0) || !(rows >= 0) || columns * rows > double(MaxEngraveGridPixels)) {
        grid.Problem = "The picture is too large for this beam diameter: at most " +
            std::to_string(MaxEngraveGridPixels) +
            " spots can be engraved. Choose a larger "
            "beam diameter or a smaller size.";
        return grid;
    }
    grid.Columns = int(columns);
    grid.Rows = int(rows);
    return grid;
}

std::vector<uint8_t> EngraveMask(const TGrayPicture& picture, int lowest, int highest)
{
    // Sized by Gray, not Width x Height. When lowest is above highest, no pixel is marked.
    std::vector<uint8_t> mask(picture.Gray.size());
    for (std::size_t index = 0; index < mask.size(); ++index)
        mask[index] = picture.Gray[index] >= lowest && picture.Gray[index] <= highest ? 1 : 0;
    return mask;
}

bool GenerateImageGCode(const std::vector<uint8_t>& mask, int columns, int rows, const TEngraveParams& params,
                        std::vector<std::string>& target, std::string& error, const TConvertOptions& options)
{
    error.clear();
    constexpr std::string_view advice = "Choose a larger beam diameter, a smaller size or a narrower gray interval.";
    // The closing lines that always come ("G00Z...", "G00X0Y0"): what is made
    // so far and these are the least the program takes.
    const int64_t closing = ProgramMemoryBytes(2, 4 + int64_t(FormatFloat(params.TravelZ).size()) + 7);
    std::vector<std::string> out;
    TEngraveWriter writer(params, out);
    writer.Start();
    // Non-positive sizes or a mask shorter than columns x rows skip the loop, which leaves only
    // the start and closing lines.
    if (columns > 0 && rows > 0 && mask.size() >= std::size_t(columns) * std::size_t(rows)) {
        for (int row = rows - 1; row >= 0; --row) {
            if (writer.Size().Bytes() + closing > options.MaxProgramBytes) {
                error = TooLargeProgramText(options.MaxProgramBytes, advice);
                return false;
            }
            const int done = rows - 1 - row;
            // Progress is reported every 64 rows, the first time at 0.
            if (options.Progress && done % 64 == 0 && !options.Progress(double(done) / double(rows))) {
                error = ConversionCancelledText;
                return false;
            }
            // k counts from the bottom, so the picture's last row is cut at y = 0.
            const int k = rows - 1 - row;
            const double y = double(k) * params.Spot;
            for (int step = 0; step < columns; ++step) {
                // A single row may be long: the bound is watched within it too.
                if (step % 4096 == 4095 && writer.Size().Bytes() + closing > options.MaxProgramBytes) {
                    error = TooLargeProgramText(options.MaxProgramBytes, advice);
                    return false;
                }
                // Even k runs left to right, odd right to left: with 4 columns, step 0 of k = 1 is
                // column 3.
                const int column = k % 2 == 0 ? step : columns - 1 - step;
                const bool engraved = mask[std::size_t(row) * std::size_t(columns) + std::size_t(column)] != 0;
                // lastOfPass marks the last pixel in travel order, which is column 0 on odd
                // passes.
                writer.Pixel(engraved, step == columns - 1, double(column) * params.Spot, y);
            }
        }
    }
    writer.Finish();
    // This check counts the closing lines as actually written.
    if (writer.Size().Bytes() > options.MaxProgramBytes) {
        error = TooLargeProgramText(options.MaxProgramBytes, advice);
        return false;
    }
    // A cancel at the final report still discards the whole program.
    if (options.Progress && !options.Progress(1.0)) {
        error = ConversionCancelledText;
        return false;
    }
    AppendLines(target, std::move(out));
    return true;
}
