// A large program's path is built on the view's worker: while the worker is
// held (at its test hook, before it walks the program) the window goes on
// painting the path it had, and once it is let go the new path is on
// screen. A newer program, or a stop asked for by the window, ends the
// build under way: its path never shows, and the worker has let go of its
// program when the call returns (the program may then be freed; AddressSanitizer
// watches this test).
//
// They run on xcb and on the offscreen platform (ctest's offscreen run of
// the window tests).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include "PathBuildGate.h"
#include "ViewWindowSupport.h"

namespace {

const TRgba Background{40, 40, 40, 255};
// One colour a kind of move, so that each program's path is told by its colour.
const TColorBytes SquareColour{255, 255, 0, 255};  // rapids above Z 0: the small program
const TColorBytes BelowColour{0, 255, 255, 255};  // feed below Z 0: the first large program
const TColorBytes AboveColour{255, 0, 255, 255};  // feed above Z 0: the second large program

// A square of rapids over 0..20 mm: a path small enough to be built in the paint.
const std::vector<std::string> SquareProgram = {"G0 X20 Y0", "G0 X20 Y20", "G0 X0 Y20", "G0 X0 Y0"};

// A zigzag of `count` feed moves between X 40 and 80 over Y 0..60 at depth z:
// well above the worker's threshold, one vertex a line.
std::vector<std::string> Zigzag(int count, double z)
{
    std::vector<std::string> lines = {"G21 G90 G1 Z" + std::to_string(z) + " F3000"};
    for (int i = 1; i < count; ++i)
        lines.push_back("X" + std::to_string(i % 2 == 0 ? 40 : 80) + " Y" + std::to_string((i % 600) * 0.1));
    return lines;
}
constexpr int LargeLines = 3 * static_cast<int>(WorkerPathVertices) / 2;

int ColourPixels(const QImage& image, const TColorBytes& colour)
{
    return BlendedPixels(image, qRgb(colour.Red, colour.Green, colour.Blue),
                         qRgb(Background.R, Background.G, Background.B));
}

// Far above what the grid, the tool or the gizmo leave in these colours
// (none), far below what either path leaves face on.
constexpr int MinimumPathPixels = 100;
constexpr int NoPathPixels = 5;

class PathWorkerViewGLWindowTest : public TViewWindowTest<::testing::Test>
{
protected:
    void SetUp() override
    {
        TViewWindowTest::SetUp();
        if (IsSkipped())
            return;
        ViewSettings.Background = {Background.R, Background.G, Background.B, 255};
        ViewSettings.RapidAbove = SquareColour;
        ViewSettings.FeedBelow = BelowColour;
        ViewSettings.FeedAbove = AboveColour;
        ViewSettings.RapidBelow = AboveColour;
        ViewSettings.Grid = {70, 70, 70, 255};
        ViewSettings.Grid10 = {90, 90, 90, 255};
        Program = LoadProgram(SquareProgram);
        ASSERT_TRUE(OpenWindow(QStringLiteral("tool path"))) << "the view never painted";
        ShowAfter(0);
        ASSERT_GE(ColourPixels(GrabWindow(QStringLiteral("worker-square")), SquareColour), MinimumPathPixels);
        ASSERT_FALSE(Frame->PathBuilding()) << "a small path is built in the paint";
    }

    // Shows `program` as the main window does after a load.
    void Show(TGCodeProgram& program)
    {
        Frame->SetProgram(&program);
        Clock.AdvanceMs(1000);  // past the throttle: the request paints at once
        Frame->RequestRepaint(true, 0);
    }

