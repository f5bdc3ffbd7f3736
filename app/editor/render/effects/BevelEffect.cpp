#include <algorithm>
#include <cmath>
#include <numbers>

#include "editor/render/effects/EffectFamilies.h"

namespace tessaly {

namespace {

// Embosses spread their size over both sides of the edge.
bool straddlesEdge(const BevelEffect& effect) {
    return effect.style == BevelStyle::emboss || effect.style == BevelStyle::pillow;
}

// A smooth surface's blur and steepness per pixel of size, fitted to Photoshop's bevels and
// embosses of 100 % depth: the blur's standard deviation, and the slope factor of the heights.
struct SmoothShape {
    double sigma;
    double slope;
};

SmoothShape smoothShape(const BevelEffect& effect, double size) {
    if (straddlesEdge(effect)) return {size / 4.4, 0.54 * size};
    return {size / 2.56, 0.73 * size};
}

// The bevel's surface, 0 to 1. A smooth bevel is the shape blurred by the size (an emboss by
// about half of it), so its slope spans the edge and flattens towards the middle of a
// stroke; a chisel rises in a straight line over `size` pixels from the edge, inside the shape
// for an inner bevel, outside for an outer one, across the edge for an emboss. A pillow emboss
// sinks at the edge on both sides.
EffectPlane surface(const EffectPlane& shape, const BevelEffect& effect, double size) {
    EffectPlane height(shape.width, shape.height);
    if (effect.technique == BevelTechnique::smooth) {
        height = shape;
        blur(height, smoothShape(effect, size).sigma);
    } else {
        const EffectPlane inside = distanceOutside(inverted(shape));
        const EffectPlane outside = distanceOutside(shape);
        const float s = static_cast<float>(size);
        for (std::size_t i = 0; i < height.values.size(); ++i) {
            const float in = inside.values[i];
            const float out = outside.values[i];
            switch (effect.style) {
                case BevelStyle::inner:
                case BevelStyle::stroke:
                    height.values[i] = std::min(1.f, in / s);
                    break;
                case BevelStyle::outer:
                    height.values[i] = 1.f - std::min(1.f, out / s);
                    break;
                case BevelStyle::emboss:
                case BevelStyle::pillow:
                    height.values[i] = std::clamp(0.5f + (in - out) / (2.f * s), 0.f, 1.f);
                    break;
            }
        }
        // A soft chisel only loses its sharpest creases.
        if (effect.technique == BevelTechnique::chiselSoft) blur(height, 1.0);
    }
    if (effect.style == BevelStyle::pillow) {
        for (float& h : height.values) h = std::abs(2.f * h - 1.f);
    }
    return height;
}

}  // namespace

BevelLevels bevelLevels(const EffectPlane& shape, const BevelEffect& effect, double scale) {
    const double size = std::max(1.0, effect.size * scale);
    EffectPlane height = surface(shape, effect, size);
    if (effect.soften > 0) blur(height, effectSigma(effect.soften * scale));
    const double angle = effect.angle * std::numbers::pi / 180.0;
    const double altitude = effect.altitude * std::numbers::pi / 180.0;
    const double lx = std::cos(altitude) * std::cos(angle);
    const double ly = -std::cos(altitude) * std::sin(angle);
    const double lz = std::sin(altitude);
    // A chisel rises by 1 over the size: at full depth its slope is 0.73, as a smooth bevel's
    // steepest part.
    const double factor =
        effect.technique == BevelTechnique::smooth ? smoothShape(effect, size).slope : 0.73 * size;
    const double slope = factor * effect.depth * (effect.up ? 1.0 : -1.0);
    const int w = height.width;
    const int h = height.height;
    EffectPlane highlight(w, h);
    EffectPlane shadow(w, h);
    for (int y = 0; y < h; ++y) {
        const float* above = height.row(std::max(0, y - 1));
        const float* below = height.row(std::min(h - 1, y + 1));
        const float* row = height.row(y);
        for (int x = 0; x < w; ++x) {
            const double nx = -(row[std::min(w - 1, x + 1)] - row[std::max(0, x - 1)]) * 0.5 * slope;
            const double ny = -(below[x] - above[x]) * 0.5 * slope;
            const double shade = (nx * lx + ny * ly + lz) / std::sqrt(nx * nx + ny * ny + 1.0);
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            highlight.values[i] =
                effect.gloss(static_cast<float>(std::max(0.0, shade - lz) / std::max(1e-6, 1.0 - lz)));
            shadow.values[i] =
                effect.gloss(static_cast<float>(std::max(0.0, lz - shade) / std::max(1e-6, lz)));
        }
    }
    BevelLevels levels;
    const bool inside = effect.style != BevelStyle::outer;
    const bool outside = effect.style != BevelStyle::inner && effect.style != BevelStyle::stroke;
    if (outside) {
        levels.outsideHighlight = highlight;
        levels.outsideShadow = shadow;
        for (std::size_t i = 0; i < shape.values.size(); ++i) {
            levels.outsideHighlight.values[i] *= 1.f - shape.values[i];
            levels.outsideShadow.values[i] *= 1.f - shape.values[i];
        }
    }
    if (inside) {
        levels.insideHighlight = std::move(highlight);
        levels.insideShadow = std::move(shadow);
    }
    return levels;
}

}  // namespace tessaly
