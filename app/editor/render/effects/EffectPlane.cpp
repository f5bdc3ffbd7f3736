/*
 * Implements the plane operations that layer effects build on: a Gaussian blur made of box passes,
 * an exact distance transform, dilation built on that distance, and conversions to and from 32-bit
 * pictures. Blur runs every horizontal box pass over single rows before the vertical passes, which
 * sweep whole rows at a time; both reuse one scratch vector. The distance transform makes two
 * passes of the same one-dimensional routine: down each column, then along each row over the
 * column results. It tracks which pixel is nearest so the edge can be refined from that pixel's
 * coverage.
 */
#include "editor/render/effects/EffectPlane.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

namespace tessaly {

namespace {

// Marks a line position that holds no inside pixel. It is large but finite, so the parabola
// meeting points stay finite; results of at least half of it mean no inside pixel was reached.
constexpr float kFar = 1e10f;

// Widths of three boxes whose succession has the variance of a Gaussian of `sigma`: the odd
// widths below and above the ideal one, the smaller for the first passes.
std::array<int, 3> boxRadii(double sigma) {
    // For sigma 2: ideal is sqrt(17) ≈ 4.12, so lower becomes 3 and upper 5; m is 1.5, which
    // rounds to 2, so the radii are 1, 1, 2.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    const double m = (12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0);
    const int smaller = std::clamp(static_cast<int>(std::lround(m)), 0, 3);
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) radii[i] = ((i < smaller ? lower : upper) - 1) / 2;
    return radii;
}

// One box of radius r along a line of `count` levels spaced `stride` apart, edge levels repeated.
void boxLine(float* line, int count, std::ptrdiff_t stride, int r, std::vector<float>& scratch) {
    // The line is copied first because results are written back in place while the sliding sum
    // still needs the old levels.
    scratch.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) scratch[i] = line[i * stride];
    const auto at = [&](int i) { return scratch[std::clamp(i, 0, count - 1)]; };
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += at(i);
    const double scale = 1.0 / (2 * r + 1);
    for (int i = 0; i < count; ++i) {
        line[i * stride] = static_cast<float>(sum * scale);
        // Slides the window one step: the level at i + r + 1 enters and the one at i - r leaves,
        // so each output costs one add and one subtract, whatever the radius.
        sum += at(i + r + 1) - at(i - r);
    }
}

// The vertical boxes run over whole rows at once, so memory is read in order.
void boxColumns(EffectPlane& plane, int r, std::vector<float>& out) {
    const int w = plane.width;
    const int h = plane.height;
    // The result is built in `out` and then swapped in, so after the call `out` holds the old
    // levels; the next call clears it again with assign.
    out.assign(plane.values.size(), 0.f);
    std::vector<double> sums(static_cast<std::size_t>(w), 0.0);
    const auto rowAt = [&](int y) { return plane.row(std::clamp(y, 0, h - 1)); };
    for (int y = -r; y <= r; ++y) {
        const float* row = rowAt(y);
        for (int x = 0; x < w; ++x) sums[x] += row[x];
    }
    const double scale = 1.0 / (2 * r + 1);
    for (int y = 0; y < h; ++y) {
        float* target = out.data() + static_cast<std::size_t>(y) * w;
        const float* entering = rowAt(y + r + 1);
        const float* leaving = rowAt(y - r);
        for (int x = 0; x < w; ++x) {
            target[x] = static_cast<float>(sums[x] * scale);
            sums[x] += entering[x] - leaving[x];
        }
    }
    plane.values.swap(out);
}

// Squared distances of a line to its nearest sites (f[i] = 0 at a site, kFar elsewhere, or
// squared distances already found along the other axis), with the index of the nearest:
// the lower envelope of parabolas.
void distanceLine(const float* f, int n, float* d, int* nearest, std::vector<int>& v,
                  std::vector<double>& z) {
    v.resize(static_cast<std::size_t>(n));
    z.resize(static_cast<std::size_t>(n) + 1);
    int k = 0;
    v[0] = 0;
    z[0] = -1e30;
    z[1] = 1e30;
    for (int q = 1; q < n; ++q) {
        const auto meeting = [&](int p) {
            // The position where the parabola rooted at q meets the one rooted at p; a parabola
            // whose meeting point falls at or before the previous boundary is hidden and is
            // popped.
            return ((f[q] + double(q) * q) - (f[p] + double(p) * p)) / (2.0 * (q - p));
        };
        double s = meeting(v[k]);
        while (k > 0 && s <= z[k]) s = meeting(v[--k]);
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = 1e30;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        const int p = v[k];
        d[q] = static_cast<float>(double(q - p) * (q - p) + f[p]);
        nearest[q] = p;
    }
}

}  // namespace

// Negative sizes become 0, and the product is taken in size_t so large planes do not overflow int.
EffectPlane::EffectPlane(int w, int h, float fill)
    : width(std::max(0, w)),
      height(std::max(0, h)),
      values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill) {}

EffectPlane alphaPlane(const QImage& picture) {
    EffectPlane plane(picture.width(), picture.height());
    for (int y = 0; y < plane.height; ++y) {
        // Each scanline is read as 32-bit QRgb words, so the picture must use a 32-bit format.
        const auto* source = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        float* target = plane.row(y);
        for (int x = 0; x < plane.width; ++x) target[x] = qAlpha(source[x]) * (1.f / 255.f);
    }
    return plane;
}

EffectPlane inverted(const EffectPlane& plane) {
    EffectPlane result = plane;
    for (float& v : result.values) v = 1.f - v;
    return result;
}

