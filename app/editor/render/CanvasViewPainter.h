#pragma once

#include <span>

#include <QBrush>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>

namespace tessaly {

class CompositionRenderer;

// Where the document sits in the canvas view.
struct CanvasViewport {
    // In view pixels.
    QSize viewSize;
    // View pixels per document pixel.
    double scale = 1.0;
    // The document's top-left corner in view pixels.
    QPointF offset;
};

// What shows where a picture is transparent: light and darker grey cells, 12 pixels square;
// cell (column j, row i) is dark when i + j is odd. A texture brush repeats it from the
// painter's origin.
const QBrush& transparencyCheckerBrush();

// The canvas view's picture: the dark surround, a checkerboard under the document, the
// document painted by `renderer` inside its bounds, and an outline around every highlight
// rectangle (document pixels) 1.5 view pixels wide. The renderer's stats describe this paint.
QImage paintCanvasView(CompositionRenderer& renderer, const CanvasViewport& viewport,
                       std::span<const QRectF> highlightRects);

}  // namespace tessaly
