#pragma once
// The camera of the tool-path view and everything that moves it, as plain
// logic without OpenGL: zoom steps, the wheel, the orthographic projection,
// the four standard views, mouse rotate and pan, the choice of tool model and
// the repaint throttle.
//
// Units: rotations are tenths of a degree (int32); scale is a plain factor;
// the projection bounds and pan are projection units (millimetres at scale
// 1); mouse positions are client pixels with y growing downwards.
//
// What one paint does with the camera (see TViewTransform):
//
//   window <- ortho box <- translate(pan) <- rotate X, Y, Z <- scale <- model (mm)

#include <array>
#include <cstdint>

// One view in the program; the frame owns it.
struct TModelCamera
{
    int32_t RotX = 0;  // tenths of a degree
    int32_t RotY = 0;
    int32_t RotZ = 0;
    float Scale = 1.0f;
    float DepthFactor = 100.0f;  // the zoom width of ViewSettings
    float ProjLow = -10.0f;  // never changed
    float ProjHigh = 100.0f;  // the zoom height of ViewSettings

    bool operator==(const TModelCamera&) const = default;
};

// Smallest scale zoom, wheel and scale actions leave.
constexpr float MinScale = 0.01f;

// One zoom step of n (+1 in, -1 out): 0.1 per step above scale 1.0, else
// 0.01; never below MinScale.
float ZoomScale(float scale, int n);

// Whole wheel steps of a wheel delta (120 per notch, truncated toward zero).
int WheelSteps(int delta);

// glOrtho's six values.
struct TOrthoBox
{
    double Left = 0.0;
    double Right = 0.0;
    double Bottom = 0.0;
    double Top = 0.0;
    double Near = 0.0;
    double Far = 0.0;
};

// The projection of a client area of width x height pixels (both > 0): the
// bounds stretched along the longer side, depth ±80 × depth factor.
TOrthoBox ProjectionBox(const TModelCamera& camera, int width, int height);

enum class TStandardView
{
    XY,
    XZ,
    YZ,
    XYZ,
};

// The rotations about X, Y and Z of a standard view.
std::array<int32_t, 3> StandardViewRotation(TStandardView view);

// Pan of the view, projection units.
struct TViewPan
{
    float X = 0.0f;
    float Y = 0.0f;

    bool operator==(const TViewPan&) const = default;
};

// Mouse rotate and pan. A press of any button starts a drag; release and the
// pointer leaving the frame end it. A move while dragging rotates with the
// right button held (one pixel = 0.1 degree) and pans otherwise (the smaller
// side of the client area spans the projection bounds).
class TViewMouse
{
public:
    void Press(int x, int y);
    void Release() { FDrag = false; }
    void Leave() { FDrag = false; }
    // True when the camera or pan changed (the frame then asks for a repaint).
    bool Move(int x, int y, bool rightButton, int width, int height, TModelCamera& camera, TViewPan& pan);

    bool Dragging() const { return FDrag; }

private:
    bool FDrag = false;
    int FLastX = 0;
    int FLastY = 0;
};

// Which tool model the paint draws at the controller position: the 3-D model
// when the view is turned far enough about X and Y (|X + Y| above 2.9 degrees)
// or turned about Z at all; seen straight from above, the flat cross.
enum class TToolShape
{
    Model,
    Cross,
};
TToolShape ToolShapeFor(const TModelCamera& camera);

// The matrices of one paint, for finding where a model point lands in the
// window (tests and the probes of the screenshots use it; the paint builds
// the same transform with OpenGL calls).
class TViewTransform
{
public:
    // withScale: the path, grid and tool are scaled by the camera; the gizmo is not.
    TViewTransform(const TModelCamera& camera, const TViewPan& pan, int width, int height, bool withScale = true);

    struct TWindowPoint
    {
        double X = 0.0;  // pixels from the left
        double Y = 0.0;  // pixels from the top
        double Depth = 0.0;  // -1 near .. 1 far
    };
    TWindowPoint Project(double x, double y, double z) const;

private:
    using TMatrix = std::array<double, 16>;  // column-major, as OpenGL keeps it
    TMatrix FMatrix{};
    int FWidth = 0;
    int FHeight = 0;
};

// The repaint throttle. A request paints at once when more than `limit` ms
// have passed since the last throttled paint (the last paint's duration is
// added to the gap when that paint took longer than the limit); otherwise the frame defers it to
// its 100 ms timer, however many requests arrive meanwhile. Times come from
// the program clock (platform/Clock.h).
class TRepaintThrottle
{
public:
    // True: paint now (this moment becomes the last throttled paint).
    // False: (re)start the deferred-paint timer.
    bool Request(int64_t limitMs);
    // The duration of the last paint, ms (every paint, throttled or not).
    void SetLastPaintDuration(int64_t ms) { FLastDurationMs = ms; }
    int64_t LastPaintDuration() const { return FLastDurationMs; }

private:
    int64_t FLastPaint = 0;  // clock ticks at the last throttled paint
    int64_t FLastDurationMs = 0;
};

// The deferred paint fires this long after the last request that could not paint.
constexpr int RepaintTimerMs = 100;
