// The picture dialog offscreen: loading by extension, the size from the
// pixels, the interval's sliders, and a small PNG through the whole pipeline.

#include <gtest/gtest.h>

#include <QAction>
#include <QEventLoop>
#include <QPainter>
#include <QRadialGradient>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "FakePrompter.h"
#include "QtTestApp.h"
#include "Screenshots.h"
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
    dialog.EditImgWidth->setText(QStringLiteral("3000"));
    EXPECT_EQ(dialog.EditImgWidth->text(), QStringLiteral("2000"));
    EXPECT_EQ(dialog.EditImgHeight->text(), QStringLiteral("1500"));
    // At 0.01 mm that grid is far too large: refused with a message, nothing built.
    dialog.EditLaserDiameter->setText(QStringLiteral("0.01"));
    EXPECT_FALSE(dialog.ActionConv->isEnabled());
    EXPECT_TRUE(dialog.WorkPicture().isNull());
    dialog.EditLaserDiameter->setText(QStringLiteral("1"));
    EXPECT_TRUE(dialog.ActionConv->isEnabled());

    // Unlocked, the sides change independently.
    dialog.ImageSizeLock->click();
    EXPECT_FALSE(dialog.AspectLocked());
    dialog.EditImgHeight->setText(QStringLiteral("10"));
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
    ASSERT_EQ(prompter.Messages(), QStringList{QStringLiteral("Could not load image!")});
    EXPECT_EQ(prompter.Asked[0].Title, QStringLiteral("Image error!"));
    EXPECT_EQ(prompter.Asked[0].Icon, TPromptIcon::Error);
    EXPECT_EQ(lines, std::vector<std::string>{"kept"});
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
    dialog.EditLaserDiameter->setText(QStringLiteral("1"));
    dialog.EditImgWidth->setText(QStringLiteral("4"));
    dialog.EditImgHeight->setText(QStringLiteral("2"));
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
    dialog.EditLaserDiameter->setText(QStringLiteral("0.3"));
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
