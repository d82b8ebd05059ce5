// The picture dialog offscreen: loading by extension, the size from the
// pixels, the interval's sliders, and a small PNG through the whole pipeline.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QEventLoop>
#include <QPainter>
#include <QRadialGradient>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "FakePrompter.h"
#include "QtTestApp.h"
#include "Screenshots.h"
#include "tools/ConvertLimits.h"
#include "tools/gui/EngravePictures.h"
#include "tools/gui/ImageGCodeDialog.h"

namespace {

std::filesystem::path TestFolder()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("millrune_image_dialog_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

QString SavePicture(const QImage& image, const char* name, const char* format)
{
    const QString path = QString::fromStdString((TestFolder() / name).string());
    EXPECT_TRUE(image.save(path, format));
    return path;
}

QImage GrayRow(std::initializer_list<int> top, std::initializer_list<int> bottom)
{
    QImage image(int(top.size()), 2, QImage::Format_RGB32);
    int x = 0;
    for (int gray : top)
        image.setPixel(x++, 0, qRgb(gray, gray, gray));
    x = 0;
    for (int gray : bottom)
        image.setPixel(x++, 1, qRgb(gray, gray, gray));
    return image;
}

// Types a whole number into an edit and ends the editing, as Return does.
void Enter(QLineEdit* edit, const QString& text)
{
    edit->setText(text);
    emit edit->editingFinished();
}

void Key(QWidget* widget, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}

}  // namespace

TEST(ImageDialog, LoadsByExtensionAndSizesFromPixels)
{
    QtTestApp();
    TFormImageGCode dialog;
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    const QString jpeg = SavePicture(picture, "PHOTO.JPG", "JPEG");
    ASSERT_TRUE(dialog.LoadImagePicture(jpeg));
    EXPECT_EQ(dialog.EditImgWidth->text(), QStringLiteral("105.44"));
    EXPECT_EQ(dialog.EditImgHeight->text(), QStringLiteral("79.08"));
    EXPECT_EQ(dialog.WorkPicture().size(), QSize(1054, 790));

    // With the lock on a width of 3000 becomes 2000 and the height follows.
    Enter(dialog.EditImgWidth, QStringLiteral("3000"));
    EXPECT_EQ(dialog.EditImgWidth->text(), QStringLiteral("2000"));
    EXPECT_EQ(dialog.EditImgHeight->text(), QStringLiteral("1500"));
    // At 0.01 mm that grid is far too large: refused with a message, nothing built.
    Enter(dialog.EditLaserDiameter, QStringLiteral("0.01"));
    EXPECT_FALSE(dialog.ActionConv->isEnabled());
    EXPECT_TRUE(dialog.WorkPicture().isNull());
    Enter(dialog.EditLaserDiameter, QStringLiteral("1"));
    EXPECT_TRUE(dialog.ActionConv->isEnabled());

    // Unlocked, the sides change independently.
    dialog.ImageSizeLock->click();
    EXPECT_FALSE(dialog.AspectLocked());
    Enter(dialog.EditImgHeight, QStringLiteral("10"));
    EXPECT_EQ(dialog.EditImgWidth->text(), QStringLiteral("2000"));

    // Not a picture, or a kind that is not read.
    const QString tif = SavePicture(picture, "photo.tif", "PNG");
    EXPECT_FALSE(dialog.LoadImagePicture(tif));
    const QString broken = QString::fromStdString((TestFolder() / "broken.png").string());
    std::filesystem::resize_file(std::filesystem::path(SavePicture(picture, "broken.png", "PNG").toStdString()), 40);
    EXPECT_FALSE(dialog.LoadImagePicture(broken));
}

TEST(ImageDialog, UnreadablePictureShowsTheBox)
{
    QtTestApp();
    TFakePrompter prompter;
    std::vector<std::string> lines = {"kept"};
    EXPECT_FALSE(ShowImageGCode(nullptr, QStringLiteral("/nonexistent/photo.png"), lines));
    ASSERT_EQ(
        prompter.Messages(),
        QStringList{QStringLiteral("Could not load image!\nThe file cannot be opened: No such file or directory.")});
    EXPECT_EQ(prompter.Asked[0].Title, QStringLiteral("Image error!"));
    EXPECT_EQ(prompter.Asked[0].Icon, TPromptIcon::Error);
    EXPECT_EQ(lines, std::vector<std::string>{"kept"});
}

namespace {

uint32_t Crc32(const QByteArray& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray BigEndian(uint32_t value)
{
    QByteArray bytes(4, '\0');
    for (int index = 0; index < 4; ++index)
        bytes[index] = char(value >> (24 - 8 * index));
    return bytes;
}

QByteArray LittleEndian(uint32_t value, int size)
{
    QByteArray bytes(size, '\0');
    for (int index = 0; index < size; ++index)
        bytes[index] = char(value >> (8 * index));
    return bytes;
}

// A PNG chunk with its length and checksum.
QByteArray PngChunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    return BigEndian(uint32_t(data.size())) + typed + BigEndian(Crc32(typed));
}

QString WriteBytes(const char* name, const QByteArray& bytes)
{
    const QString path = QString::fromStdString((TestFolder() / name).string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray Saved(const QImage& picture, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, format));
    return bytes;
}

}  // namespace

// Each picture that cannot be read says why, under the box's own words: a
// file cut short (also where the decoder would fill the rest in), a header
// claiming a picture too large to decode (with the bound, before anything is
// decoded), bytes of no known kind, an empty or missing file, an extension
// that is not read. A whole picture with bytes after its end still opens.
TEST(ImageDialog, EachPictureFailureNamesItsCause)
{
    QtTestApp();
    QImage picture(300, 200, QImage::Format_RGB32);
    ForEachPixel(picture, 0, 200, [](int x, int y, QRgb) { return qRgb(x * 7 % 256, y * 3 % 256, (x ^ y) % 256); });
    const QByteArray png = Saved(picture, "PNG"), jpeg = Saved(picture, "JPEG"), bmp = Saved(picture, "BMP");
    QByteArray header;  // 100000 x 100000, 8-bit RGB
    header += BigEndian(100000) + BigEndian(100000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    const QByteArray hugePng = QByteArray("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", header) +
        PngChunk("IDAT", QByteArray(16, '\0')) + PngChunk("IEND", {});
    const QByteArray hugeBmp = QByteArray("BM") + LittleEndian(54 + 64, 4) + LittleEndian(0, 4) + LittleEndian(54, 4) +
        LittleEndian(40, 4) + LittleEndian(100000, 4) + LittleEndian(100000, 4) + LittleEndian(1, 2) +
        LittleEndian(24, 2) + QByteArray(24, '\0') + QByteArray(64, '\0');
    const QString cutShort = QStringLiteral("The file ends before its picture does: it is truncated.");
    const QString tooLarge = QStringLiteral(
        "The picture is 100000 x 100000 pixels, too large to decode: a picture may have at most 134217728 pixels "
        "(512 MB decoded, about 11585 x 11585).");
    struct TCase
    {
        const char* name;
        QByteArray bytes;
        QString told;  // empty: the picture opens
    };
    const TCase cases[] = {
        {"half.png", png.left(png.size() / 2), cutShort},
        {"half.jpg", jpeg.left(jpeg.size() / 2), cutShort},
        {"nearly.jpg", jpeg.left(jpeg.size() - 2), cutShort},
        {"half.bmp", bmp.left(bmp.size() / 2), cutShort},
        {"huge.png", hugePng, tooLarge},
        {"huge.bmp", hugeBmp, tooLarge},
        {"letter.png", QByteArray("Dear operator, this is a letter.\n").repeated(20),
         QStringLiteral("Its bytes are no picture that can be read (PNG, JPEG, GIF or BMP): the file is of another "
                        "kind, or damaged from its start.")},
        {"empty.gif", QByteArray(), QStringLiteral("The file is empty.")},
        {"photo.tif", png,
         QStringLiteral("Only pictures ending in .bmp, .gif, .jpg, .jpeg or .png can be read, not "
                        "\"photo.tif\".")},
        {"whole.jpg", jpeg + QByteArray("trailing bytes after the picture"), QString()},
        {"whole.bmp", bmp, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TFakePrompter prompter;
        std::vector<std::string> lines = {"kept"};
        const QString path = WriteBytes(c.name, c.bytes);
        if (c.told.isEmpty()) {
            TFormImageGCode dialog;
            EXPECT_TRUE(dialog.LoadImagePicture(path)) << dialog.LoadProblem().toStdString();
            EXPECT_EQ(dialog.WorkPicture().isNull(), false);
            continue;
        }
        EXPECT_FALSE(ShowImageGCode(nullptr, path, lines));
        EXPECT_EQ(prompter.Messages(), QStringList{QStringLiteral("Could not load image!\n") + c.told});
        EXPECT_EQ(lines, std::vector<std::string>{"kept"});
    }
}

TEST(ImageDialog, IntervalSlidersPushEachOther)
{
    QtTestApp();
    TFormImageGCode dialog;
    dialog.TrackBarColorMin->setValue(100);
    EXPECT_EQ(dialog.TrackBarColorMax->value(), 100);
    dialog.TrackBarColorMax->setValue(20);
    EXPECT_EQ(dialog.TrackBarColorMin->value(), 20);
}

TEST(ImageDialog, SmallPictureThroughThePipeline)
{
    QtTestApp();
    TFormImageGCode dialog;
    // 4 x 2 pixels at 1 mm a spot: the grid is the picture itself. Grays at
    // the interval's edges (30 and 70) are engraved, one step outside is not.
    const QString png = SavePicture(GrayRow({29, 30, 70, 71}, {50, 255, 0, 30}), "small.png", "PNG");
    ASSERT_TRUE(dialog.LoadImagePicture(png));
    dialog.ImageSizeLock->click();
    Enter(dialog.EditLaserDiameter, QStringLiteral("1"));
    Enter(dialog.EditImgWidth, QStringLiteral("4"));
    Enter(dialog.EditImgHeight, QStringLiteral("2"));
    ASSERT_EQ(dialog.EngravePicture().size(), QSize(4, 2));
    SaveScreenshot(dialog, QStringLiteral("image_dialog"));

    std::vector<std::string> lines;
    dialog.GenerateImageGCode(lines);
    // Bottom row (50, 255, 0, 30) left to right: runs at X0 and X3 (which
    // stays on into the next pass and ends there at X3); top row
    // (29, 30, 70, 71) right to left: the run over X2 and X1.
    const std::vector<std::string> expected = {"G00F800", "G01F600",  "G00Z0",  //
                                               "G00X0Y0", "M04S1000", "G01X1Y0", "M05",  //
                                               "G00X3Y0", "M04S1000", "G01X3Y1", "M05",  //
                                               "G00X2Y1", "M04S1000", "G01X0Y1", "M05",  //
                                               "G00Z0",   "G00X0Y0"};
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(dialog.EngravePicture().isNull());  // freed after generating
}

TEST(ImageDialog, ScreenshotWithAPreview)
{
    QtTestApp();
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        QRadialGradient gradient(QPointF(150, 100), 100);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, Qt::white);
        painter.setBrush(gradient);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(150, 100), 95, 90);
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 28, QFont::Bold));
        painter.drawText(picture.rect(), Qt::AlignBottom | Qt::AlignHCenter, QStringLiteral("Millrune"));
    }
    TFormImageGCode dialog;
    dialog.resize(1000, 600);
    ASSERT_TRUE(dialog.LoadImagePicture(SavePicture(picture, "preview.png", "PNG")));
    Enter(dialog.EditLaserDiameter, QStringLiteral("0.3"));
    dialog.TrackBarColorMax->setValue(120);
    dialog.TrackBarColorMin->setValue(0);
    // Let the interval's delay run out.
    QEventLoop wait;
    QObject::connect(&dialog.TimerChange, &QTimer::timeout, &wait, &QEventLoop::quit);
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    wait.exec();
    const QImage shot = SaveScreenshot(dialog, QStringLiteral("image_dialog_preview"));
    // The engrave picture holds black (engraved) and white only.
    const QImage engrave = dialog.EngravePicture();
    ASSERT_FALSE(engrave.isNull());
    int black = 0;
    for (int y = 0; y < engrave.height(); ++y)
        for (int x = 0; x < engrave.width(); ++x) {
            const QRgb pixel = engrave.pixel(x, y);
            EXPECT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255));
            black += pixel == qRgb(0, 0, 0);
        }
    EXPECT_GT(black, 0);
    EXPECT_FALSE(shot.isNull());
}

