#pragma once
// Levels of detail of the tool path and the highlight drawn over it, as
// plain data (no OpenGL here).
//
// A program of a million lines is a strip of well over a million vertices;
// at the usual zoom most of its segments are far below a pixel, and drawing
// every one of them makes turning the view a slide show. The path is
// therefore kept at several levels: level 0 is the whole strip, every
// further level a subset of its vertices that strays from the true path by
// at most that level's tolerance (in millimetres, in any direction, so it
// holds however the view is turned). The view draws the coarsest level whose
// tolerance is still below half a pixel; while the camera moves it may take
// a coarser one to keep the frame rate, and draws the exact picture again
// once the camera rests. Small programs get levels too: smoothed segments
// far below a pixel (steps of 0.02 mm) leave no trace on some renderers
// (Mesa's llvmpipe), however many of them lie end to end, while the level
// draws them as the few longer segments they add up to.
//
// The simplification is Douglas-Peucker's, run once with tolerance 0: each
// vertex gets the distance at which the split would keep it (capped by its
// enclosing split's, so a level is exactly the vertices at or above its
// tolerance). A vertex where the colour changes is always kept, so a
// simplified segment carries the one colour of the segments it stands for.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "ui/view/SceneBuilder.h"

// The significance of each strip vertex: the largest tolerance at which a
// level still keeps it. Both ends, the ends of every colour run and every
// SplitEvery-th vertex are kept at any tolerance (infinity).
// stop (as BuildPath's): looked at between spans; once it is raised the
// rest of the vertices keep significance 0 and the result is not to be used.
constexpr size_t PathSplitEvery = 1024;
std::vector<float> PathSignificance(const std::vector<TSceneVertex>& strip, const std::atomic<bool>* stop = nullptr);

// One level: the strip's vertex indices it keeps, in strip order.
struct TPathLevel
{
    double Tolerance = 0.0;  // mm; 0 for the whole strip
    std::vector<uint32_t> Indices;  // empty for level 0 (the strip as it stands)
    size_t VertexCount = 0;
};

// Tolerances tried, from the finest, each the last times the square root of
// two (a level then claims no more than 1.42 times the tolerance it needs).
constexpr double FinestPathTolerance = 0.005;  // mm
constexpr double CoarsestPathTolerance = 1000.0;
constexpr double PathToleranceStep = 1.4142135623730951;
// A level is kept only when it has at most this share of the previous
// level's vertices (so all levels together take less than 2.4 times the
// strip's vertex count in indices, 4 bytes each).
constexpr double PathLevelShrink = 0.7;
// No coarser level is made once one has this many vertices or fewer.
constexpr size_t SmallestPathLevel = 64;

// Level 0 (the whole strip) and the coarser levels worth keeping, finest
// first. stop: once raised, the levels end where they stand and are not to be used.
std::vector<TPathLevel> BuildPathLevels(const std::vector<TSceneVertex>& strip,
                                        const std::atomic<bool>* stop = nullptr);

// Millimetres per device pixel of the view (the projection's shorter side
// spans the projection bounds; uniform, whatever the rotation).
double MillimetresPerPixel(float projLow, float projHigh, float scale, int width, int height);

// The exact picture: the coarsest level whose tolerance is at most
// `maxTolerance` (level 0 when none is).
size_t ChooseExactLevel(const std::vector<TPathLevel>& levels, double maxTolerance);
// The exact level, or a coarser one when that has more than `budget`
// vertices (the finest within the budget, else the coarsest there is): the
// view's budget is small while the camera moves, large at rest.
size_t ChooseLevelWithin(const std::vector<TPathLevel>& levels, double maxTolerance, size_t budget);

// The segments of one program line, in the selected colour, to be drawn over
// the path: each strip segment that ends on a vertex of that line, with
// lines HighlightLineWidth pixels wide.
constexpr float HighlightLineWidth = 2.0f;
TSceneGeometry HighlightSegments(const TPathGeometry& path, int32_t line, TRgba color);
