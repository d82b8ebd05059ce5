// The camera as plain logic: zoom steps, the wheel, the projection box, the
// standard views, the tool model's choice, mouse drags, the paint transform
// and the repaint throttle on the manual clock.

#include <gtest/gtest.h>

#include <vector>

#include "platform/Clock.h"
#include "ui/view/Camera.h"

namespace {

// ---- zoom and wheel -------------------------------------------------------------------

struct TZoomCase
{
    float Scale;
    int N;
    float Expected;
};

class ZoomTest : public ::testing::TestWithParam<TZoomCase>
{};

TEST_P(ZoomTest, StepsByScale)
{
    const TZoomCase& c = GetParam();
    EXPECT_NEAR(ZoomScale(c.Scale, c.N), c.Expected, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Table, ZoomTest,
                         ::testing::Values(TZoomCase{1.0f, -1, 0.99f},  // at 1.0 the fine step
                                           TZoomCase{1.0f, 1, 1.01f},
                                           TZoomCase{1.01f, 1, 1.11f},  // above 1.0 the coarse step
                                           TZoomCase{1.11f, -1, 1.01f},
                                           TZoomCase{0.01f, -1, 0.01f},  // never below 0.01
                                           TZoomCase{0.05f, -10, 0.01f}, TZoomCase{2.0f, 3, 2.3f},
                                           TZoomCase{0.5f, 2, 0.52f}, TZoomCase{1.0f, 0, 1.0f}));

TEST(WheelTest, WholeNotchesTruncatedTowardZero)
{
    const std::vector<std::pair<int, int>> cases = {{119, 0}, {120, 1}, {-119, 0}, {-240, -2}, {360, 3}, {-121, -1}};
    for (const auto& [delta, steps] : cases)
        EXPECT_EQ(WheelSteps(delta), steps) << "delta " << delta;
}

TEST(WheelTest, TwoStepsDownFromOneAndAHalf)
{
    // -240 is two steps of the size that the scale before the call chooses.
    EXPECT_NEAR(ZoomScale(1.5f, WheelSteps(-240)), 1.3f, 1e-5);
    EXPECT_NEAR(ZoomScale(1.0f, WheelSteps(119)), 1.0f, 1e-6);
}

// ---- projection -----------------------------------------------------------------------

struct TProjectionCase
{
    int Width;
    int Height;
    TOrthoBox Expected;
};

class ProjectionTest : public ::testing::TestWithParam<TProjectionCase>
{};

TEST_P(ProjectionTest, BoundsStretchAlongTheLongerSide)
{
    const TProjectionCase& c = GetParam();
    TModelCamera camera;  // bounds -10 .. 100, depth factor 100
    const TOrthoBox box = ProjectionBox(camera, c.Width, c.Height);
    EXPECT_DOUBLE_EQ(box.Left, c.Expected.Left);
    EXPECT_DOUBLE_EQ(box.Right, c.Expected.Right);
    EXPECT_DOUBLE_EQ(box.Bottom, c.Expected.Bottom);
    EXPECT_DOUBLE_EQ(box.Top, c.Expected.Top);
    EXPECT_DOUBLE_EQ(box.Near, -8000.0);
    EXPECT_DOUBLE_EQ(box.Far, 8000.0);
}

INSTANTIATE_TEST_SUITE_P(Table, ProjectionTest,
                         ::testing::Values(TProjectionCase{200, 100, {-20, 200, -10, 100, 0, 0}},
                                           TProjectionCase{100, 200, {-10, 100, -20, 200, 0, 0}},
                                           TProjectionCase{100, 100, {-10, 100, -10, 100, 0, 0}},
                                           TProjectionCase{300, 100, {-30, 300, -10, 100, 0, 0}}));

TEST(ProjectionTest, ZoomSettingsSetDepthAndHighBound)
{
    TModelCamera camera;
    camera.DepthFactor = 2.0f;
    camera.ProjHigh = 50.0f;
    const TOrthoBox box = ProjectionBox(camera, 100, 100);
    EXPECT_DOUBLE_EQ(box.Top, 50.0);
    EXPECT_DOUBLE_EQ(box.Right, 50.0);
    EXPECT_DOUBLE_EQ(box.Near, -160.0);
    EXPECT_DOUBLE_EQ(box.Far, 160.0);
}

// ---- standard views and the tool model -------------------------------------------------

TEST(StandardViewTest, Rotations)
{
    EXPECT_EQ(StandardViewRotation(TStandardView::XY), (std::array<int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(StandardViewRotation(TStandardView::XZ), (std::array<int32_t, 3>{-900, 0, 0}));
    EXPECT_EQ(StandardViewRotation(TStandardView::YZ), (std::array<int32_t, 3>{0, 900, 0}));
    EXPECT_EQ(StandardViewRotation(TStandardView::XYZ), (std::array<int32_t, 3>{250, -250, 50}));
}

TEST(ToolShapeTest, Table)
{
    struct TCase
    {
        int32_t X, Y, Z;
        TToolShape Shape;
    };
    const std::vector<TCase> cases = {
        {0, 0, 0, TToolShape::Cross},   {250, -250, 50, TToolShape::Model}, {-900, 0, 0, TToolShape::Model},
        {10, 10, 0, TToolShape::Cross}, {0, 900, 0, TToolShape::Model},     {0, 0, 10, TToolShape::Model},
        {15, 15, 0, TToolShape::Model}, {-15, -14, 0, TToolShape::Cross},   {20, -20, 0, TToolShape::Cross},
    };
    for (const TCase& c : cases) {
        TModelCamera camera;
        camera.RotX = c.X;
        camera.RotY = c.Y;
        camera.RotZ = c.Z;
        EXPECT_EQ(ToolShapeFor(camera), c.Shape) << c.X << " " << c.Y << " " << c.Z;
    }
}

// ---- mouse ----------------------------------------------------------------------------

TEST(MouseTest, RightDragRotatesOneTenthDegreePerPixel)
{
    TModelCamera camera;
    TViewPan pan;
    TViewMouse mouse;
    mouse.Press(100, 100);
    EXPECT_TRUE(mouse.Move(130, 80, true, 400, 300, camera, pan));
    EXPECT_EQ(camera.RotY, 30);  // x grew by 30
    EXPECT_EQ(camera.RotX, 20);  // y fell by 20
    EXPECT_TRUE(mouse.Move(120, 90, true, 400, 300, camera, pan));  // from the last position
    EXPECT_EQ(camera.RotY, 20);
    EXPECT_EQ(camera.RotX, 10);
    EXPECT_FLOAT_EQ(pan.X, 0.0f);
    EXPECT_FLOAT_EQ(pan.Y, 0.0f);
}

TEST(MouseTest, LeftDragPansBySmallerSide)
{
    TModelCamera camera;  // span 110
    TViewPan pan;
    TViewMouse mouse;
    mouse.Press(10, 10);
    EXPECT_TRUE(mouse.Move(32, 21, false, 400, 220, camera, pan));  // smaller side 220
    EXPECT_FLOAT_EQ(pan.X, 22.0f * 110.0f / 220.0f);
    EXPECT_FLOAT_EQ(pan.Y, -11.0f * 110.0f / 220.0f);  // screen y down is model y down
    EXPECT_EQ(camera.RotX, 0);
    EXPECT_EQ(camera.RotY, 0);
}

TEST(MouseTest, NoDragWithoutPressAfterLeaveOrRelease)
{
    TModelCamera camera;
    TViewPan pan;
    TViewMouse mouse;
    EXPECT_FALSE(mouse.Move(50, 50, true, 400, 300, camera, pan));
    mouse.Press(10, 10);
    mouse.Leave();  // the pointer left, and came back without a button
    EXPECT_FALSE(mouse.Move(50, 50, false, 400, 300, camera, pan));
    mouse.Press(10, 10);
    mouse.Release();
    EXPECT_FALSE(mouse.Move(50, 50, true, 400, 300, camera, pan));
    mouse.Press(10, 10);
    EXPECT_FALSE(mouse.Move(50, 50, true, 0, 300, camera, pan));  // empty client area
    EXPECT_EQ(camera.RotX, 0);
    EXPECT_EQ(camera.RotY, 0);
    EXPECT_FLOAT_EQ(pan.X, 0.0f);
}

// ---- the paint transform ---------------------------------------------------------------

TEST(TransformTest, TopViewMapsModelToWindow)
{
    TModelCamera camera;  // -10 .. 100 on a 110 x 110 window: one pixel per mm
    const TViewTransform t(camera, {}, 110, 110);
    const auto origin = t.Project(0, 0, 0);
    EXPECT_NEAR(origin.X, 10.0, 1e-9);
    EXPECT_NEAR(origin.Y, 100.0, 1e-9);
    const auto p = t.Project(50, 20, 0);
    EXPECT_NEAR(p.X, 60.0, 1e-9);
    EXPECT_NEAR(p.Y, 80.0, 1e-9);
    // A point above the table is nearer the viewer.
    EXPECT_LT(t.Project(0, 0, 5).Depth, origin.Depth);
}

TEST(TransformTest, ScaleAndPanAndFrontView)
{
    TModelCamera camera;
    camera.Scale = 2.0f;
    const TViewTransform scaled(camera, {5.0f, 0.0f}, 110, 110);
    EXPECT_NEAR(scaled.Project(10, 0, 0).X, 10.0 + 5.0 + 20.0, 1e-9);
    const TViewTransform gizmo(camera, {5.0f, 0.0f}, 110, 110, false);
    EXPECT_NEAR(gizmo.Project(10, 0, 0).X, 10.0 + 5.0 + 10.0, 1e-9);

    camera.Scale = 1.0f;
    camera.RotX = -900;  // XZ: Z points up the window
    const TViewTransform front(camera, {}, 110, 110);
    const auto p = front.Project(30, 0, 40);
    EXPECT_NEAR(p.X, 40.0, 1e-6);
    EXPECT_NEAR(p.Y, 100.0 - 40.0, 1e-6);
}

// ---- throttle -------------------------------------------------------------------------

class ThrottleTest : public ::testing::Test
{
protected:
    void SetUp() override { SetClock(&Clock); }
    void TearDown() override { SetClock(nullptr); }
    TManualClock Clock;
    TRepaintThrottle Throttle;
};

TEST_F(ThrottleTest, PaintsOnlyAfterTheGap)
{
    EXPECT_TRUE(Throttle.Request(50));  // the clock starts a second after the last paint
    Clock.AdvanceMs(50);
    EXPECT_FALSE(Throttle.Request(50));  // not more than 50 ms
    Clock.AdvanceMs(1);
    EXPECT_TRUE(Throttle.Request(50));
    Clock.AdvanceMs(11);
    EXPECT_TRUE(Throttle.Request(10));  // after a resize the gap is 10 ms
}

TEST_F(ThrottleTest, TwoRequestsTwentyMillisecondsApart)
{
    EXPECT_TRUE(Throttle.Request(50));
    Clock.AdvanceMs(60);
    EXPECT_TRUE(Throttle.Request(50));  // 60 ms since the last paint: paints
    Clock.AdvanceMs(20);
    EXPECT_FALSE(Throttle.Request(50));  // 20 ms: deferred to the timer
    Clock.AdvanceMs(RepaintTimerMs);
    EXPECT_TRUE(Throttle.Request(50));  // the timer's paint, 120 ms after the last
}

TEST_F(ThrottleTest, SlowPaintWidensTheGap)
{
    EXPECT_TRUE(Throttle.Request(50));
    Throttle.SetLastPaintDuration(300);
    Clock.AdvanceMs(340);
    EXPECT_FALSE(Throttle.Request(50));  // 50 + 300 allowed
    Clock.AdvanceMs(11);
    EXPECT_TRUE(Throttle.Request(50));
    Throttle.SetLastPaintDuration(40);  // not above the limit: the plain gap
    Clock.AdvanceMs(51);
    EXPECT_TRUE(Throttle.Request(50));
}

}  // namespace