EffectPlane shifted(const EffectPlane& plane, int dx, int dy, float outside) {
    EffectPlane result(plane.width, plane.height, outside);
    for (int y = 0; y < plane.height; ++y) {
        const int sourceY = y - dy;
        if (sourceY < 0 || sourceY >= plane.height) continue;
        const int from = std::max(0, dx);
        // For a width of 10 and dx = 3, target columns 3 to 9 take source columns 0 to 6; for dx =
        // -3, target columns 0 to 6 take source columns 3 to 9.
        const int to = std::min(plane.width, plane.width + dx);
        if (from >= to) continue;
        std::copy(plane.row(sourceY) + (from - dx), plane.row(sourceY) + (to - dx), result.row(y) + from);
    }
    return result;
}

void blur(EffectPlane& plane, double sigma) {
    // Very small blurs and empty planes are left unchanged. A radius of 0 would be an identity box
    // and is skipped. Box passes commute, so running all horizontal passes before all vertical
    // ones gives the same result.
    if (sigma < 0.3 || plane.width == 0 || plane.height == 0) return;
    const std::array<int, 3> radii = boxRadii(sigma);
    std::vector<float> scratch;
    for (int r : radii) {
        if (r < 1) continue;
        for (int y = 0; y < plane.height; ++y) boxLine(plane.row(y), plane.width, 1, r, scratch);
    }
    for (int r : radii) {
        if (r >= 1) boxColumns(plane, r, scratch);
    }
}

double effectSigma(double size) {
    // A size of 10 gives a sigma of about 4.25.
    return size / 2.3548;
}

EffectPlane distanceOutside(const EffectPlane& shape) {
    const int w = shape.width;
    const int h = shape.height;
    EffectPlane result(w, h);
    if (w == 0 || h == 0) return result;
    // Column pass: squared vertical distances to the nearest inside pixel of each column.
    std::vector<float> columns(shape.values.size());
    std::vector<int> nearestY(shape.values.size());
    std::vector<float> f(static_cast<std::size_t>(std::max(w, h)));
    std::vector<float> d(f.size());
    std::vector<int> nearest(f.size());
    std::vector<int> v;
    std::vector<double> z;
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y) f[y] = shape.row(y)[x] >= 0.5f ? 0.f : kFar;
        distanceLine(f.data(), h, d.data(), nearest.data(), v, z);
        for (int y = 0; y < h; ++y) {
            columns[static_cast<std::size_t>(y) * w + x] = d[y];
            nearestY[static_cast<std::size_t>(y) * w + x] = nearest[y];
        }
    }
    for (int y = 0; y < h; ++y) {
        const float* column = columns.data() + static_cast<std::size_t>(y) * w;
        distanceLine(column, w, d.data(), nearest.data(), v, z);
        float* target = result.row(y);
        const float* own = shape.row(y);
        for (int x = 0; x < w; ++x) {
            if (own[x] >= 0.5f) continue;
            // No inside pixel was found anywhere, for example when the plane has no level of at
            // least a half.
            if (d[x] >= kFar * 0.5f) {
                target[x] = kFar;
                continue;
            }
            const int sx = nearest[x];
            // The row pass finds the nearest column; the column pass stored which row of that
            // column was nearest.
            const int sy = nearestY[static_cast<std::size_t>(y) * w + sx];
            // The nearest inside pixel taken as a square whose half side is how much it is covered
            // beyond half: a full pixel is its whole square, a half-covered one its centre.
            const float half = shape.row(sy)[sx] - 0.5f;
            // With the pixel at x = 5 and a fully covered nearest pixel at sx = 2, half is 0.5, so
            // the gap is 2.5.
            const float gapX = std::max(0.f, std::abs(float(x - sx)) - half);
            const float gapY = std::max(0.f, std::abs(float(y - sy)) - half);
            float distance = std::sqrt(gapX * gapX + gapY * gapY);
            // A partly covered pixel below half already holds some of the edge: at coverage 0.3
            // the distance is at most 0.2.
            if (own[x] > 0.f) distance = std::min(distance, 0.5f - own[x]);
            target[x] = std::max(0.f, distance);
        }
    }
    return result;
}

EffectPlane dilated(const EffectPlane& shape, double radius) {
    if (radius < 0.5) return shape;
    EffectPlane result = distanceOutside(shape);
    const float r = static_cast<float>(radius);
    for (std::size_t i = 0; i < result.values.size(); ++i) {
        // Levels are 1 up to a distance of radius - 0.5 and fall to 0 at radius + 0.5; with a
        // radius of 2, a distance of 2 gives 0.5. Inside pixels have distance 0 and stay at 1.
        result.values[i] = std::max(shape.values[i], std::clamp(r + 0.5f - result.values[i], 0.f, 1.f));
    }
    return result;
}

QImage coloredPicture(const EffectPlane& levels, QColor color) {
    QImage picture(levels.width, levels.height, QImage::Format_ARGB32_Premultiplied);
    // A null picture means the allocation failed, so the failure is raised as bad_alloc instead of
    // writing to missing scanlines.
    if (picture.isNull()) throw std::bad_alloc();
    const float alpha = static_cast<float>(color.alphaF());
    const int r = color.red(), g = color.green(), b = color.blue();
    // The colour premultiplied by each of the 256 alphas.
    std::array<QRgb, 256> premultiplied{};
    for (int a = 0; a < 256; ++a)
        premultiplied[a] = qRgba((r * a + 127) / 255, (g * a + 127) / 255, (b * a + 127) / 255, a);
    for (int y = 0; y < levels.height; ++y) {
        const float* source = levels.row(y);
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < levels.width; ++x) {
            const int a = static_cast<int>(std::clamp(source[x] * alpha, 0.f, 1.f) * 255.f + 0.5f);
            target[x] = premultiplied[a];
        }
    }
    return picture;
}

}  // namespace tessaly
