// The view as the operator sees it: the frame inside a window, grabbed as the
// window shows it (the window's own grab through Qt's composition, and on an
// X display the screen's pixels of the window too), after every action that
// repaints it: loading, zoom in and out, each standard view, the grid toggle,
// the wheel, a rotating drag, a panning drag and a resize. Each grab must hold
// the path: one program of straight G1 lines and one of arcs only, whose
// 0.1 mm chords are about half a pixel each. Then the machine moving the tool
// and the listing choosing a line: the tool and the highlight move on screen
// while the path is neither rebuilt nor drawn again.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include "ViewWindowSupport.h"

namespace {

const TRgba Background{40, 40, 40, 255};
const TColorBytes PathColour{0, 255, 255, 255};  // every move, above and below Z 0
const TColorBytes SelectedColour{255, 255, 255, 255};

// Both programs cut 1 mm deep, below the grid's plane: seen edge on (the
// XZ and YZ views) a path in that plane would lie behind the grid's front line.
// Straight lines around and across an 80 x 60 mm field, from the origin.
const std::vector<std::string> LinesProgram = {
    "G1 Z-1 F500", "G1 X80", "G1 Y60", "G1 X0", "G1 Y10", "G1 X70 Y50", "G1 X10 Y50", "G1 X70 Y10", "G1 X0 Y0",
};
// Only arcs: a helical half circle from the origin down to Z -1 at (40, 30)
// and three full circles through that point (radius 10, 20, 15), inside the
// same field; every chord 0.1 mm long.
const std::vector<std::string> ArcsProgram = {
    "G2 X40 Y30 Z-1 I20 J15 F500",
    "G2 X40 Y30 I10 J0",
    "G3 X40 Y30 I20 J0",
    "G2 X40 Y30 I0 J15",
};

struct TProgramCase
{
    const char* Name;
    const std::vector<std::string>* Lines;
};

// Pixels showing the path's colour over the background at some coverage.
int PathPixels(const QImage& image, TRgba colour)
{
    return BlendedPixels(image, qRgb(colour.R, colour.G, colour.B), qRgb(Background.R, Background.G, Background.B));
}

class ViewGLWindowTest : public TViewWindowTest<::testing::TestWithParam<TProgramCase>>
{
protected:
    void SetUp() override
    {
        TViewWindowTest::SetUp();
        if (IsSkipped())
            return;
        ViewSettings.Background = {Background.R, Background.G, Background.B, 255};
        ViewSettings.FeedAbove = PathColour;
        ViewSettings.FeedBelow = PathColour;
        ViewSettings.RapidAbove = PathColour;
        ViewSettings.RapidBelow = PathColour;
        ViewSettings.SelectedLine = SelectedColour;
        ViewSettings.Grid = {70, 70, 70, 255};
        ViewSettings.Grid10 = {90, 90, 90, 255};

        Program = LoadProgram(*GetParam().Lines);
        ASSERT_TRUE(OpenWindow(QStringLiteral("tool path"))) << "the view never painted";
        ASSERT_TRUE(Prompter.Asked.empty());
    }

    // The window's first showing done: its first paint made and every paint
    // the frame asked for since carried out.
    void SettleWindow()
    {
        EXPECT_TRUE(WaitFor([&] { return Frame->CanvasPaintCount() > 0 && !Frame->CanvasUpdatePending(); }))
            << "the view did not settle";
    }

    // <platform>-<case>-<step>: the name of a step's pictures.
    QString ShotName(const std::string& step) const
    {
        return QGuiApplication::platformName() + QStringLiteral("-") +
            QString::fromStdString(std::string(GetParam().Name) + "-" + step);
    }
    // The window as shown, cut to the frame; saved as window-<name>.png.
    QImage Grab(const std::string& step) { return GrabWindow(QStringLiteral("window-") + ShotName(step)); }
    // The screen's pixels where the window stands (the X server's, or the
    // offscreen platform's picture of its windows).
    QImage ScreenGrab(const std::string& step)
    {
        const QPoint at = Frame->mapTo(Window.get(), QPoint(0, 0));
        QImage screen = Window->screen()->grabWindow(Window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        SaveShot(screen, QStringLiteral("screen-") + ShotName(step));
        return screen.copy(QRect(at * screen.devicePixelRatio(), Frame->size() * screen.devicePixelRatio()));
    }

    // The path must be on screen after `action`, in both grabs.
    void ExpectPathAfter(const std::string& step, int minimum)
    {
        const QImage shown = Grab(step);
        const int pixels = PathPixels(shown, {PathColour.Red, PathColour.Green, PathColour.Blue, 255});
        EXPECT_GE(pixels, minimum) << "path pixels in the window's grab after " << step << " (moving "
                                   << Frame->CameraMoving() << ", level " << Frame->DrawnPathLevel() << ", size "
                                   << shown.width() << "x" << shown.height() << ")";
        // The X server shows a swapped frame a little later than the paint
        // that made it, later still on a loaded machine: look again while
        // the events go on, for at most a few seconds.
        QImage screen = ScreenGrab(step);
        if (!screen.isNull()) {
            const TRgba colour{PathColour.Red, PathColour.Green, PathColour.Blue, 255};
            int onScreen = PathPixels(screen, colour);
            for (int attempt = 0; attempt < 60 && onScreen < minimum; ++attempt) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                screen = ScreenGrab(step);
                onScreen = PathPixels(screen, colour);
            }
            EXPECT_GE(onScreen, minimum) << "path pixels on the screen after " << step;
        }
        LastPixels = pixels;
    }

    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), Frame->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(Frame, &event);
    }

    int LastPixels = 0;
};