// Typing "0", "." and "5" into the beam diameter keeps each text as typed;
// the number is read, clamped and written back when the editing ends.
TEST(ImageDialog, NumbersAreTakenWhenTheirEditingEnds)
{
    QtTestApp();
    TFormImageGCode dialog;
    QImage picture(100, 50, QImage::Format_RGB32);
    picture.fill(Qt::black);
    ASSERT_TRUE(dialog.LoadImagePicture(SavePicture(picture, "typed.png", "PNG")));
    Enter(dialog.EditImgWidth, QStringLiteral("20"));
    ASSERT_EQ(dialog.EditImgHeight->text(), QStringLiteral("10"));
    ASSERT_EQ(dialog.WorkPicture().size(), QSize(200, 100));

    QLineEdit* spot = dialog.EditLaserDiameter;
    spot->selectAll();
    const std::pair<QString, QString> typed[] = {
        {QStringLiteral("0"), QStringLiteral("0")},
        {QStringLiteral("."), QStringLiteral("0.")},
        {QStringLiteral("5"), QStringLiteral("0.5")},
    };
    for (const auto& [key, text] : typed) {
        Key(spot, key == QStringLiteral(".") ? Qt::Key_Period : Qt::Key_0 + key.toInt(), key);
        EXPECT_EQ(spot->text(), text);
        EXPECT_EQ(dialog.WorkPicture().size(), QSize(200, 100)) << text.toStdString();
    }
    Key(spot, Qt::Key_Return);
    EXPECT_EQ(spot->text(), QStringLiteral("0.5"));
    EXPECT_EQ(dialog.WorkPicture().size(), QSize(40, 20));

    // Out of range: written back clamped when the editing ends, not before.
    dialog.EditImgWidth->setText(QStringLiteral("3000"));
    EXPECT_EQ(dialog.EditImgWidth->text(), QStringLiteral("3000"));
    EXPECT_EQ(dialog.EditImgHeight->text(), QStringLiteral("10"));
    emit dialog.EditImgWidth->editingFinished();
    EXPECT_EQ(dialog.EditImgWidth->text(), QStringLiteral("2000"));
    EXPECT_EQ(dialog.EditImgHeight->text(), QStringLiteral("1000"));

    // Each of the five edits has its arrows with its step.
    struct TArrow
    {
        QLineEdit* edit;
        const char* button;
        QString expected;
    };
    dialog.EditLaserAccPos->setText(QStringLiteral("x"));
    const TArrow arrows[] = {
        {dialog.EditLaserDiameter, "EditLaserDiameterUp", QStringLiteral("0.6")},
        {dialog.EditLaserDiameter, "EditLaserDiameterDown", QStringLiteral("0.5")},
        {dialog.EditImgWidth, "EditImgWidthDown", QStringLiteral("1999")},
        {dialog.EditImgHeight, "EditImgHeightUp", QStringLiteral("1000")},  // the lock holds the ratio at 2000 wide
        {dialog.EditLaserAccPos, "EditLaserAccPosUp", QStringLiteral("1")},  // not a number counts as 0
        {dialog.EditLaserFocus, "EditLaserFocusDown", QStringLiteral("-1")},
    };
    for (const TArrow& arrow : arrows) {
        auto* button = dialog.findChild<QToolButton*>(QLatin1String(arrow.button));
        ASSERT_NE(button, nullptr) << arrow.button;
        button->click();
        EXPECT_EQ(arrow.edit->text(), arrow.expected) << arrow.button;
    }
    EXPECT_EQ(dialog.EditImgWidth->text(), QStringLiteral("2000"));
    EXPECT_EQ(dialog.WorkPicture().size(), QSize(4000, 2000));
}

