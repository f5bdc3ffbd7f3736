#pragma once

#include <optional>

#include <QImage>
#include <QPainterPath>
#include <QRect>

#include "psd/PsdDocument.h"

namespace tessaly {

class RenderCanvas;

// A layer's pixel mask in document pixels: `picture` (8-bit grey, may be null) covers `rect`,
// `defaultValue` holds everywhere else.
struct PixelMask {
    QImage picture;
    QRect rect;
    int defaultValue = 255;
    // How strongly the mask applies, 0 to 1: a value v masks as 1 - density (1 - v).
    double density = 1.0;
    // Blur radius in document pixels.
    double feather = 0.0;
};

// A layer's vector mask: the area inside `path` (document pixels) shows, or outside when inverted.
struct VectorMask {
    QPainterPath path;
    bool inverted = false;
    double density = 1.0;
    double feather = 0.0;
};

// The enabled masks of a layer or group; both multiply its alpha.
struct LayerMasks {
    std::optional<PixelMask> pixel;
    std::optional<VectorMask> vector;

    bool empty() const { return !pixel && !vector; }
};

// Reads the user mask (the real one when the record has it) and the vector mask of a layer.
// Disabled masks and masks whose data does not fit their rectangle are left out.
LayerMasks layerMasks(const PsdDocument& document, const PsdLayer& layer);

// Multiplies the canvas's current offscreen layer by the masks. Feather is drawn as a box blur
// of three passes, which comes close to the Gaussian that Photoshop uses.
void applyLayerMasks(RenderCanvas& canvas, const LayerMasks& masks);

}  // namespace tessaly
