// The view frame drawing with a real OpenGL context (xcb under xvfb-run,
// Mesa's software renderer): screenshots of the four standard views of a
// sample program into build/screenshots/, with tolerant pixel probes for the
// path colours, the highlighted line and the travel line; the throttle and
// the rebuild rules of a frame that paints, on the manual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>

#include "FakePrompter.h"
#include "ViewTestSupport.h"
#include "platform/Clock.h"
#include "ui/view/FrameModel.h"

namespace {

constexpr int ShotWidth = 640;
constexpr int ShotHeight = 480;
// Lines are drawn smoothed, so a line's pixels are its colour blended over
// what lies behind it. A probe looks around the projected point for a pixel
// that is the wanted colour over the background at some coverage: at least
// MinCoverage, and off the blend by at most ColourTolerance per channel.
constexpr int ProbeRadius = 3;
constexpr int ColourTolerance = 30;
constexpr double MinCoverage = 0.4;
const TRgba Background{40, 40, 40, 255};

const TColorBytes RapidAbove{255, 255, 0, 255};
const TColorBytes RapidBelow{255, 0, 255, 255};
const TColorBytes FeedAbove{0, 255, 255, 255};
const TColorBytes FeedBelow{255, 140, 0, 255};
const TColorBytes Selected{255, 255, 255, 255};
const TRgba TravelColour{255, 77, 77, 255};

// Line 3 is highlighted; the controller stands at (120, -5, 0) mm.
const std::vector<std::string> SampleProgram = {
    "G0 X15 Y15 Z5",  // 0 rapid above
    "G1 Z-1 F300",  // 1 feed below
    "G1 X65",  // 2 feed below, along y 15
    "G1 Y55",  // 3 highlighted, along x 65
    "G1 X15",  // 4 feed below, along y 55
    "G0 Z5",  // 5 rapid above
    "G0 X85 Y75",  // 6 rapid above, diagonal
    "G1 Z2",  // 7 feed above
    "G1 Y25",  // 8 feed above, along x 85
    "G0 Z-3",  // 9 rapid below
    "G0 X95 Y5",  // 10 rapid below, diagonal
};
constexpr int32_t HighlightedLine = 3;
constexpr double PulsesPerMm = 100.0;

TRgba Rgba(const TColorBytes& c) { return {c.Red, c.Green, c.Blue, 255}; }

struct TProbe
{
    const char* What;
    double X, Y, Z;  // a point on the segment, mm
    TRgba Colour;
};

class ViewGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ViewTestApp();
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "the drawing tests need an OpenGL context on an X display (xcb under xvfb-run, as "
                            "scripts/test.sh runs them); the platform here is "
                         << QGuiApplication::platformName().toStdString();
        if (!CanMakeGLContext())
            GTEST_SKIP() << "no OpenGL context can be made on this display (Mesa's libgl1-mesa-dri missing?)";
        SetClock(&Clock);
        RestoreDefaultSettings();
        for (int axis = 0; axis < AxisCount; ++axis)
            AxisSettings[axis].PulsesPerMm = PulsesPerMm;
        ViewSettings.Background = {40, 40, 40, 255};
        ViewSettings.RapidAbove = RapidAbove;
        ViewSettings.RapidBelow = RapidBelow;
        ViewSettings.FeedAbove = FeedAbove;
        ViewSettings.FeedBelow = FeedBelow;
        ViewSettings.SelectedLine = Selected;
        Machine.Controller = {12000, -500, 0, 0, 0, 0};
        Program = LoadProgram(SampleProgram);
        Frame = std::make_unique<TFrameModel>();
        Frame->SetMachine(&Machine);
        Frame->resize(ShotWidth, ShotHeight);
        Frame->InitGL(Program.get());
        Frame->show();
        for (int i = 0; i < 20 && !Frame->IsGLReady(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(Frame->IsGLReady()) << "the frame did not come up although a context can be made";
        Frame->RequestRepaint(true, HighlightedLine);
        Clock.AdvanceMs(200);
        if (Frame->RepaintPending())
            Frame->TimerRepaintTimer();
        ASSERT_FALSE(Frame->RebuildPending());
        ASSERT_EQ(Frame->HighlightLine(), HighlightedLine);
    }
    void TearDown() override
    {
        Frame.reset();
        SetClock(nullptr);
        RestoreDefaultSettings();
    }

    QImage Shot(const char* name)
    {
        QImage image = Frame->Screenshot();
        EXPECT_FALSE(image.isNull());
        QDir().mkpath(QStringLiteral(MILLRUNE_SCREENSHOT_DIR));
        image.save(QStringLiteral(MILLRUNE_SCREENSHOT_DIR "/") + QString::fromUtf8(name) + QStringLiteral(".png"));
        return image.convertToFormat(QImage::Format_RGB32);
    }

    static int Distance(QRgb pixel, TRgba want)
    {
        return std::max(
            {std::abs(qRed(pixel) - want.R), std::abs(qGreen(pixel) - want.G), std::abs(qBlue(pixel) - want.B)});
    }
    // How much of `want` the pixel shows over the background, and how far it
    // is off that blend (the largest channel difference).
    static std::pair<double, int> Coverage(QRgb pixel, TRgba want)
    {
        const double p[3] = {double(qRed(pixel)), double(qGreen(pixel)), double(qBlue(pixel))};
        const double c[3] = {double(want.R), double(want.G), double(want.B)};
        const double b[3] = {double(Background.R), double(Background.G), double(Background.B)};
        double dot = 0.0;
        double norm = 0.0;
        for (int i = 0; i < 3; ++i) {
            dot += (p[i] - b[i]) * (c[i] - b[i]);
            norm += (c[i] - b[i]) * (c[i] - b[i]);
        }
        const double a = std::clamp(dot / norm, 0.0, 1.0);
        double off = 0.0;
        for (int i = 0; i < 3; ++i)
            off = std::max(off, std::fabs(p[i] - (b[i] + a * (c[i] - b[i]))));
        return {a, static_cast<int>(std::lround(off))};
    }
    ::testing::AssertionResult Probe(const QImage& image, const TProbe& probe)
    {
        const TViewTransform transform(Frame->Camera(), Frame->Pan(), image.width(), image.height());
        const auto at = transform.Project(probe.X, probe.Y, probe.Z);
        const int cx = static_cast<int>(std::lround(at.X));
        const int cy = static_cast<int>(std::lround(at.Y));
        double bestCoverage = -1.0;
        QRgb bestPixel = 0;
        for (int y = cy - ProbeRadius; y <= cy + ProbeRadius; ++y)
            for (int x = cx - ProbeRadius; x <= cx + ProbeRadius; ++x) {
                if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
                    continue;
                const auto [coverage, off] = Coverage(image.pixel(x, y), probe.Colour);
                if (off <= ColourTolerance && coverage > bestCoverage) {
                    bestCoverage = coverage;
                    bestPixel = image.pixel(x, y);
                }
            }
        if (bestCoverage >= MinCoverage)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << probe.What << " at pixel (" << cx << ", " << cy << "): best coverage " << bestCoverage << " by ("
            << qRed(bestPixel) << ", " << qGreen(bestPixel) << ", " << qBlue(bestPixel) << "), wanted ("
            << int(probe.Colour.R) << ", " << int(probe.Colour.G) << ", " << int(probe.Colour.B) << ")";
    }

    TManualClock Clock;
    TFakePrompter Prompter;
    TFakeViewMachine Machine;
    std::unique_ptr<TGCodeProgram> Program;
    std::unique_ptr<TFrameModel> Frame;
};

const TProbe FeedBelowProbe{"feed below Z 0", 42, 15, -1, Rgba(FeedBelow)};
const TProbe HighlightProbe{"highlighted line", 65, 33, -1, Rgba(Selected)};
const TProbe RapidAboveProbe{"rapid above Z 0", 50, 65, 5, Rgba(RapidAbove)};
const TProbe FeedAboveProbe{"feed above Z 0", 85, 47, 2, Rgba(FeedAbove)};
const TProbe RapidBelowProbe{"rapid below Z 0", 90, 15, -3, Rgba(RapidBelow)};
const TProbe TravelProbe{"travel line", 67.5, 5, 2.5, TravelColour};

TEST_F(ViewGLTest, FourViewsOfTheSampleProgram)
{
    Frame->ViewXY();
    const QImage xy = Shot("view-xy");
    for (const TProbe& probe :
         {FeedBelowProbe, HighlightProbe, RapidAboveProbe, FeedAboveProbe, RapidBelowProbe, TravelProbe})
        EXPECT_TRUE(Probe(xy, probe));

    Frame->ViewXZ();
    const QImage xz = Shot("view-xz");
    for (const TProbe& probe : {FeedBelowProbe, RapidAboveProbe, RapidBelowProbe, TravelProbe,
                                TProbe{"feed above Z 0", 85, 75, 3.5, Rgba(FeedAbove)}})
        EXPECT_TRUE(Probe(xz, probe));

    Frame->ViewYZ();
    const QImage yz = Shot("view-yz");
    for (const TProbe& probe : {HighlightProbe, RapidAboveProbe, FeedAboveProbe, RapidBelowProbe, TravelProbe})
        EXPECT_TRUE(Probe(yz, probe));

    Frame->ViewXYZ();
    const QImage xyz = Shot("view-xyz");
    for (const TProbe& probe : {HighlightProbe, RapidAboveProbe, TravelProbe})
        EXPECT_TRUE(Probe(xyz, probe));

    // Background where nothing is drawn (top left corner).
    EXPECT_LE(Distance(xy.pixel(3, 3), Background), 2);
    EXPECT_TRUE(Prompter.Asked.empty());
}

// While a drag moves the camera the scene is drawn smaller and unsmoothed,
// and stretched over the frame: every kind of move still shows in its
// colour where it lies, mid-drag and once the camera rests again.
TEST_F(ViewGLTest, EveryMoveShowsWhileTheCameraMoves)
{
    Frame->ViewXY();
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), Frame->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(Frame.get(), &event);
    };
    Clock.AdvanceMs(200);
    mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {112, 94}, Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(Frame->CameraMoving());
    const int64_t draws = Frame->SceneDrawCount();
    const QImage moving = Shot("view-moving");
    EXPECT_GT(Frame->SceneDrawCount(), draws);
    for (const TProbe& probe :
         {FeedBelowProbe, HighlightProbe, RapidAboveProbe, FeedAboveProbe, RapidBelowProbe, TravelProbe})
        EXPECT_TRUE(Probe(moving, probe)) << "mid-drag";

    mouse(QEvent::MouseButtonRelease, {112, 94}, Qt::LeftButton, Qt::NoButton);
    Frame->CameraSettled();
    ASSERT_FALSE(Frame->CameraMoving());
    const QImage rested = Shot("view-moved");
    for (const TProbe& probe :
         {FeedBelowProbe, HighlightProbe, RapidAboveProbe, FeedAboveProbe, RapidBelowProbe, TravelProbe})
        EXPECT_TRUE(Probe(rested, probe)) << "at rest";
}