TEST(ImageDialog, SlidersShowTheirValuesAndTheRangeBarTheInterval)
{
    QtTestApp();
    TFormImageGCode dialog;
    EXPECT_EQ(dialog.LabelColorMin->text(), QStringLiteral("30"));
    EXPECT_EQ(dialog.LabelColorMax->text(), QStringLiteral("70"));
    EXPECT_EQ(dialog.TrackBarColorRange->SelectionStart(), 30);
    EXPECT_EQ(dialog.TrackBarColorRange->SelectionEnd(), 70);
    dialog.TrackBarColorMax->setValue(200);
    dialog.TrackBarColorMin->setValue(120);
    EXPECT_EQ(dialog.LabelColorMin->text(), QStringLiteral("120"));
    EXPECT_EQ(dialog.LabelColorMax->text(), QStringLiteral("200"));
    EXPECT_EQ(dialog.TrackBarColorRange->SelectionStart(), 120);
    EXPECT_EQ(dialog.TrackBarColorRange->SelectionEnd(), 200);

    dialog.resize(1000, 600);
    const QImage shot = SaveScreenshot(dialog, QStringLiteral("image_dialog_interval"));
    // The bar is drawn in the window: its selection's blue lies over the
    // selected part of the scale, and only there.
    const QRect bar(dialog.TrackBarColorRange->mapTo(&dialog, QPoint(0, 0)), dialog.TrackBarColorRange->size());
    const qreal ratio = shot.devicePixelRatio();
    auto at = [&](double gray) {
        const QPoint point(bar.left() + int(bar.width() * gray / 256.0), bar.center().y());
        return QColor(shot.pixel(int(point.x() * ratio), int(point.y() * ratio)));
    };
    for (double inside : {125.0, 160.0, 195.0})
        EXPECT_GT(at(inside).blue(), at(inside).red() + 20) << inside;
    for (double outside : {20.0, 100.0, 230.0})
        EXPECT_LT(std::abs(at(outside).blue() - at(outside).red()), 8) << outside;

    // Pushed along: both numbers follow.
    dialog.TrackBarColorMin->setValue(230);
    EXPECT_EQ(dialog.LabelColorMax->text(), QStringLiteral("230"));
    EXPECT_EQ(dialog.TrackBarColorRange->SelectionEnd(), 230);
}

