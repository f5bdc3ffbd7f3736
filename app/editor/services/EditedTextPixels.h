#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

namespace tessaly {

struct TextLayerEdit;

// A text layer's own pixels: premultiplied ARGB32 whose top-left pixel lies at `topLeft` in
// document pixels. A null image for a layer without ink.
struct TextLayerPixels {
    QPoint topLeft;
    QImage image;
};

// The edit's text drawn alone, as the renderer draws it (shrunk to fit, clipped to its target
// when it asks to be), without the layer's style, cut to its ink inside `documentArea`. Draws
// with the platform's fonts, so it runs where the renderer runs.
TextLayerPixels renderTextLayerPixels(const TextLayerEdit& edit, const QRect& documentArea);

}  // namespace tessaly