TEST_F(ViewGLTest, TravelLineGoesOnceTheRunPassesLineZero)
{
    Machine.State = 1;
    Machine.Line = 4;
    Frame->Paint(true);  // as the main window's paint asks while the run goes
    const QImage running = Shot("view-running");
    EXPECT_FALSE(Probe(running, TravelProbe));
    EXPECT_TRUE(Probe(running, HighlightProbe));
    Machine.State = 0;
    Machine.Line = -1;
    Frame->Paint(true);
    EXPECT_TRUE(Probe(Shot("view-run-ended"), TravelProbe));
}

TEST_F(ViewGLTest, HighlightShowsOnlyWithARequestedRebuild)
{
    TManualClock& clock = Clock;
    const int64_t builds = Frame->PathBuildCount();
    // The same program, no rebuild asked: the path stays as built, highlight and all.
    clock.AdvanceMs(200);
    Frame->RequestRepaint(false, 6);
    EXPECT_EQ(Frame->PathBuildCount(), builds);
    EXPECT_TRUE(Probe(Shot("view-highlight-kept"), HighlightProbe));
    // A rebuild with another line moves the highlight.
    clock.AdvanceMs(200);
    Frame->RequestRepaint(true, 8);
    EXPECT_EQ(Frame->PathBuildCount(), builds + 1);
    const QImage moved = Shot("view-highlight-moved");
    EXPECT_FALSE(Probe(moved, HighlightProbe));
    EXPECT_TRUE(Probe(moved, TProbe{"highlighted line 8", 85, 47, 2, Rgba(Selected)}));
    // A program of another length is rebuilt without being asked.
    Program->Lines.push_back("G1 X0 Y0");
    const TDevicePosition start{};
    Program->Load(&Program->Lines, &start, true, false);
    clock.AdvanceMs(200);
    Frame->RequestRepaint(false, 0);
    EXPECT_EQ(Frame->PathBuildCount(), builds + 2);
}

