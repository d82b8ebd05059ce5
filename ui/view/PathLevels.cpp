// The path's levels of detail and the highlight segments.

#include "ui/view/PathLevels.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr float Kept = std::numeric_limits<float>::infinity();

// Distance of p from the segment a-b, in 3-D.
double SegmentDistance(const TSceneVertex& p, const TSceneVertex& a, const TSceneVertex& b)
{
    const double abx = double(b.X) - a.X;
    const double aby = double(b.Y) - a.Y;
    const double abz = double(b.Z) - a.Z;
    const double apx = double(p.X) - a.X;
    const double apy = double(p.Y) - a.Y;
    const double apz = double(p.Z) - a.Z;
    const double len2 = abx * abx + aby * aby + abz * abz;
    double t = 0.0;
    if (len2 > 0.0)
        t = std::clamp((apx * abx + apy * aby + apz * abz) / len2, 0.0, 1.0);
    const double dx = apx - t * abx;
    const double dy = apy - t * aby;
    const double dz = apz - t * abz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct TSpan
{
    size_t First;
    size_t Last;
    float Cap;  // the smaller significance of the span's ends
};

// Douglas-Peucker over one span whose ends are kept, with its own stack.
void SplitSpan(const std::vector<TSceneVertex>& strip, std::vector<float>& significance, size_t first, size_t last,
               std::vector<TSpan>& stack)
{
    stack.clear();
    stack.push_back({first, last, Kept});
    while (!stack.empty()) {
        const TSpan span = stack.back();
        stack.pop_back();
        if (span.Last - span.First < 2)
            continue;
        double farthest = -1.0;
        size_t at = span.First + 1;
        for (size_t i = span.First + 1; i < span.Last; ++i) {
            const double d = SegmentDistance(strip[i], strip[span.First], strip[span.Last]);
            if (d > farthest) {
                farthest = d;
                at = i;
            }
        }
        const float value = std::min(static_cast<float>(farthest), span.Cap);
        significance[at] = value;
        stack.push_back({span.First, at, value});
        stack.push_back({at, span.Last, value});
    }
}

bool SameColor(const TSceneVertex& a, const TSceneVertex& b) { return a.Color == b.Color; }

bool Raised(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_relaxed); }

}  // namespace

std::vector<float> PathSignificance(const std::vector<TSceneVertex>& strip, const std::atomic<bool>* stop)
{
    const size_t n = strip.size();
    std::vector<float> significance(n, 0.0f);
    if (n == 0)
        return significance;
    // The fixed vertices: the ends, where the colour changes, and every SplitEvery-th.
    significance[0] = Kept;
    significance[n - 1] = Kept;
    for (size_t i = 1; i + 1 < n; ++i)
        if (i % PathSplitEvery == 0 || !SameColor(strip[i], strip[i + 1]))
            significance[i] = Kept;
    std::vector<TSpan> stack;
    size_t first = 0;
    for (size_t i = 1; i < n; ++i) {
        if (significance[i] != Kept)
            continue;
        if (Raised(stop))
            break;
        SplitSpan(strip, significance, first, i, stack);
        first = i;
    }
    return significance;
}

std::vector<TPathLevel> BuildPathLevels(const std::vector<TSceneVertex>& strip, const std::atomic<bool>* stop)
{
    std::vector<TPathLevel> levels(1);
    levels[0].VertexCount = strip.size();
    if (strip.size() < 3)
        return levels;  // nothing to leave out
    const std::vector<float> significance = PathSignificance(strip, stop);
    for (double tolerance = FinestPathTolerance; tolerance <= CoarsestPathTolerance && !Raised(stop);
         tolerance *= PathToleranceStep) {
        const float limit = static_cast<float>(tolerance);
        size_t count = 0;
        for (const float s : significance)
            count += s >= limit ? 1 : 0;
        // Not worth a level of its own: the finer level stands in for it
        // (its tolerance is the smaller, so it is chosen whenever this one would be).
        if (static_cast<double>(count) > PathLevelShrink * static_cast<double>(levels.back().VertexCount))
            continue;
        TPathLevel level;
        level.Tolerance = tolerance;
        level.Indices.reserve(count);
        for (size_t i = 0; i < significance.size(); ++i)
            if (significance[i] >= limit)
                level.Indices.push_back(static_cast<uint32_t>(i));
        level.VertexCount = level.Indices.size();
        levels.push_back(std::move(level));
        if (count <= SmallestPathLevel)
            break;
    }
    return levels;
}

double MillimetresPerPixel(float projLow, float projHigh, float scale, int width, int height)
{
    const int side = std::max(1, std::min(width, height));
    const double span = static_cast<double>(projHigh) - static_cast<double>(projLow);
    return span / side / std::max(static_cast<double>(scale), 1e-6);
}

size_t ChooseExactLevel(const std::vector<TPathLevel>& levels, double maxTolerance)
{
    size_t chosen = 0;
    for (size_t i = 1; i < levels.size(); ++i)
        if (levels[i].Tolerance <= maxTolerance)
            chosen = i;
    return chosen;
}

size_t ChooseLevelWithin(const std::vector<TPathLevel>& levels, double maxTolerance, size_t budget)
{
    size_t chosen = ChooseExactLevel(levels, maxTolerance);
    while (chosen + 1 < levels.size() && levels[chosen].VertexCount > budget)
        ++chosen;
    return chosen;
}

TSceneGeometry HighlightSegments(const TPathGeometry& path, int32_t line, TRgba color)
{
    TSceneGeometry geometry;
    // Drawn over the path's own smoothed line, which still shows at its
    // edges: twice as wide, so the line's middle is the selected colour alone.
    geometry.LineWidth = HighlightLineWidth;
    const size_t n = std::min(path.Strip.size(), path.VertexLine.size());
    for (size_t i = 1; i < n; ++i) {
        if (path.VertexLine[i] != line)
            continue;
        const TSceneVertex& a = path.Strip[i - 1];
        const TSceneVertex& b = path.Strip[i];
        geometry.AddLine(a.X, a.Y, a.Z, b.X, b.Y, b.Z, color);
    }
    return geometry;
}