// Transparent parts of a picture are background: drawn onto white, they are
// never engraved.
TEST(ImageDialog, TransparencyBecomesWhite)
{
    QtTestApp();
    // Per row: transparent black, half-transparent black, opaque black, opaque white.
    QImage picture(4, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y) {
        picture.setPixel(0, y, qRgba(0, 0, 0, 0));
        picture.setPixel(1, y, qRgba(0, 0, 0, 128));
        picture.setPixel(2, y, qRgba(0, 0, 0, 255));
        picture.setPixel(3, y, qRgba(255, 255, 255, 255));
    }
    TFormImageGCode dialog;
    ASSERT_TRUE(dialog.LoadImagePicture(SavePicture(picture, "half.png", "PNG")));
    dialog.ImageSizeLock->click();
    Enter(dialog.EditLaserDiameter, QStringLiteral("1"));
    Enter(dialog.EditImgWidth, QStringLiteral("4"));
    Enter(dialog.EditImgHeight, QStringLiteral("2"));
    const QImage work = dialog.WorkPicture();
    ASSERT_EQ(work.size(), QSize(4, 2));
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(qRed(work.pixel(0, y)), 255);
        EXPECT_NEAR(qRed(work.pixel(1, y)), 127, 1);
        EXPECT_EQ(qRed(work.pixel(2, y)), 0);
        EXPECT_EQ(qRed(work.pixel(3, y)), 255);
    }
    dialog.TrackBarColorMax->setValue(128);
    dialog.TrackBarColorMin->setValue(0);
    // The engrave picture follows the interval once its delay runs out.
    QEventLoop wait;
    QObject::connect(&dialog.TimerChange, &QTimer::timeout, &wait, &QEventLoop::quit);
    QTimer::singleShot(5000, &wait, &QEventLoop::quit);
    wait.exec();
    std::vector<std::string> lines;
    ASSERT_TRUE(dialog.GenerateImageGCode(lines));
    // Only the half-transparent and the opaque black columns burn: runs over
    // X1..X2 in both rows, nothing at X0 or X3.
    const std::vector<std::string> expected = {"G00F800", "G01F600",  "G00Z0",  //
                                               "G00X1Y0", "M04S1000", "G01X3Y0", "M05",  //
                                               "G00X2Y1", "M04S1000", "G01X0Y1", "M05",  //
                                               "G00Z0",   "G00X0Y0"};
    EXPECT_EQ(lines, expected);
}

