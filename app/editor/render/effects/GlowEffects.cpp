#include <algorithm>

#include "editor/render/effects/EffectFamilies.h"

namespace tessaly {

namespace {

// A precise glow falls off with the distance beyond its solid part; a softer one is blurred.
EffectPlane glowFalloff(const EffectPlane& source, const GlowEffect& effect, double scale) {
    const double size = effect.size * scale;
    const double solid = size * effect.spread;
    if (!effect.precise) {
        EffectPlane levels = dilated(source, solid);
        blur(levels, effectSigma(size - solid));
        return levels;
    }
    EffectPlane levels = distanceOutside(source);
    const float fade = static_cast<float>(std::max(1.0, size - solid));
    for (std::size_t i = 0; i < levels.values.size(); ++i) {
        const float beyond = std::max(0.f, levels.values[i] - static_cast<float>(solid));
        levels.values[i] = std::max(source.values[i], std::clamp(1.f - beyond / fade, 0.f, 1.f));
    }
    return levels;
}

// The range stretches the part of the falloff the contour spans.
void applyRange(EffectPlane& levels, const GlowEffect& effect) {
    const float range = static_cast<float>(effect.range);
    for (float& v : levels.values) v = effect.contour(std::min(1.f, v / range));
}

}  // namespace

EffectPlane outerGlowLevels(const EffectPlane& shape, const GlowEffect& effect, double scale) {
    EffectPlane levels = glowFalloff(shape, effect, scale);
    applyRange(levels, effect);
    return levels;
}

EffectPlane innerGlowLevels(const EffectPlane& shape, const GlowEffect& effect, double scale) {
    EffectPlane levels = glowFalloff(inverted(shape), effect, scale);
    if (effect.fromCenter) {
        for (float& v : levels.values) v = 1.f - v;
    }
    applyRange(levels, effect);
    return levels;
}

}  // namespace tessaly
