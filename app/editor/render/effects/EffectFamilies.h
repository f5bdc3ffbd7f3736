#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QTransform>

#include "editor/render/effects/EffectPlane.h"
#include "editor/render/effects/LayerEffects.h"

namespace tessaly {

// Where the effects of one layer are computed: a work area of device pixels that holds the
// layer's shape and everything its effects reach.
struct EffectGeometry {
    // Device pixels per document pixel.
    double scale = 1;
    // Document pixels onto the work area.
    QTransform toArea;
    // Gradients aligned with the layer span its box, the others the document's (document pixels).
    QRectF layerBox;
    QRectF documentBox;
};

// The device offset of a shadow cast away from a light at `angle` degrees.
QPoint lightOffset(double angle, double distance, double scale);

// Applies a contour to every level.
void applyContour(EffectPlane& levels, const EffectContour& contour);

// Each family's levels over the work area, from the layer's shape (its alpha at full fill).
// Levels inside the shape are shares of the shape, to be composited within it; levels outside
// it already leave room for the shape's antialiased edge.
EffectPlane dropShadowLevels(const EffectPlane& shape, const ShadowEffect& effect, double scale);
EffectPlane innerShadowLevels(const EffectPlane& shape, const ShadowEffect& effect, double scale);
EffectPlane outerGlowLevels(const EffectPlane& shape, const GlowEffect& effect, double scale);
EffectPlane innerGlowLevels(const EffectPlane& shape, const GlowEffect& effect, double scale);
EffectPlane satinLevels(const EffectPlane& shape, const SatinEffect& effect, double scale);

struct StrokeLevels {
    // Empty planes where the stroke has no part.
    EffectPlane inside;
    EffectPlane outside;
};
StrokeLevels strokeLevels(const EffectPlane& shape, const StrokeEffect& effect, double scale);

struct BevelLevels {
    EffectPlane insideHighlight;
    EffectPlane insideShadow;
    EffectPlane outsideHighlight;
    EffectPlane outsideShadow;
};
BevelLevels bevelLevels(const EffectPlane& shape, const BevelEffect& effect, double scale);

// The paint of an effect (its colour, or its gradient over the layer's or the document's box)
// with each level as its alpha.
QImage paintedLevels(const EffectPaint& paint, const EffectPlane& levels, const EffectGeometry& geometry);
// A glow's paint: a gradient runs along the glow's levels instead of across the box.
QImage glowPicture(const EffectPaint& paint, const EffectPlane& levels, const EffectGeometry& geometry);

}  // namespace tessaly