    // Waits until the frame has taken a finished path and shown it.
    bool PathShown(int64_t buildsBefore)
    {
        return WaitFor([&] {
            return Frame->PathBuildCount() > buildsBefore && !Frame->PathBuilding() && !Frame->CanvasUpdatePending();
        });
    }
};

TEST_F(PathWorkerViewGLWindowTest, TheWindowPaintsThePathItHasWhileTheWorkerBuildsTheNewOne)
{
    const std::unique_ptr<TGCodeProgram> large = LoadProgram(Zigzag(LargeLines, -1.0));
    const int64_t builds = Frame->PathBuildCount();
    TPathBuildGate gate(*Frame);
    Show(*large);
    ASSERT_TRUE(WaitFor([&] { return gate.Reached(); })) << "no build reached the worker";
    EXPECT_TRUE(Frame->PathBuilding());
    EXPECT_NE(gate.Worker(), std::this_thread::get_id());

    // Held: the window's thread goes on with its events and paints the square.
    for (const auto& action : {+[](TFrameModel& frame) { frame.ViewXYZ(); },  //
                               +[](TFrameModel& frame) { frame.ViewXY(); }}) {
        const int64_t paints = Frame->CanvasPaintCount();
        action(*Frame);
        ShowAfter(paints);
        const QImage held = GrabWindow(QStringLiteral("worker-held"));
        EXPECT_GE(ColourPixels(held, SquareColour), MinimumPathPixels) << "the previous path is not on show";
        EXPECT_LE(ColourPixels(held, BelowColour), NoPathPixels) << "the new path shows before it is built";
    }
    EXPECT_EQ(Frame->PathBuildCount(), builds);
    EXPECT_TRUE(Frame->PathBuilding());

    gate.Release();
    ASSERT_TRUE(PathShown(builds)) << "the built path was never taken";
    const QImage built = GrabWindow(QStringLiteral("worker-built"));
    EXPECT_GE(ColourPixels(built, BelowColour), MinimumPathPixels) << "the new path is not on show";
    EXPECT_LE(ColourPixels(built, SquareColour), NoPathPixels) << "the previous path stayed";
    EXPECT_EQ(Frame->PathVertexCount(), LargeLines);
    EXPECT_EQ(Frame->PathBuildCount(), builds + 1);
    EXPECT_FALSE(gate.Stopped());
}

// Where a dense path overdraws itself the picture shows the path's colour,
// not the near-black of a buffer whose alpha the smoothed lines wore down,
// and the view's buffer stays opaque everywhere, whatever alpha the
// settings store with the background.
TEST_F(PathWorkerViewGLWindowTest, ADensePathShowsInItsColourFromAnOpaqueBuffer)
{
    // A rapid to the zigzag's corner first, so that no cut leads into it.
    std::vector<std::string> lines = Zigzag(LargeLines, -1.0);
    lines.insert(lines.begin(), "G21 G90 G0 X40 Y0");
    const std::unique_ptr<TGCodeProgram> dense = LoadProgram(lines);
    const int64_t builds = Frame->PathBuildCount();
    Show(*dense);
    ASSERT_TRUE(PathShown(builds));
    for (const uint8_t alpha : {uint8_t{255}, uint8_t{128}, uint8_t{0}}) {
        SCOPED_TRACE("background alpha " + std::to_string(alpha));
        ViewSettings.Background.Alpha = alpha;
        const int64_t paints = Frame->CanvasPaintCount();
        Frame->ApplyViewSettings();
        Clock.AdvanceMs(1000);
        Frame->RequestRepaint(false, 0);
        ShowAfter(paints);
        const QImage shown = GrabWindow(QStringLiteral("worker-dense-") + QGuiApplication::platformName() +
                                        QStringLiteral("-") + QString::number(alpha));

        // Every colour the view draws blends over the background, so nothing
        // it shows falls below half the background in every channel. The
        // zigzag's extent is what its colour marks; inside it the lines lie a
        // tenth of a millimetre apart, far closer than a pixel.
        const QRgb want = qRgb(BelowColour.Red, BelowColour.Green, BelowColour.Blue);
        const QRgb behind = qRgb(Background.R, Background.G, Background.B);
        int dark = 0;
        QRect extent;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb pixel = shown.pixel(x, y);
                if (qRed(pixel) < Background.R / 2 && qGreen(pixel) < Background.G / 2 &&
                    qBlue(pixel) < Background.B / 2)
                    ++dark;
                if (BlendShare(pixel, want, behind) >= 0.3)
                    extent |= QRect(x, y, 1, 1);
            }
        EXPECT_EQ(dark, 0) << "pixels near black";
        const int area = extent.width() * extent.height();
        EXPECT_GE(area, MinimumPathPixels) << "the path's colour is not on show";
        int full = 0;
        for (int y = extent.top(); y <= extent.bottom(); ++y)
            for (int x = extent.left(); x <= extent.right(); ++x)
                if (BlendShare(shown.pixel(x, y), want, behind) >= 0.9)
                    ++full;
        EXPECT_GE(full, area * 9 / 10) << "the dense path does not show in its colour over its " << extent.width()
                                       << " x " << extent.height() << " pixels";

        // The view's own buffer, which Qt composes by its alpha (its grab
        // reads the colours only): opaque everywhere. On the offscreen
        // platform the view shows a picture copied out of a buffer of its own.
        if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
            continue;
        auto* canvas = Frame->findChild<QOpenGLWidget*>();
        ASSERT_NE(canvas, nullptr) << "no OpenGL widget on " << QGuiApplication::platformName().toStdString();
        const int width = static_cast<int>(canvas->width() * canvas->devicePixelRatioF());
        const int height = static_cast<int>(canvas->height() * canvas->devicePixelRatioF());
        std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        canvas->makeCurrent();
        QOpenGLFunctions* gl = canvas->context()->functions();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, canvas->defaultFramebufferObject());
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        canvas->doneCurrent();
        int translucent = 0;
        for (size_t i = 3; i < rgba.size(); i += 4)
            if (rgba[i] != 255)
                ++translucent;
        EXPECT_EQ(translucent, 0) << "pixels of the view's " << width << " x " << height << " buffer are not opaque";
    }
}