TEST(ImageDialog, GeneratingIsBoundedAndCanBeCancelled)
{
    QtTestApp();
    TFakePrompter prompter;
    QImage picture(4, 512, QImage::Format_RGB32);
    picture.fill(Qt::black);
    TFormImageGCode dialog;
    ASSERT_TRUE(dialog.LoadImagePicture(SavePicture(picture, "tall.png", "PNG")));
    dialog.ImageSizeLock->click();
    dialog.TrackBarColorMin->setValue(0);  // black is engraved when the grid is built below
    Enter(dialog.EditLaserDiameter, QStringLiteral("1"));
    Enter(dialog.EditImgWidth, QStringLiteral("4"));
    Enter(dialog.EditImgHeight, QStringLiteral("512"));
    ASSERT_EQ(dialog.EngravePicture().size(), QSize(4, 512));

    std::vector<std::string> lines;
    SetProgramMemoryBudget(ProgramMemoryBytes(100, 0));
    EXPECT_FALSE(dialog.GenerateImageGCode(lines));
    SetProgramMemoryBudget(DefaultProgramMemoryBudget);
    ASSERT_EQ(prompter.Messages().size(), 1);
    EXPECT_TRUE(prompter.Messages()[0].contains(
        QString::fromStdString("more than " + ProgramMemoryBoundText(ProgramMemoryBytes(100, 0)))))
        << prompter.Messages()[0].toStdString();
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(dialog.EngravePicture().isNull());  // kept for another try

    dialog.show();
    std::vector<double> shares;
    bool barShown = false;
    const QMetaObject::Connection cancelling =
        QObject::connect(&dialog, &TFormImageGCode::ProgressShown, [&](double share) {
            shares.push_back(share);
            barShown = dialog.ProgressGenerate->isVisible();
            if (share >= 0.25)
                dialog.ActionCancel->trigger();
        });
    EXPECT_FALSE(dialog.GenerateImageGCode(lines));
    QObject::disconnect(cancelling);
    EXPECT_EQ(shares, (std::vector<double>{0, 0.125, 0.25}));
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(prompter.Messages().size(), 1);  // a cancel says nothing
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.EngravePicture().isNull());

    // Uninterrupted: every row a run of four pixels, the program whole.
    ASSERT_TRUE(dialog.GenerateImageGCode(lines));
    EXPECT_EQ(lines.size(), 3u + 512u * 4u + 2u);
    EXPECT_FALSE(dialog.ProgressGenerate->isVisible());
    dialog.hide();
}

