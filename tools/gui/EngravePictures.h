#pragma once
// The picture dialog's heavy work, for its worker thread: reading a picture
// file, drawing it onto white, scaling it onto the engraving grid in gray,
// and small copies to show. A 10000 x 10000 picture takes seconds to read
// and to scale, so each step reports its progress (0 to 1) now and then and
// stops when the progress callback returns false. No widget is touched here;
// QImage and a QPainter on a QImage may be used on any thread.

#include <QImage>
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

using TPictureProgress = std::function<bool(double)>;

enum class TPictureRead
{
    Read,
    Unreadable,  // missing, empty, damaged, cut short, not a picture, or too large to decode
    Cancelled,
};

// What the picture reader may allocate for one picture (MB), and the pixels
// a picture may have: decoded at 4 bytes a pixel they fill that allowance.
constexpr int PictureAllocationLimitMb = 512;
constexpr int64_t MaxPicturePixels = int64_t(PictureAllocationLimitMb) * 1024 * 1024 / 4;

// Reads the picture file with the reader of format ("png", "jpeg", "gif",
// "bmp") and draws it onto white (transparent parts are background, which
// is never engraved): source becomes an RGB32 picture of the same size. The
// progress follows the bytes the reader has taken from the file; a false
// answer stops the reader at its next read.
//
// Unreadable says why in problem (one sentence for the operator): the file
// cannot be opened or is empty; its bytes are no picture that can be read;
// the picture is larger than MaxPicturePixels (told from its header, before
// anything is decoded); the file ends before its picture does (also where
// the decoder would fill the missing part, as JPEG and BMP decoders do); or
// its data is damaged.
TPictureRead ReadSourcePicture(const QString& fileName, const char* format, QImage& source,
                               const TPictureProgress& progress, QString* problem = nullptr);

// The source stretched over a grid of columns x rows (the painter's smooth
// scaling) and turned gray: every pixel (g, g, g) with g = (R + G + B) / 3
// without remainder. Made in bands of rows, with the progress told after
// each; a null picture when cancelled.
QImage MakeWorkPicture(const QImage& source, int columns, int rows, const TPictureProgress& progress);

// Black (engraved) where the gray lies in [lowest, highest], else white.
QImage MakeEngravePicture(const QImage& work, int lowest, int highest);

// A copy of at most side x side pixels, proportions kept, to be shown in a
// picture box (a large picture is never scaled on the window's thread).
QImage ShownCopy(const QImage& picture, int side);

// Sets every pixel of the rows [top, bottom) of an RGB32 picture to
// change(x, y, pixel). QImage hands its rows out as bytes: each row is
// copied into QRgb values and back, so the bytes are never read as another
// type.
template <class TChange>
void ForEachPixel(QImage& image, int top, int bottom, TChange change)
{
    std::vector<QRgb> row(static_cast<std::size_t>(std::max(image.width(), 0)));
    const std::size_t bytes = row.size() * sizeof(QRgb);
    for (int y = top; y < bottom; ++y) {
        std::memcpy(row.data(), image.constScanLine(y), bytes);
        for (int x = 0; x < image.width(); ++x)
            row[static_cast<std::size_t>(x)] = change(x, y, row[static_cast<std::size_t>(x)]);
        std::memcpy(image.scanLine(y), row.data(), bytes);
    }
}