// What ends a build under way before it is taken: once the call returns
// the worker has let go of the program (the test frees it then, as the main
// window frees a program it replaced), and that build's path never shows.
struct TBuildEnd
{
    const char* Name;
    void (*End)(TFrameModel& frame, TGCodeProgram& newer);
    bool NewerShows;  // else the program shown before comes back
};

const TBuildEnd BuildEnds[] = {
    {"a newer program", [](TFrameModel& frame, TGCodeProgram& newer) { frame.SetProgram(&newer); }, true},
    {"the window's stop", [](TFrameModel& frame, TGCodeProgram&) { frame.StopPathBuild(); }, false},
};

TEST_F(PathWorkerViewGLWindowTest, ABuildOvertakenOrStoppedLetsGoOfItsProgramAndNeverShows)
{
    for (const TBuildEnd& end : BuildEnds) {
        SCOPED_TRACE(end.Name);
        std::unique_ptr<TGCodeProgram> held = LoadProgram(Zigzag(LargeLines, -1.0));
        const std::unique_ptr<TGCodeProgram> newer = LoadProgram(Zigzag(LargeLines + 1000, 1.0));
        const int64_t builds = Frame->PathBuildCount();
        TPathBuildGate gate(*Frame);
        Show(*held);
        ASSERT_TRUE(WaitFor([&] { return gate.Reached(); }));

        end.End(*Frame, *newer);
        EXPECT_TRUE(gate.Stopped()) << "the held build was not stopped";
        EXPECT_FALSE(Frame->PathBuilding());
        held.reset();
        TGCodeProgram& shown = end.NewerShows ? *newer : *Program;
        Show(shown);
        ASSERT_TRUE(PathShown(builds));
        const QImage image = GrabWindow(QStringLiteral("worker-ended-") + QString::number(&end - BuildEnds));
        EXPECT_GE(ColourPixels(image, end.NewerShows ? AboveColour : SquareColour), MinimumPathPixels);
        EXPECT_LE(ColourPixels(image, BelowColour), NoPathPixels) << "the ended build's path shows";
        EXPECT_EQ(Frame->PathBuildCount(), builds + 1) << "the ended build was taken";
        EXPECT_EQ(Frame->PathVertexCount(), shown.LineCount());

        // Back to the square for the next case.
        const int64_t paints = Frame->CanvasPaintCount();
        Show(*Program);
        ShowAfter(paints);
    }
}

}  // namespace
