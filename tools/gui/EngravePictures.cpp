#include "tools/gui/EngravePictures.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tools/ImageEngrave.h"

namespace {

// The pixels one band of work covers: about a million, so that a band takes
// milliseconds and the progress moves smoothly.
constexpr int BandPixels = 1 << 20;

int BandRows(int width) { return std::max(1, BandPixels / std::max(1, width)); }

// Share of a step that reading the file takes when a picture is loaded (the
// rest is drawing it onto white).
constexpr double ReadShare = 0.8;

// A file that tells how many of its bytes the picture reader has taken and
// fails its next read once told to stop: the reader then gives up. It tells
// nothing until StartReporting: Qt chooses the reader for a file under a
// lock of its own, which the window's thread takes too (the style loads its
// pixmaps through it), so a report that waits for the window from there
// would wait for ever.
class TReportingFile : public QFile
{
public:
    TReportingFile(const QString& name, const TPictureProgress& progress) : QFile(name), FProgress(progress) {}

    void StartReporting() { FReporting = true; }
    bool Cancelled() const { return FCancelled; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (FCancelled)
            return -1;
        const qint64 got = QFile::readData(data, maxSize);
        if (got <= 0 || !FProgress || !FReporting)
            return got;
        FDelivered += got;
        const qint64 total = std::max<qint64>(size(), 1);
        const double share = std::min(1.0, double(FDelivered) / double(total));
        // Every half per cent: the reader reads a few kilobytes at a time.
        if (share < FReported + 0.005)
            return got;
        FReported = share;
        if (!FProgress(share * ReadShare)) {
            FCancelled = true;
            return -1;
        }
        return got;
    }

private:
    const TPictureProgress& FProgress;
    bool FReporting = false;
    qint64 FDelivered = 0;
    double FReported = 0;
    bool FCancelled = false;
};

// ---- pictures cut short -----------------------------------------------------------
//
// The JPEG and BMP decoders fill what a file cut short lacks (gray, black)
// and call the picture read; these checks find the cut from the file's own
// structure.

uint32_t Little(const QByteArray& bytes, qsizetype at, int size)
{
    uint32_t value = 0;
    for (int index = size - 1; index >= 0; --index)
        value = (value << 8) | uint8_t(bytes[at + index]);
    return value;
}

// A JPEG file is whole when its markers lead to the end-of-image marker:
// each segment is skipped by its length, and the compressed data after a
// start of scan ends at the first marker that is not a stuffed zero or a
// restart. Bytes that are no JPEG structure say nothing (true).
bool JpegEndsWhole(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    auto at = [&bytes](qsizetype index) { return uint8_t(bytes[index]); };
    if (size < 4 || at(0) != 0xFF || at(1) != 0xD8)
        return true;
    qsizetype index = 2;
    for (;;) {
        if (index >= size)
            return false;
        if (at(index) != 0xFF)
            return true;
        while (index < size && at(index) == 0xFF)
            ++index;
        if (index >= size)
            return false;
        const uint8_t marker = at(index++);
        if (marker == 0xD9)
            return true;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (index + 1 >= size)
            return false;
        const qsizetype length = (qsizetype(at(index)) << 8) | at(index + 1);
        if (length < 2)
            return true;
        index += length;
        if (index > size)
            return false;
        if (marker != 0xDA)
            continue;
        for (;;) {
            while (index < size && at(index) != 0xFF)
                ++index;
            if (index + 1 >= size)
                return false;
            const uint8_t next = at(index + 1);
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
            index += 2;
        }
    }
}

struct TBmpHeader
{
    QSize Size;  // invalid when the header cannot be read
    qint64 Needed = 0;  // bytes the file must hold for its pixels; 0 when unknown (compressed)
};

// The size a BMP header gives, and the file length its uncompressed pixels need.
TBmpHeader ReadBmpHeader(const QByteArray& bytes)
{
    TBmpHeader header;
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return header;
    const uint32_t offset = Little(bytes, 10, 4), headerSize = Little(bytes, 14, 4);
    qint64 width = 0, height = 0, bits = 0, compression = 0;
    if (headerSize == 12) {
        width = Little(bytes, 18, 2);
        height = Little(bytes, 20, 2);
        bits = Little(bytes, 24, 2);
    } else if (headerSize >= 40 && bytes.size() >= 34) {
        width = int32_t(Little(bytes, 18, 4));
        height = int32_t(Little(bytes, 22, 4));
        bits = Little(bytes, 28, 2);
        compression = Little(bytes, 30, 4);
    } else {
        return header;
    }
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0)
        return header;
    header.Size = QSize(int(width), int(height));
    // Uncompressed rows (or bit fields) are padded to 4 bytes.
    if (compression == 0 || compression == 3 || compression == 6)
        header.Needed = qint64(offset) + (width * bits + 31) / 32 * 4 * height;
    return header;
}

QString TooLargeText(const QSize& size)
{
    const auto side = qint64(std::sqrt(double(MaxPicturePixels)));
    return QStringLiteral("The picture is %1 x %2 pixels, too large to decode: a picture may have at most %3 pixels "
                          "(%4 MB decoded, about %5 x %5).")
        .arg(size.width())
        .arg(size.height())
        .arg(MaxPicturePixels)
        .arg(PictureAllocationLimitMb)
        .arg(side);
}

const char* const CutShortText = "The file ends before its picture does: it is truncated.";

}  // namespace

