// The camera's rules as plain arithmetic; the frame applies them with OpenGL.

#include "ui/view/Camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdlib>

#include "platform/Clock.h"

namespace {

constexpr float FineZoomStep = 0.01f;  // at or below scale 1.0
constexpr float CoarseZoomStep = 0.1f;  // above scale 1.0
constexpr int WheelDeltaPerStep = 120;
constexpr double DepthPerFactor = 80.0;  // near and far at ±80 × depth factor
constexpr int32_t ToolModelTurn = 29;  // tenths of a degree; see ToolShapeFor
constexpr double Pi = std::numbers::pi;

}  // namespace

// The step follows the current scale, not the result. Example: from 1.0 with n = +1 the fine step
// gives 1.01, and from 1.01 the next step gives 1.11. From 0.05 with n = -10 the result is -0.05,
// which is clamped to 0.01.
float ZoomScale(float scale, int n)
{
    const float step = scale > 1.0f ? CoarseZoomStep : FineZoomStep;
    const float result = scale + static_cast<float>(n) * step;
    return result < MinScale ? MinScale : result;
}

int WheelSteps(int delta)
{
    // Example: a delta of 240 gives 2 and -90 gives 0, so a partial notch zooms nothing.
    return delta / WheelDeltaPerStep;  // C++ division truncates toward zero
}

// Divides by width or height, so both must be above zero. Example: ProjLow -10, ProjHigh 100 at
// 200x100 gives Left -20, Right 200, Bottom -10, Top 100. DepthFactor 100 puts Near and Far at
// ±8000.
TOrthoBox ProjectionBox(const TModelCamera& camera, int width, int height)
{
    TOrthoBox box;
    const double low = camera.ProjLow;
    const double high = camera.ProjHigh;
    const double w = width;
    const double h = height;
    // The longer side is stretched so that one projection unit covers as many pixels across as
    // down.
    if (width > height) {
        box.Left = low * w / h;
        box.Right = high * w / h;
        box.Bottom = low;
        box.Top = high;
    } else {
        box.Left = low;
        box.Right = high;
        box.Bottom = low * h / w;
        box.Top = high * h / w;
    }
    box.Near = -DepthPerFactor * camera.DepthFactor;
    box.Far = DepthPerFactor * camera.DepthFactor;
    return box;
}

std::array<int32_t, 3> StandardViewRotation(TStandardView view)
{
    switch (view) {
    // Tenths of a degree: XZ is -90° about X, YZ is 90° about Y, and XYZ is 25°, -25° and 5°.
    case TStandardView::XY: return {0, 0, 0};
    case TStandardView::XZ: return {-900, 0, 0};
    case TStandardView::YZ: return {0, 900, 0};
    case TStandardView::XYZ: return {250, -250, 50};
    }
    // Reached only for a value outside the four enumerators.
    return {0, 0, 0};
}

void TViewMouse::Press(int x, int y)
{
    FDrag = true;
    FLastX = x;
    FLastY = y;
}

bool TViewMouse::Move(int x, int y, bool rightButton, int width, int height, TModelCamera& camera, TViewPan& pan)
{
    // Returns false with an empty client area, which also keeps the pan's division by side away
    // from zero.
    if (width <= 0 || height <= 0 || !FDrag)
        return false;
    if (rightButton) {
        // One pixel turns 0.1 degree: a horizontal drag turns about Y, and an upward drag (y
        // falling) raises RotX.
        camera.RotY += x - FLastX;
        camera.RotX += FLastY - y;
    } else {
        const float span = camera.ProjHigh - camera.ProjLow;
        const float side = static_cast<float>(std::min(width, height));
        // Example: span 110 and side 200 turn a 20-pixel drag into 11 units. Y is negated because
        // window y grows downwards.
        pan.X += static_cast<float>(x - FLastX) * span / side;
        pan.Y -= static_cast<float>(y - FLastY) * span / side;
    }
    FLastX = x;
    FLastY = y;
    return true;
}

TToolShape ToolShapeFor(const TModelCamera& camera)
{
    // Tests the signed sum, so opposite turns cancel. X 30 with Y -30 sums to 0, and X 20 with Y 5
    // sums to 25; both fall through to the Z test.
    if ((camera.RotX != 0 || camera.RotY != 0) && std::abs(camera.RotX + camera.RotY) > ToolModelTurn)
        return TToolShape::Model;
    return camera.RotZ == 0 ? TToolShape::Cross : TToolShape::Model;
}