TEST_F(ViewGLTest, ThrottleMergesRequestsAndDefersToTheTimer)
{
    TManualClock& clock = Clock;
    clock.AdvanceMs(1000);
    const int64_t paints = Frame->PaintCount();
    const int64_t builds = Frame->PathBuildCount();

    Frame->RequestRepaint(true, 2);  // long after the last paint: at once
    EXPECT_EQ(Frame->PaintCount(), paints + 1);
    EXPECT_EQ(Frame->PathBuildCount(), builds + 1);
    EXPECT_FALSE(Frame->RepaintPending());

    clock.AdvanceMs(20);
    Frame->RequestRepaint(true, 5);  // 20 ms later: deferred
    EXPECT_EQ(Frame->PaintCount(), paints + 1);
    EXPECT_TRUE(Frame->RepaintPending());
    EXPECT_TRUE(Frame->RebuildPending());
    Frame->RequestRepaint(false, 0);  // the main window's own paint must not cancel the rebuild
    EXPECT_TRUE(Frame->RebuildPending());
    EXPECT_EQ(Frame->HighlightLine(), 5);

    clock.AdvanceMs(20);
    Frame->TimerRepaintTimer();  // fired early (40 ms after the paint): the timer runs again
    EXPECT_EQ(Frame->PaintCount(), paints + 1);
    EXPECT_TRUE(Frame->RepaintPending());

    clock.AdvanceMs(RepaintTimerMs);
    Frame->TimerRepaintTimer();
    EXPECT_EQ(Frame->PaintCount(), paints + 2);
    EXPECT_FALSE(Frame->RepaintPending());
    EXPECT_FALSE(Frame->RebuildPending());
    EXPECT_EQ(Frame->PathBuildCount(), builds + 2);
    EXPECT_EQ(Frame->HighlightLine(), 5);

    // Camera entry points paint at once, outside the throttle.
    Frame->Zoom(1);
    Frame->ViewXYZ();
    EXPECT_EQ(Frame->PaintCount(), paints + 4);
    clock.AdvanceMs(10);
    Frame->RequestRepaint(false, 5);  // 10 ms after the last throttled paint: deferred still
    EXPECT_TRUE(Frame->RepaintPending());
}

