// A cut that runs along the lines of the grid, 1 mm under its plane, as the
// operator sees it: the window is grabbed (Qt's composition of the frame,
// not the view's own buffer) in each standard view at several zooms, once
// without the cut and once with it, and along every segment of the cut that
// the view does not see end on, the cut's colour must show over what was
// there before. Seen from above the grid lies in front of the cut; seen edge
// on from far out, the cut, the grid and the gizmo's axes fall on the same
// pixels. Neither may hide the cut. Default colours: what a new operator sees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QGuiApplication>

#include "ViewWindowSupport.h"

namespace {

// 1 mm deep, along the lines x = 0 (the grid's green axis line), y = 10 and
// x = 70 of the default 10 mm grid.
const std::vector<std::string> GridLineCut = {"G1 Z-1 F500", "G1 Y10", "G1 X70 Y10", "G1 X70 Y40"};
struct TSegment
{
    double X0, Y0, X1, Y1;
};
constexpr double CutDepth = -1.0;
constexpr double ToolX = -40.0;  // mm
constexpr double ToolY = -30.0;
const TSegment CutSegments[] = {{0, 0, 0, 10}, {0, 10, 70, 10}, {70, 10, 70, 40}};

// A probe point along a segment every this many pixels; a pixel within one
// pixel of it must show the cut.
constexpr double ProbeSpacing = 4.0;
constexpr int ProbeRadius = 1;
// Segments shorter than this on screen are seen end on (or are a dot at a
// far zoom): looked at only in their middle.
constexpr double EndOnPixels = 3.0;
// A smoothed line one pixel wide lying between two pixel rows covers each
// about half; the cut's colour must make up at least this share of a pixel
// over what the window shows there without the cut (BlendShare: the pixel
// must lie on that blend within its tolerance per channel).
constexpr double MinCoverage = 0.4;

QRgb Rgb(const TColorBytes& c) { return qRgb(c.Red, c.Green, c.Blue); }

class ViewGLWindowGridTest : public TViewWindowTest<::testing::Test>
{
protected:
    void SetUp() override
    {
        TViewWindowTest::SetUp();
        if (IsSkipped())
            return;
        Program = LoadProgram(GridLineCut);
        // The tool and its travel line to the cut's start stand away from the cut in every view.
        Machine.Controller[axX] = static_cast<int32_t>(std::lround(ToolX * PulsesPerUnit(axX)));
        Machine.Controller[axY] = static_cast<int32_t>(std::lround(ToolY * PulsesPerUnit(axY)));
        ASSERT_TRUE(OpenWindow()) << "the view never painted";
        ASSERT_TRUE(Prompter.Asked.empty());
    }

    // Runs `action` and lets Qt compose the window until the frame's exact
    // picture after it is what the window shows.
    template <typename TAction>
    void ShowAfter(TAction action)
    {
        const int64_t before = Frame->CanvasPaintCount();
        Clock.AdvanceMs(200);
        action();
        TViewWindowTest::ShowAfter(before);
    }

    // The window as shown, cut to the frame; saved as grid-line-<platform>-<name>.png.
    QImage Grab(const QString& name)
    {
        return GrabWindow(QStringLiteral("grid-line-") + QGuiApplication::platformName() + QStringLiteral("-") + name);
    }
};

TEST_F(ViewGLWindowGridTest, ACutAlongGridLinesShowsInEveryViewAtEveryZoom)
{
    const QRgb cut = Rgb(ViewSettings.FeedBelow);
    const auto empty = LoadProgram({});
    struct TView
    {
        const char* Name;
        void (TFrameModel::*Set)();
    };
    const TView views[] = {
        {"xy", &TFrameModel::ViewXY},
        {"xz", &TFrameModel::ViewXZ},
        {"yz", &TFrameModel::ViewYZ},
        {"xyz", &TFrameModel::ViewXYZ},
    };
    // Scale 1 shows the table's corner; 4 is close up (the cut leaves the
    // window: only what is inside is probed); 0.2 and 0.05 are far out,
    // where the 1 mm between the cut and the grid's plane is less than a
    // pixel and the grid lines are a few pixels apart or closer.
    const float scales[] = {1.0f, 4.0f, 0.2f, 0.05f};

    for (const TView& view : views) {
        for (const float scale : scales) {
            const QString name = QString::fromLatin1(view.Name) + QStringLiteral("-x") + QString::number(scale);
            SCOPED_TRACE(name.toStdString());
            // What the window shows there without the cut (grid, gizmo,
            // background), then with it.
            ShowAfter([&] {
                (Frame->*view.Set)();
                Frame->SetScale(scale);
                Frame->SetProgram(empty.get());
                Frame->RequestRepaint(true, 0);
            });
            const QImage without = Grab(name + QStringLiteral("-without"));
            ShowAfter([&] {
                Frame->SetProgram(Program.get());
                Frame->RequestRepaint(true, 0);
            });
            const QImage shown = Grab(name);
            ASSERT_EQ(shown.size(), without.size());

            const TViewTransform transform(Frame->Camera(), Frame->Pan(), shown.width(), shown.height());
            int probes = 0;
            int found = 0;
            std::string missed;
            for (const TSegment& segment : CutSegments) {
                const auto a = transform.Project(segment.X0, segment.Y0, CutDepth);
                const auto b = transform.Project(segment.X1, segment.Y1, CutDepth);
                const double length = std::hypot(b.X - a.X, b.Y - a.Y);
                const int steps = length < EndOnPixels ? 0 : static_cast<int>(length / ProbeSpacing);
                for (int i = 0; i <= steps; ++i) {
                    // Not at the ends, where the segments meet.
                    const double t = steps == 0 ? 0.5 : 0.1 + 0.8 * i / steps;
                    const int x = static_cast<int>(std::floor(a.X + t * (b.X - a.X)));
                    const int y = static_cast<int>(std::floor(a.Y + t * (b.Y - a.Y)));
                    if (x < ProbeRadius || y < ProbeRadius || x >= shown.width() - ProbeRadius ||
                        y >= shown.height() - ProbeRadius)
                        continue;
                    ++probes;
                    double best = 0.0;
                    for (int dy = -ProbeRadius; dy <= ProbeRadius; ++dy)
                        for (int dx = -ProbeRadius; dx <= ProbeRadius; ++dx)
                            best = std::max(
                                best, BlendShare(shown.pixel(x + dx, y + dy), cut, without.pixel(x + dx, y + dy)));
                    if (best >= MinCoverage)
                        ++found;
                    else if (missed.size() < 200)
                        missed += " (" + std::to_string(x) + "," + std::to_string(y) + ")";
                }
            }
            EXPECT_GT(probes, 0) << "the cut is not in the window";
            EXPECT_EQ(found, probes) << "the cut's colour is missing at" << missed;
        }
    }
    EXPECT_TRUE(Prompter.Asked.empty());
}

}  // namespace
