#pragma once

#include <vector>

#include <QImage>

#include "editor/render/effects/EffectFamilies.h"
#include "editor/render/effects/LayerEffects.h"

namespace tessaly {

// One picture composited onto what lies below the layer with its own mode and opacity.
struct EffectPart {
    QImage picture;
    EffectBlend blend;
};

// A layer drawn with its style, over the work area: what goes below the layer's body (shadows,
// outer glows, the outer half of bevels), bottom first, and the body itself: the content at its
// fill opacity with the interior effects, strokes and bevels.
struct ComposedEffects {
    std::vector<EffectPart> below;
    QImage body;
};

// `content` is the layer's pixels over the work area at full fill opacity, masks applied
// (premultiplied); `fillOpacity` 0 to 1. Photoshop's order, bottom to top: drop shadows, outer
// glows, content, pattern, gradient and colour overlays, satin, inner glows, inner shadows,
// strokes, bevels. With `textGamma` (a type layer of a document composed so, see TextGamma.h) the
// glyphs' antialiased edges mix with an outer stroke below them in the text gamma.
ComposedEffects composeEffects(const QImage& content, const LayerEffects& effects,
                               const EffectGeometry& geometry, double fillOpacity, bool textGamma = false);

}  // namespace tessaly