// A hundred pixels is well below what either program leaves in any of these
// views (a thousand and more face on, a few hundred edge on) and well above
// what the grid, the tool and the gizmo leave in the path colour (none).
constexpr int MinimumPathPixels = 100;

TEST_P(ViewGLWindowTest, PathShowsAfterEveryAction)
{
    int64_t before = Frame->CanvasPaintCount();
    Clock.AdvanceMs(200);
    Frame->RequestRepaint(true, 0);  // as the window does after loading
    ShowAfter(before);
    ExpectPathAfter("load", MinimumPathPixels);
    const int loaded = LastPixels;

    struct TAction
    {
        const char* Step;
        std::function<void()> Run;
    };
    const std::vector<TAction> actions = {
        {"zoom-in", [&] { Frame->Zoom(1); }},
        {"zoom-out", [&] { Frame->Zoom(-1); }},
        {"view-xz", [&] { Frame->ViewXZ(); }},
        {"view-yz", [&] { Frame->ViewYZ(); }},
        {"view-xyz", [&] { Frame->ViewXYZ(); }},
        {"view-xy", [&] { Frame->ViewXY(); }},
        {"grid-off", [&] { Frame->SetGridVisible(false); }},
        {"grid-on", [&] { Frame->SetGridVisible(true); }},
        {"wheel",
         [&] {
             QWheelEvent event(QPointF(50, 50), Frame->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(Frame, &event);
         }},
        {"rotate-drag",
         [&] {
             Clock.AdvanceMs(200);
             Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
             Mouse(QEvent::MouseMove, {160, 130}, Qt::NoButton, Qt::RightButton);
             Mouse(QEvent::MouseButtonRelease, {160, 130}, Qt::RightButton, Qt::NoButton);
         }},
        {"pan-drag",
         [&] {
             Clock.AdvanceMs(200);
             Mouse(QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
             Mouse(QEvent::MouseMove, {120, 90}, Qt::NoButton, Qt::LeftButton);
             Mouse(QEvent::MouseButtonRelease, {120, 90}, Qt::LeftButton, Qt::NoButton);
         }},
        {"resize",
         [&] {
             Clock.AdvanceMs(200);
             Window->resize(560, 600);
             // The frame takes its new size now, not at a later pass of the
             // layout: the paint waited for is one at the new size.
             Window->layout()->activate();
         }},
    };
    for (const TAction& action : actions) {
        before = Frame->CanvasPaintCount();
        action.Run();
        ShowAfter(before);
        EXPECT_GT(Frame->CanvasPaintCount(), before) << action.Step << " did not repaint";
        ExpectPathAfter(action.Step, MinimumPathPixels);
    }
    // Face on again after the drags: about as much path as after loading
    // (the drags turned the view by a few degrees and panned it a little).
    Frame->ViewXY();
    before = Frame->CanvasPaintCount();
    Mouse(QEvent::MouseButtonDblClick, {80, 80}, Qt::LeftButton, Qt::LeftButton);  // scale 1, no pan
    ShowAfter(before);
    ExpectPathAfter("reset", loaded / 2);
    EXPECT_TRUE(Prompter.Asked.empty());
}

TEST_P(ViewGLWindowTest, ToolAndHighlightMoveWithoutDrawingThePathAgain)
{
    int64_t before = Frame->CanvasPaintCount();
    Clock.AdvanceMs(200);
    Frame->RequestRepaint(true, 0);
    ShowAfter(before);
    SettleWindow();
    const int64_t builds = Frame->PathBuildCount();
    const int64_t sceneDraws = Frame->SceneDrawCount();
    const TRgba selected{SelectedColour.Red, SelectedColour.Green, SelectedColour.Blue, 255};
    const int toolAtOrigin = PathPixels(Grab("tool-origin"), selected);

    // The machine moves the tool to (40, 30) mm.
    const double ppmX = PulsesPerUnit(axX);
    const double ppmY = PulsesPerUnit(axY);
    Machine.Controller[axX] = static_cast<int32_t>(std::lround(40.0 * ppmX));
    Machine.Controller[axY] = static_cast<int32_t>(std::lround(30.0 * ppmY));
    Clock.AdvanceMs(200);
    before = Frame->CanvasPaintCount();
    Frame->PollMachine();
    ShowAfter(before);
    EXPECT_GT(Frame->CanvasPaintCount(), before) << "the motion poll did not repaint";
    const QImage moved = Grab("tool-moved");
    // The flat cross (selected colour, 20 mm wide) stands at (40, 30) now.
    const TViewTransform transform(Frame->Camera(), Frame->Pan(), moved.width(), moved.height());
    const auto at = transform.Project(40.0, 30.0, 0.0);
    int crossPixels = 0;
    for (int dy = -30; dy <= 30; ++dy)
        for (int dx = -30; dx <= 30; ++dx) {
            const int x = static_cast<int>(at.X) + dx;
            const int y = static_cast<int>(at.Y) + dy;
            if (x >= 0 && y >= 0 && x < moved.width() && y < moved.height())
                crossPixels += PathPixels(moved.copy(x, y, 1, 1), selected);
        }
    EXPECT_GE(crossPixels, 40) << "the tool cross is not at the machine's position";
    EXPECT_GT(toolAtOrigin, 0);
    EXPECT_EQ(Frame->PathBuildCount(), builds);
    EXPECT_EQ(Frame->SceneDrawCount(), sceneDraws) << "the scene was drawn again for a tool move";

    // No motion: the poll asks for nothing.
    Clock.AdvanceMs(200);
    const int64_t paints = Frame->PaintCount();
    Frame->PollMachine();
    EXPECT_EQ(Frame->PaintCount(), paints);

    // The listing chooses line 1: highlighted over the path, nothing rebuilt or redrawn.
    Clock.AdvanceMs(200);
    before = Frame->CanvasPaintCount();
    Frame->HighlightLine(1);
    ShowAfter(before);
    EXPECT_EQ(Frame->ShownHighlightLine(), 1);
    const int lit = PathPixels(Grab("highlight-1"), selected);
    EXPECT_GE(lit - crossPixels, MinimumPathPixels) << "the highlighted line does not show";
    EXPECT_EQ(Frame->PathBuildCount(), builds);
    EXPECT_EQ(Frame->SceneDrawCount(), sceneDraws);
    // A line that draws nothing (past the end): only the cross is left in the selected colour.
    Clock.AdvanceMs(200);
    before = Frame->CanvasPaintCount();
    Frame->HighlightLine(1000);
    ShowAfter(before);
    EXPECT_LT(PathPixels(Grab("highlight-none"), selected), lit - MinimumPathPixels);
    EXPECT_EQ(Frame->PathBuildCount(), builds);
}

// Zoomed out as far as the view goes, the whole program is a few pixels
// across and every segment of it far below a pixel; the highlighted line
// must still show in the selected colour (the circle of line 1 is 20 mm
// across, about one pixel here).
// A solid square of three pixels and more: what an operator finds.
constexpr int FarHighlightPixels = 9;

TEST_P(ViewGLWindowTest, HighlightShowsAtTheFarthestZoom)
{
    // The tool cross (selected colour too) stands well away from the program.
    Machine.Controller[axX] = static_cast<int32_t>(std::lround(-2000.0 * PulsesPerUnit(axX)));
    Clock.AdvanceMs(200);
    Frame->PollMachine();
    Frame->SetScale(MinScale);
    int64_t before = Frame->CanvasPaintCount();
    Clock.AdvanceMs(200);
    Frame->HighlightLine(1000);  // nothing highlighted
    ShowAfter(before);
    const TRgba selected{SelectedColour.Red, SelectedColour.Green, SelectedColour.Blue, 255};
    const int unlit = PathPixels(Grab("far-none"), selected);

    before = Frame->CanvasPaintCount();
    Clock.AdvanceMs(200);
    Frame->HighlightLine(1);
    ShowAfter(before);
    const QImage lit = Grab("far-highlight-1");
    EXPECT_GE(PathPixels(lit, selected) - unlit, FarHighlightPixels)
        << "the highlighted line does not show at the farthest zoom";
    // And where the program lies: within a few pixels of the circle's centre (40, 30).
    const TViewTransform transform(Frame->Camera(), Frame->Pan(), lit.width(), lit.height());
    const auto at = transform.Project(40.0, 30.0, -1.0);
    const QImage around = lit.copy(static_cast<int>(at.X) - 6, static_cast<int>(at.Y) - 6, 13, 13);
    EXPECT_GE(PathPixels(around, selected), FarHighlightPixels) << "no highlight near the circle";
}

INSTANTIATE_TEST_SUITE_P(Programs, ViewGLWindowTest,
                         ::testing::Values(TProgramCase{"lines", &LinesProgram}, TProgramCase{"arcs", &ArcsProgram}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
