#include <algorithm>

#include "editor/render/effects/EffectFamilies.h"

namespace tessaly {

namespace {

// Where a band of `width` pixels from the edge covers each pixel, its outer edge antialiased.
EffectPlane band(const EffectPlane& distances, double width) {
    EffectPlane levels(distances.width, distances.height);
    const float reach = static_cast<float>(width) + 0.5f;
    for (std::size_t i = 0; i < levels.values.size(); ++i)
        levels.values[i] = std::clamp(reach - distances.values[i], 0.f, 1.f);
    return levels;
}

}  // namespace

// Outside, the stroke fills what the shape's antialiased edge leaves of each pixel, so shape and
// stroke meet without a seam.
StrokeLevels strokeLevels(const EffectPlane& shape, const StrokeEffect& effect, double scale) {
    const double size = effect.size * scale;
    const double outside = effect.position == StrokePosition::outside  ? size
                           : effect.position == StrokePosition::center ? size / 2
                                                                       : 0;
    const double inside = size - outside;
    StrokeLevels levels;
    if (outside > 0) {
        levels.outside = band(distanceOutside(shape), outside);
        for (std::size_t i = 0; i < shape.values.size(); ++i)
            levels.outside.values[i] *= 1.f - shape.values[i];
    }
    if (inside > 0) levels.inside = band(distanceOutside(inverted(shape)), inside);
    return levels;
}

}  // namespace tessaly
