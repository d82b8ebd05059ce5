#include "tools/ImageEngrave.h"

#include <algorithm>
#include <cmath>

#include "platform/NumText.h"

namespace {

double Clamp(double value, double low, double high)
{
    if (!std::isfinite(value))
        return low;
    return std::clamp(value, low, high);
}

class TEngraveWriter
{
public:
    TEngraveWriter(const TEngraveParams& params, std::vector<std::string>& out) : P(params), Out(out) {}

    void Start()
    {
        Out.push_back("G00F" + std::to_string(P.TravelFeed));
        Out.push_back("G01F" + std::to_string(P.EngraveFeed));
        Out.push_back("G00Z" + FormatFloat(P.TravelZ));
        Height = P.TravelZ;
    }

    void Pixel(bool engraved, bool lastOfPass, double x, double y)
    {
        if (engraved && !LaserOn) {
            if (Height != P.TravelZ)
                Move("G00Z", P.TravelZ);
            Out.push_back("G00X" + FormatFloat(x) + "Y" + FormatFloat(y));
            Out.push_back("M04S" + std::to_string(P.Power));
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
            Out.push_back("M05");
            LaserOn = false;
        }
        Out.push_back("G00Z" + FormatFloat(P.TravelZ));
        Out.push_back("G00X0Y0");
    }

private:
    void Move(const char* word, double z)
    {
        Out.push_back(word + FormatFloat(z));
        Height = z;
    }

    void Off(double x, double y)
    {
        Out.push_back("G01X" + FormatFloat(x) + "Y" + FormatFloat(y));
        Out.push_back("M05");
        LaserOn = false;
    }

    const TEngraveParams& P;
    std::vector<std::string>& Out;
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
    if (!(ratio > 0) || !std::isfinite(ratio))
        ratio = 1;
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
    std::vector<uint8_t> mask(picture.Gray.size());
    for (std::size_t index = 0; index < mask.size(); ++index)
        mask[index] = picture.Gray[index] >= lowest && picture.Gray[index] <= highest ? 1 : 0;
    return mask;
}

bool GenerateImageGCode(const std::vector<uint8_t>& mask, int columns, int rows, const TEngraveParams& params,
                        std::vector<std::string>& target, std::string& error, const TConvertOptions& options)
{
    error.clear();
    const int64_t maxLines = options.MaxLines < 1 ? 1 : options.MaxLines;
    std::vector<std::string> out;
    TEngraveWriter writer(params, out);
    writer.Start();
    if (columns > 0 && rows > 0 && mask.size() >= std::size_t(columns) * std::size_t(rows)) {
        for (int row = rows - 1; row >= 0; --row) {
            // The closing moves add two lines more.
            if (int64_t(out.size()) + 2 > maxLines) {
                error = TooManyLinesText(maxLines);
                return false;
            }
            const int done = rows - 1 - row;
            if (options.Progress && done % 64 == 0 && !options.Progress(double(done) / double(rows))) {
                error = ConversionCancelledText;
                return false;
            }
            const int k = rows - 1 - row;
            const double y = double(k) * params.Spot;
            for (int step = 0; step < columns; ++step) {
                const int column = k % 2 == 0 ? step : columns - 1 - step;
                const bool engraved = mask[std::size_t(row) * std::size_t(columns) + std::size_t(column)] != 0;
                writer.Pixel(engraved, step == columns - 1, double(column) * params.Spot, y);
            }
        }
    }
    writer.Finish();
    if (int64_t(out.size()) > maxLines) {
        error = TooManyLinesText(maxLines);
        return false;
    }
    if (options.Progress && !options.Progress(1.0)) {
        error = ConversionCancelledText;
        return false;
    }
    target.insert(target.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    return true;
}