namespace {

// A picture whose file is large (noise does not compress): its reader takes
// many reads, each reported.
QImage Noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = 2463534242u;
    ForEachPixel(image, 0, height, [&state](int, int, QRgb) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 0xFF000000u | (state & 0xFFFFFFu);
    });
    return image;
}

TFormImageGCode* OpenImageDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("FormImageGCode"))
            return qobject_cast<TFormImageGCode*>(widget);
    return nullptr;
}

}  // namespace

// Opening a picture reads it on the worker: the dialog shows the reading's
// progress, the window goes on handling its events between two reports, and
// Cancel stops the reader and opens nothing (no program, no message).
TEST(ImageDialog, APictureIsReadOnTheWorkerAndCancelOpensNothing)
{
    QtTestApp();
    TFakePrompter prompter;
    const QString png = SavePicture(Noise(1200, 900), "noise.png", "PNG");
    std::vector<double> reading;  // the shares shown while "Reading picture"
    bool eventsBetweenReports = false;
    bool barShown = false;
    bool posted = false;
    QMetaObject::Connection watching;
    // Runs from the window's event loop once the dialog is up and reading.
    QTimer::singleShot(0, [&] {
        TFormImageGCode* dialog = OpenImageDialog();
        ASSERT_NE(dialog, nullptr);
        watching = QObject::connect(dialog, &TFormImageGCode::ProgressShown, [&, dialog](double share) {
            if (!dialog->ProgressGenerate->format().startsWith(QStringLiteral("Reading picture")))
                return;
            reading.push_back(share);
            barShown = barShown || (dialog->isVisible() && dialog->ProgressGenerate->isVisible());
            if (reading.size() == 1) {
                // An event posted now runs before the next report only if
                // the window's thread is free while the picture is read.
                QTimer::singleShot(0, [&] { posted = true; });
            } else if (reading.size() == 3) {
                eventsBetweenReports = posted;
                SaveScreenshot(*dialog, QStringLiteral("image_dialog_reading"));
                dialog->ActionCancel->trigger();
            }
        });
    });
    std::vector<std::string> lines;
    EXPECT_FALSE(ShowImageGCode(nullptr, png, lines));
    QObject::disconnect(watching);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(prompter.Messages().isEmpty());  // a cancel is no error
    ASSERT_EQ(reading.size(), 3u);
    EXPECT_LT(reading.back(), 1.0);
    EXPECT_TRUE(barShown);
    EXPECT_TRUE(eventsBetweenReports);
    TFormImageGCode* dialog = OpenImageDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->LoadCancelled());
    EXPECT_TRUE(dialog->WorkPicture().isNull());
    EXPECT_TRUE(dialog->EngravePicture().isNull());

    // Not cancelled, the same picture opens: the dialog waits with its
    // preview, and is left once it does.
    std::function<void()> leaveOnceLoaded = [&] {
        if (dialog->isVisible() && !dialog->Generating() && !dialog->WorkPicture().isNull())
            dialog->reject();
        else
            QTimer::singleShot(0, leaveOnceLoaded);
    };
    QTimer::singleShot(0, leaveOnceLoaded);
    lines.clear();
    EXPECT_FALSE(ShowImageGCode(nullptr, png, lines));
    EXPECT_FALSE(dialog->LoadCancelled());
    EXPECT_FALSE(dialog->WorkPicture().isNull());
    EXPECT_TRUE(prompter.Messages().isEmpty());
    FreeImageGCode();
    std::filesystem::remove(png.toStdString());
}

