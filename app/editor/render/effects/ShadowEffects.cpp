#include <cmath>
#include <numbers>

#include "editor/render/effects/EffectFamilies.h"

namespace tessaly {

QPoint lightOffset(double angle, double distance, double scale) {
    const double radians = angle * std::numbers::pi / 180.0;
    return {static_cast<int>(std::lround(-std::cos(radians) * distance * scale)),
            static_cast<int>(std::lround(std::sin(radians) * distance * scale))};
}

void applyContour(EffectPlane& levels, const EffectContour& contour) {
    if (contour.isLinear()) return;
    for (float& v : levels.values) v = contour(v);
}

// The shape spread by the solid share of the size, moved away from the light and blurred by
// the rest; under the layer's own shape it is knocked out.
EffectPlane dropShadowLevels(const EffectPlane& shape, const ShadowEffect& effect, double scale) {
    const double size = effect.size * scale;
    const double solid = size * effect.spread;
    const QPoint offset = lightOffset(effect.angle, effect.distance, scale);
    EffectPlane levels = shifted(dilated(shape, solid), offset.x(), offset.y(), 0.f);
    blur(levels, effectSigma(size - solid));
    applyContour(levels, effect.contour);
    if (effect.knockedOut) {
        for (std::size_t i = 0; i < levels.values.size(); ++i) levels.values[i] *= 1.f - shape.values[i];
    }
    return levels;
}

// The shadow that what lies outside the shape casts into it: the outside choked into the shape,
// moved away from the light and blurred.
EffectPlane innerShadowLevels(const EffectPlane& shape, const ShadowEffect& effect, double scale) {
    const double size = effect.size * scale;
    const double solid = size * effect.spread;
    const QPoint offset = lightOffset(effect.angle, effect.distance, scale);
    EffectPlane levels = shifted(dilated(inverted(shape), solid), offset.x(), offset.y(), 1.f);
    blur(levels, effectSigma(size - solid));
    applyContour(levels, effect.contour);
    return levels;
}

// Two copies of the shape moved apart along the angle and blurred; where they differ, the satin
// shows (inverted, where they agree).
EffectPlane satinLevels(const EffectPlane& shape, const SatinEffect& effect, double scale) {
    const QPoint offset = lightOffset(effect.angle, effect.distance, scale);
    EffectPlane ahead = shifted(shape, offset.x(), offset.y(), 0.f);
    EffectPlane behind = shifted(shape, -offset.x(), -offset.y(), 0.f);
    const double sigma = effectSigma(effect.size * scale);
    blur(ahead, sigma);
    blur(behind, sigma);
    for (std::size_t i = 0; i < ahead.values.size(); ++i) {
        const float difference = std::abs(ahead.values[i] - behind.values[i]);
        ahead.values[i] = effect.inverted ? 1.f - difference : difference;
    }
    applyContour(ahead, effect.contour);
    return ahead;
}

}  // namespace tessaly
