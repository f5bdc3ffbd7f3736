#include "editor/render/CanvasViewPainter.h"

#include <algorithm>

#include <QBrush>
#include <QColor>

#include "editor/session/EditorSession.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/RenderCanvas.h"

namespace tessaly {

namespace {

constexpr QRgb kSurround = 0xFF2B2B2B;
constexpr QRgb kLightCell = 0xFFEDEDED;
constexpr QRgb kDarkCell = 0xFFD5D5D5;
constexpr QRgb kHighlight = 0xFF4FC3F7;
constexpr int kCell = 12;
constexpr double kHighlightWidth = 1.5;

}  // namespace

const QBrush& transparencyCheckerBrush() {
    static const QBrush brush = [] {
        QImage tile(2 * kCell, 2 * kCell, QImage::Format_ARGB32_Premultiplied);
        tile.fill(kLightCell);
        for (int y = 0; y < 2 * kCell; ++y) {
            auto* row = reinterpret_cast<QRgb*>(tile.scanLine(y));
            const int first = y < kCell ? kCell : 0;
            std::fill(row + first, row + first + kCell, kDarkCell);
        }
        return QBrush(tile);
    }();
    return brush;
}

QImage paintCanvasView(CompositionRenderer& renderer, const CanvasViewport& viewport,
                       std::span<const QRectF> highlightRects) {
    RenderCanvas canvas(viewport.viewSize);
    const QRectF view(QPointF(0, 0), QSizeF(viewport.viewSize));
    const QSizeF document = renderer.session().documentSize() * viewport.scale;
    const QRectF documentRect = QRectF(viewport.offset, document) & view;

    // The document first, on its own and inside its bounds, as the export shows it; then the
    // checkerboard and the surround go under it, so no layer blends with them.
    canvas.save();
    canvas.clipRect(documentRect);
    canvas.translate(viewport.offset.x(), viewport.offset.y());
    canvas.scale(viewport.scale, viewport.scale);
    renderer.paint(canvas);
    canvas.restore();
    if (!documentRect.isEmpty()) {
        canvas.save();
        canvas.clipRect(documentRect);
        canvas.fillBehind(documentRect, transparencyCheckerBrush());
        canvas.restore();
    }
    canvas.fillBehind(view, QColor::fromRgba(kSurround));

    canvas.save();
    canvas.translate(viewport.offset.x(), viewport.offset.y());
    canvas.scale(viewport.scale, viewport.scale);
    const double width = kHighlightWidth / viewport.scale;
    for (const QRectF& rect : highlightRects) canvas.strokeRect(rect, QColor::fromRgba(kHighlight), width);
    canvas.restore();
    return canvas.finish();
}

}  // namespace tessaly