// Cancel while the preview is scaled for a new size leaves no preview and
// nothing to generate until a size changes again; Cancel while the first
// preview of a load is scaled cancels the load.
TEST(ImageDialog, CancelWhileScalingLeavesNoPreview)
{
    QtTestApp();
    TFakePrompter prompter;
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const QString png = SavePicture(picture, "scaled.png", "PNG");
    TFormImageGCode dialog;
    ASSERT_TRUE(dialog.LoadImagePicture(png));
    bool cancel = true;
    QObject::connect(&dialog, &TFormImageGCode::ProgressShown, [&] {
        if (cancel && dialog.ProgressGenerate->format().startsWith(QStringLiteral("Scaling picture")))
            dialog.ActionCancel->trigger();
    });
    Enter(dialog.EditLaserDiameter, QStringLiteral("0.2"));
    EXPECT_TRUE(dialog.WorkPicture().isNull());
    EXPECT_TRUE(dialog.EngravePicture().isNull());
    EXPECT_FALSE(dialog.ActionConv->isEnabled());
    EXPECT_TRUE(dialog.GridProblem->isVisibleTo(&dialog));
    EXPECT_TRUE(dialog.GridProblem->text().contains(QStringLiteral("cancelled")));

    cancel = false;
    Enter(dialog.EditLaserDiameter, QStringLiteral("0.3"));
    EXPECT_FALSE(dialog.WorkPicture().isNull());
    EXPECT_TRUE(dialog.ActionConv->isEnabled());
    EXPECT_FALSE(dialog.GridProblem->isVisibleTo(&dialog));

    cancel = true;
    EXPECT_FALSE(dialog.LoadImagePicture(png));
    EXPECT_TRUE(dialog.LoadCancelled());
    EXPECT_TRUE(dialog.WorkPicture().isNull());
    EXPECT_TRUE(prompter.Messages().isEmpty());
}

// The grid is scaled in bands on the worker: the result is the one stretch
// of the whole picture, pixel for pixel.
TEST(ImageDialog, ScalingInBandsIsTheWholeStretch)
{
    QtTestApp();
    const QImage source = Noise(333, 211);
    // 1000 x 2500 spots: three bands of rows.
    const QImage work = MakeWorkPicture(source, 1000, 2500, nullptr);
    QImage whole(1000, 2500, QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        QPainter painter(&whole);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, 1000, 2500), source);
    }
    ASSERT_EQ(work.size(), whole.size());
    int differ = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb pixel = whole.pixel(x, y);
            const int gray = GrayOf(qRed(pixel), qGreen(pixel), qBlue(pixel));
            differ += work.pixel(x, y) != qRgb(gray, gray, gray) ? 1 : 0;
        }
    EXPECT_EQ(differ, 0);
    // Its progress after each band, and a stop after the first.
    std::vector<double> shares;
    EXPECT_TRUE(MakeWorkPicture(source, 1000, 2500, [&shares](double share) {
                    shares.push_back(share);
                    return false;
                }).isNull());
    EXPECT_EQ(shares.size(), 1u);
    EXPECT_GT(shares[0], 0.0);
    EXPECT_LT(shares[0], 1.0);
}
