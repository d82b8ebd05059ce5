#include "tools/gui/EngravePictures.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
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

}  // namespace

TPictureRead ReadSourcePicture(const QString& fileName, const char* format, QImage& source,
                               const TPictureProgress& progress)
{
    source = QImage();
    TReportingFile file(fileName, progress);
    if (!file.open(QIODevice::ReadOnly))
        return TPictureRead::Unreadable;
    QImageReader reader(&file, format);
    // A picture's header may claim any size: read nothing huge (MB).
    reader.setAllocationLimit(512);
    // The reader is chosen here, before any report (see TReportingFile).
    if (!reader.canRead())
        return TPictureRead::Unreadable;
    file.StartReporting();
    const QImage image = reader.read();
    if (file.Cancelled())
        return TPictureRead::Cancelled;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return TPictureRead::Unreadable;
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