TEST_F(ViewGLTest, PathLivesInOneVertexBuffer)
{
    EXPECT_EQ(Frame->PathVertexCount(), static_cast<int64_t>(SampleProgram.size()));
    EXPECT_EQ(Frame->PathBufferBytes(), Frame->PathVertexCount() * 16);
}

}  // namespace

namespace {

// A cut of 0.02 mm steps (a tenth of a pixel each at this zoom, as CAM
// output's arc chords are): the steps must add up to a solid line, not each
// pixel keep the faint share of the one step drawn first.
TEST_F(ViewGLTest, SubPixelStepsAddUpToASolidLine)
{
    std::vector<std::string> lines = {"G1 X12.5 Y25 Z-1 F300"};
    for (int i = 1; i <= 1750; ++i)
        lines.push_back("G1 X" + std::to_string(12.5 + 0.02 * i));
    Program = LoadProgram(lines);
    Frame->InitGL(Program.get());  // binds the new program (the context stays)
    Frame->ViewXY();
    Clock.AdvanceMs(200);
    Frame->RequestRepaint(true, -1);
    const QImage image = Shot("view-sub-pixel-steps");
    const TViewTransform transform(Frame->Camera(), Frame->Pan(), image.width(), image.height());
    const auto from = transform.Project(15.0, 25.0, -1.0);
    const auto to = transform.Project(45.0, 25.0, -1.0);
    // A smoothed line a pixel wide shares its colour between the rows it
    // straddles: a column holds the whole line when its rows' shares add up
    // to one pixel's worth, wherever the line falls between the rows.
    int columns = 0;
    int solid = 0;
    for (int x = static_cast<int>(from.X); x <= static_cast<int>(to.X); ++x) {
        ++columns;
        double total = 0.0;
        for (int y = static_cast<int>(from.Y) - 2; y <= static_cast<int>(from.Y) + 2; ++y) {
            const auto [coverage, off] = Coverage(image.pixel(x, y), Rgba(FeedBelow));
            if (off <= ColourTolerance)
                total += coverage;
        }
        solid += total >= 0.8 ? 1 : 0;
    }
    EXPECT_GE(columns, 100);
    // A grid line crosses the cut at x 20, 30 and 40 and hides it there (the
    // grid lies above the cut).
    EXPECT_GE(solid, columns - 9) << "of " << columns << " columns";
}

}  // namespace