TPictureRead ReadSourcePicture(const QString& fileName, const char* format, QImage& source,
                               const TPictureProgress& progress, QString* problem)
{
    source = QImage();
    const auto unreadable = [problem](const QString& why) {
        if (problem != nullptr)
            *problem = why;
        return TPictureRead::Unreadable;
    };
    TReportingFile file(fileName, progress);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(QStringLiteral("The file cannot be opened: %1.").arg(file.errorString()));
    if (file.size() == 0)
        return unreadable(QStringLiteral("The file is empty."));
    QImageReader reader(&file, format);
    // A picture's header may claim any size: read nothing huge.
    reader.setAllocationLimit(PictureAllocationLimitMb);
    // The reader is chosen here, before any report (see TReportingFile).
    if (!reader.canRead())
        return unreadable(QStringLiteral("Its bytes are no picture that can be read (PNG, JPEG, GIF or BMP): the "
                                         "file is of another kind, or damaged from its start."));
    // The size from the header, before anything is decoded (the BMP reader
    // tells none for a size it will not decode: its header is read here).
    QSize size = reader.size();
    QByteArray head;
    {
        QFile peek(fileName);
        if (peek.open(QIODevice::ReadOnly))
            head = peek.read(64);
    }
    const TBmpHeader bmp = ReadBmpHeader(head);
    if (!size.isValid())
        size = bmp.Size;
    if (size.isValid() && qint64(size.width()) * qint64(size.height()) > MaxPicturePixels)
        return unreadable(TooLargeText(size));
    file.StartReporting();
    const QImage image = reader.read();
    if (file.Cancelled())
        return TPictureRead::Cancelled;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        // Decoded with more than 4 bytes a pixel (16 bits a channel) the
        // picture may pass the allowance below the pixel bound.
        if (reader.error() == QImageReader::InvalidDataError && size.isValid() &&
            qint64(size.width()) * qint64(size.height()) * 8 > qint64(PictureAllocationLimitMb) * 1024 * 1024)
            return unreadable(QStringLiteral("The picture is %1 x %2 pixels with 16 bits a channel, too large to "
                                             "decode: it would take more than %3 MB.")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(PictureAllocationLimitMb));
        if (file.atEnd())
            return unreadable(QString::fromLatin1(CutShortText));
        return unreadable(QStringLiteral("The picture's data is damaged: %1.").arg(reader.errorString()));
    }
    if (bmp.Needed > 0 && file.size() < bmp.Needed)
        return unreadable(QString::fromLatin1(CutShortText));
    if (head.startsWith("\xFF\xD8")) {
        QFile whole(fileName);
        if (whole.open(QIODevice::ReadOnly) && !JpegEndsWhole(whole.readAll()))
            return unreadable(QString::fromLatin1(CutShortText));
    }
    if (image.format() == QImage::Format_RGB32) {
        source = image;
        return progress && !progress(1.0) ? TPictureRead::Cancelled : TPictureRead::Read;
    }
    // Drawn onto white: transparent parts of a PNG or GIF are background.
    QImage onWhite(image.size(), QImage::Format_RGB32);
    if (onWhite.isNull())
        return TPictureRead::Unreadable;
    onWhite.fill(Qt::white);
    const int band = BandRows(image.width());
    for (int top = 0; top < image.height(); top += band) {
        const int rows = std::min(band, image.height() - top);
        {
            QPainter painter(&onWhite);
            painter.drawImage(QPoint(0, top), image, QRect(0, top, image.width(), rows));
        }
        const double done = double(top + rows) / double(image.height());
        if (progress && !progress(ReadShare + (1 - ReadShare) * done))
            return TPictureRead::Cancelled;
    }
    source = onWhite;
    return TPictureRead::Read;
}

QImage MakeWorkPicture(const QImage& source, int columns, int rows, const TPictureProgress& progress)
{
    if (source.isNull() || columns <= 0 || rows <= 0)
        return QImage();
    QImage work(columns, rows, QImage::Format_RGB32);
    if (work.isNull())
        return QImage();
    work.fill(Qt::white);
    const int band = BandRows(columns);
    for (int top = 0; top < rows; top += band) {
        const int bottom = std::min(rows, top + band);
        {
            // The whole stretch, drawn only where the band is: the painter
            // works out the clipped pixels alone, each as the whole drawing
            // would give it.
            QPainter painter(&work);
            painter.setClipRect(QRect(0, top, columns, bottom - top));
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(0, 0, columns, rows), source);
        }
        ForEachPixel(work, top, bottom, [](int, int, QRgb pixel) {
            const int gray = GrayOf(qRed(pixel), qGreen(pixel), qBlue(pixel));
            return qRgb(gray, gray, gray);
        });
        if (progress && !progress(double(bottom) / double(rows)))
            return QImage();
    }
    return work;
}

QImage MakeEngravePicture(const QImage& work, int lowest, int highest)
{
    if (work.isNull())
        return QImage();
    QImage engrave = work.copy();
    ForEachPixel(engrave, 0, engrave.height(), [lowest, highest](int, int, QRgb pixel) {
        const int gray = qRed(pixel);
        return gray >= lowest && gray <= highest ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    });
    return engrave;
}

QImage ShownCopy(const QImage& picture, int side)
{
    if (picture.isNull() || (picture.width() <= side && picture.height() <= side))
        return picture;
    return picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
