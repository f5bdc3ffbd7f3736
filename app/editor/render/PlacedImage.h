#pragma once

#include <optional>

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include "editor/model/LayerEdit.h"
#include "psd/PsdPlacedLayer.h"

namespace tessaly {

class RenderCanvas;

// A smart object's mapping from its contents' pixels to the document: the warp (a Bezier patch
// over the warp bounds) first, then the perspective that takes the contents' rectangle to the
// placement's four corners.
class SmartObjectMapping {
public:
    // Nothing when the placement has no area or its corners admit no perspective.
    static std::optional<SmartObjectMapping> of(const PsdPlacedLayer& placed);

    // The contents' rectangle: (0, 0, placed width, placed height).
    QRectF contentRect() const { return m_content; }
    bool isWarped() const { return m_warp.has_value(); }
    QPointF map(QPointF content) const;
    // The perspective alone.
    const QTransform& perspective() const { return m_perspective; }
    // Where `content` lands, for the layer's bounds.
    QRectF mappedBounds(const QRectF& content) const;

private:
    QRectF m_content;
    QTransform m_perspective;
    std::optional<PsdPlacedWarp> m_warp;
};

// The cells a warped picture is drawn in, per edge: each is drawn through its own perspective,
// which misses the patch by under a twentieth of a pixel for a 1000-pixel object bent by 150.
inline constexpr int kWarpCells = 48;

// Where an image edit on a smart object paints, in document pixels; nothing for other edits.
std::optional<QRectF> placedImageBounds(const ImageLayerEdit& edit);
// Paints an image edit on a smart object: the picture fitted into the contents' rectangle by the
// edit's fit and alignment, then mapped like the contents. False when the edit has no placement
// to paint through.
bool paintPlacedImage(RenderCanvas& canvas, const ImageLayerEdit& edit);

}  // namespace tessaly