// ---- the transform of one paint -------------------------------------------------------

namespace {

using TMatrix = std::array<double, 16>;

TMatrix Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Column-major product a·b, with element (row, col) kept at col*4+row.
TMatrix Multiply(const TMatrix& a, const TMatrix& b)
{
    TMatrix r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[k * 4 + row] * b[col * 4 + k];
            r[col * 4 + row] = sum;
        }
    return r;
}

TMatrix Ortho(const TOrthoBox& box)
{
    TMatrix m = Identity();
    m[0] = 2.0 / (box.Right - box.Left);
    m[5] = 2.0 / (box.Top - box.Bottom);
    m[10] = -2.0 / (box.Far - box.Near);
    m[12] = -(box.Right + box.Left) / (box.Right - box.Left);
    m[13] = -(box.Top + box.Bottom) / (box.Top - box.Bottom);
    m[14] = -(box.Far + box.Near) / (box.Far - box.Near);
    return m;
}

TMatrix Translate(double x, double y, double z)
{
    TMatrix m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// A rotation about one of the axes (0 X, 1 Y, 2 Z) by tenths of a degree.
TMatrix Rotate(int axis, int32_t tenths)
{
    // Tenths to radians: 900 gives 90° and π/2.
    const double a = tenths / 10.0 * Pi / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    TMatrix m = Identity();
    // u and v are the other two axes in cyclic order; axis 0 (X) gives u 1 (Y) and v 2 (Z).
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    m[u * 4 + u] = c;
    m[u * 4 + v] = s;
    m[v * 4 + u] = -s;
    m[v * 4 + v] = c;
    return m;
}

}  // namespace

TViewTransform::TViewTransform(const TModelCamera& camera, const TViewPan& pan, int width, int height, bool withScale)
    : FWidth(width), FHeight(height)
{
    // The size is clamped to at least 1 because ProjectionBox divides by it.
    TMatrix m = Ortho(ProjectionBox(camera, std::max(width, 1), std::max(height, 1)));
    // Each factor is multiplied on the right, so a model point is scaled first, then turned about
    // Z, Y and X, then panned, then projected.
    m = Multiply(m, Translate(pan.X, pan.Y, 0.0));
    m = Multiply(m, Rotate(0, camera.RotX));
    m = Multiply(m, Rotate(1, camera.RotY));
    m = Multiply(m, Rotate(2, camera.RotZ));
    if (withScale) {
        TMatrix scale = Identity();
        scale[0] = scale[5] = scale[10] = camera.Scale;
        m = Multiply(m, scale);
    }
    FMatrix = m;
}

TViewTransform::TWindowPoint TViewTransform::Project(double x, double y, double z) const
{
    const TMatrix& m = FMatrix;
    // Every factor keeps the bottom row 0,0,0,1, so cw comes out as 1.
    const double cx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const double cy = m[1] * x + m[5] * y + m[9] * z + m[13];
    const double cz = m[2] * x + m[6] * y + m[10] * z + m[14];
    const double cw = m[3] * x + m[7] * y + m[11] * z + m[15];
    TWindowPoint p;
    // Maps normalised -1..1 to 0..FWidth, with y flipped so the top is 0. For example, x 0 at
    // width 200 lands at pixel 100.
    p.X = (cx / cw + 1.0) / 2.0 * FWidth;
    p.Y = (1.0 - (cy / cw + 1.0) / 2.0) * FHeight;
    p.Depth = cz / cw;
    return p;
}

// ---- throttle -------------------------------------------------------------------------

bool TRepaintThrottle::Request(int64_t limitMs)
{
    TClock& clock = GetClock();
    // Example: a limit of 50 after an 80 ms paint allows 130 ms, while after a 30 ms paint it
    // allows 50 ms.
    const int64_t allowed = FLastDurationMs > limitMs ? limitMs + FLastDurationMs : limitMs;
    const int64_t now = clock.Now();
    // Clamped to 1 so that a clock slower than 1 kHz cannot divide by zero.
    const int64_t ticksPerMs = std::max<int64_t>(clock.Frequency() / 1000, 1);
    // FLastPaint starts at 0, so the first request is measured from clock tick 0.
    const int64_t elapsed = (now - FLastPaint) / ticksPerMs;
    if (elapsed > allowed) {
        FLastPaint = now;
        return true;
    }
    return false;
}
