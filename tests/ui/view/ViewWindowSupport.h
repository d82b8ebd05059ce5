#pragma once
// What the tests of the view inside a window share: a fixture with the frame
// in a window of its own on the manual clock, waits that end at the frame's
// paints, the window grabbed as Qt composes it (not the view's own buffer),
// and the measure of how much of a colour a smoothed line leaves in a pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "FakePrompter.h"
#include "ViewTestSupport.h"
#include "platform/Clock.h"
#include "ui/view/FrameModel.h"

// A smoothed line's pixel is its colour over what lies behind it: pixel =
// a * colour + (1 - a) * behind. Returns that share a (the nearest blend),
// or 0 when the pixel lies off it by more than BlendTolerance in a channel.
constexpr double BlendTolerance = 30.0;

inline double BlendShare(QRgb pixel, QRgb colour, QRgb behind)
{
    const double p[3] = {double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
    const double c[3] = {double(qRed(colour)), double(qGreen(colour)), double(qBlue(colour))};
    const double b[3] = {double(qRed(behind)), double(qGreen(behind)), double(qBlue(behind))};
    double dot = 0.0;
    double norm = 0.0;
    for (int i = 0; i < 3; ++i) {
        dot += (p[i] - b[i]) * (c[i] - b[i]);
        norm += (c[i] - b[i]) * (c[i] - b[i]);
    }
    if (norm <= 0.0)
        return 0.0;
    const double a = std::clamp(dot / norm, 0.0, 1.0);
    for (int i = 0; i < 3; ++i)
        if (std::fabs(p[i] - (b[i] + a * (c[i] - b[i]))) > BlendTolerance)
            return 0.0;
    return a;
}

// Pixels of the image showing `colour` over `behind` at a share of at least
// 0.3 (BlendShare): a path's pixels, its smoothed edges included.
inline int BlendedPixels(const QImage& image, QRgb colour, QRgb behind)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (BlendShare(image.pixel(x, y), colour, behind) >= 0.3)
                ++count;
    return count;
}

// Why the window tests cannot draw here, or empty when they can: they need
// the xcb or the offscreen platform and an OpenGL context.
inline std::string WhyNoWindowDrawing()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("xcb") && platform != QStringLiteral("offscreen"))
        return "needs the xcb or offscreen platform, not " + platform.toStdString();
    if (!CanMakeGLContext())
        return "no OpenGL context on this platform (" + platform.toStdString() + "); run under xvfb-run with Mesa";
    return {};
}

// The fixture of the window tests on the gtest base TBase: skips where the
// window cannot draw; fresh settings and the manual clock; the window closed
// before the program and the machine it shows go. A derived SetUp calls this
// one, returns when it skipped (IsSkipped()), sets what it needs and opens
// the window.
template <class TBase>
class TViewWindowTest : public TBase
{
protected:
    void SetUp() override
    {
        ViewTestApp();
        if (const std::string why = WhyNoWindowDrawing(); !why.empty())
            GTEST_SKIP() << why;
        SetClock(&Clock);
        RestoreDefaultSettings();
    }
    void TearDown() override
    {
        Window.reset();
        SetClock(nullptr);
        RestoreDefaultSettings();
    }

    // Ends a wait for a paint that never comes (a fault), so that the test
    // fails instead of hanging; not a timing: every wait ends at the paint.
    static constexpr int HangGuardMs = 60000;

    // Shows Program on Machine in a 660 x 520 window (the frame under a label
    // where one is given); true once the window is exposed and the frame has
    // painted.
    bool OpenWindow(const QString& label = {})
    {
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        layout->setContentsMargins(6, 6, 6, 6);
        if (!label.isEmpty())
            layout->addWidget(new QLabel(label, Window.get()));
        Frame = new TFrameModel(Window.get());
        layout->addWidget(Frame, 1);
        Frame->SetMachine(&Machine);
        Frame->InitGL(Program.get());
        Window->resize(660, 520);
        Window->show();
        return WaitFor(
            [&] { return Frame->IsGLReady() && Window->windowHandle()->isExposed() && Frame->CanvasPaintCount() > 0; });
    }

    // Runs the events until `done` holds, checked after every paint of the
    // canvas; the guard only ends a wait that would otherwise hang (the
    // caller's check then fails).
    template <typename TDone>
    bool WaitFor(TDone done)
    {
        if (done())
            return true;
        QEventLoop loop;
        const auto check = [&] {
            if (done())
                loop.quit();
        };
        const QMetaObject::Connection painted =
            QObject::connect(Frame, &TFrameModel::CanvasPainted, &loop, check, Qt::QueuedConnection);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(HangGuardMs);
        loop.exec();
        QObject::disconnect(painted);
        return done();
    }

    // Lets Qt compose the window until the canvas has painted since `before`,
    // the camera rests and no paint the frame asked for is outstanding: what
    // the frame last built is what the window shows, in the exact picture.
    void ShowAfter(int64_t before)
    {
        EXPECT_TRUE(WaitFor([&] {
            return Frame->CanvasPaintCount() > before && !Frame->CameraMoving() && !Frame->CanvasUpdatePending();
        })) << "the view did not paint";
        QCoreApplication::processEvents();
    }

    // Saves a picture as <file>.png among the screenshots.
    static void SaveShot(const QImage& image, const QString& file)
    {
        QDir().mkpath(QStringLiteral(MILLRUNE_SCREENSHOT_DIR));
        image.save(QStringLiteral(MILLRUNE_SCREENSHOT_DIR "/") + file + QStringLiteral(".png"));
    }

    // The window as shown, saved whole as <file>.png and returned cut to the frame.
    QImage GrabWindow(const QString& file)
    {
        const QRect area(Frame->mapTo(Window.get(), QPoint(0, 0)), Frame->size());
        QImage window = Window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        SaveShot(window, file);
        return window.copy(area);
    }

    TManualClock Clock;
    TFakePrompter Prompter;
    TFakeViewMachine Machine;
    std::unique_ptr<TGCodeProgram> Program;
    std::unique_ptr<QWidget> Window;
    TFrameModel* Frame = nullptr;  // owned by the window
};
