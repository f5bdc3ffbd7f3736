/*
 * Paints image edits onto smart objects. SmartObjectMapping::of builds the perspective from the
 * contents' rectangle to the placement quad and keeps any warp. map then applies the warp first
 * and the perspective second. Both public functions fit the edit's picture into the contents'
 * rectangle with placeImage. An unwarped picture is drawn through one quad-to-quad transform. A
 * warped one is drawn cell by cell into a generated picture clipped to its mapped bounds.
 */
#include "editor/render/PlacedImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>
#include <QPolygonF>

#include "editor/render/ImagePlacement.h"
#include "editor/render/RenderCanvas.h"
#include "editor/render/WarpMesh.h"

namespace tessaly {

namespace {

QPolygonF cornersOf(const QRectF& rect) {
    return QPolygonF({rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()});
}

QPolygonF polygonOf(const PsdQuad& quad) {
    QPolygonF polygon;
    // Points keep the quad's order, and quadToQuad in `of` pairs them with cornersOf's top-left,
    // top-right, bottom-right, bottom-left.
    for (const PsdPoint& p : quad) polygon << QPointF(p.x, p.y);
    return polygon;
}

// The fitted picture's part and place in the contents' rectangle.
std::optional<ImagePlacement> contentPlacement(const ImageLayerEdit& edit,
                                               const SmartObjectMapping& mapping) {
    return placeImage(mapping.contentRect(), QSizeF(edit.image.size()), edit.fit, edit.alignment);
}

// Where the part `cell` (fractions of the target) of the placed picture lands in the document.
QPolygonF landingOf(const SmartObjectMapping& mapping, const QRectF& target, const QRectF& cell) {
    const auto at = [&](double fx, double fy) {
        // Goes through the whole mapping, warp included, so each corner lands on the bent surface.
        return mapping.map(QPointF(target.left() + target.width() * fx, target.top() + target.height() * fy));
    };
    return QPolygonF({at(cell.left(), cell.top()), at(cell.right(), cell.top()),
                      at(cell.right(), cell.bottom()), at(cell.left(), cell.bottom())});
}

QRectF partOf(const QRectF& rect, const QRectF& fractions) {
    // Example: fractions (0.25, 0, 0.25, 0.5) of a 100 by 40 rectangle at the origin give the part
    // from (25, 0) to (50, 20).
    return QRectF(
        QPointF(rect.left() + rect.width() * fractions.left(), rect.top() + rect.height() * fractions.top()),
        QPointF(rect.left() + rect.width() * fractions.right(),
                rect.top() + rect.height() * fractions.bottom()));
}

// Each cell of the warp grid through its own perspective. Cells overlap by half a device pixel
// along their inner edges, so no pixel falls between them, and replace instead of blending, so
// the overlap does not show.
void drawWarpCells(QImage& picture, const QTransform& toPicture, const QImage& image,
                   const ImagePlacement& placement, const SmartObjectMapping& mapping) {
    QPainter p(&picture);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (int row = 0; row < kWarpCells; ++row) {
        for (int column = 0; column < kWarpCells; ++column) {
            // The cell in fractions of the placed picture; each side is 1/kWarpCells of it.
            const QRectF cell(static_cast<double>(column) / kWarpCells, static_cast<double>(row) / kWarpCells,
                              1.0 / kWarpCells, 1.0 / kWarpCells);
            const QRectF source = partOf(placement.source, cell);
            const QPolygonF landing = landingOf(mapping, placement.target, cell);
            QTransform transform;
            // A cell whose corners admit no perspective is left undrawn.
            if (!QTransform::quadToQuad(cornersOf(source), landing, transform)) continue;
            // `device` is the cell's size in picture pixels; dx and dy turn half a picture pixel
            // into source units, and the 1e-3 floor stops a collapsed cell dividing by zero.
            // Example: a source cell 20 wide drawn 40 pixels wide gives dx = 0.25.
            const QRectF device = (transform * toPicture).mapRect(source);
            const double dx = 0.5 * source.width() / std::max(device.width(), 1e-3);
            const double dy = 0.5 * source.height() / std::max(device.height(), 1e-3);
            // Only inner edges grow, so the picture's outer border stays where the mapping puts
            // it.
            const QRectF grown =
                source.adjusted(column > 0 ? -dx : 0, row > 0 ? -dy : 0, column + 1 < kWarpCells ? dx : 0,
                                row + 1 < kWarpCells ? dy : 0);
            p.setTransform(transform * toPicture);
            // Source and target rectangles are the same, so the transform alone places the cell.
            p.drawImage(grown, image, grown);
        }
    }
}

void scaleAlpha(QImage& picture, double opacity) {
    QPainter p(&picture);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    // DestinationIn multiplies each premultiplied pixel by the fill's alpha and keeps its straight
    // colour; opacity 0.5 gives an alpha of 128.
    p.fillRect(picture.rect(), QColor(0, 0, 0, static_cast<int>(std::lround(opacity * 255))));
}

}  // namespace

std::optional<SmartObjectMapping> SmartObjectMapping::of(const PsdPlacedLayer& placed) {
    // The negated test also refuses a NaN width or height.
    if (!(placed.width > 0 && placed.height > 0)) return std::nullopt;
    SmartObjectMapping mapping;
    mapping.m_content = QRectF(0, 0, placed.width, placed.height);
    if (!QTransform::quadToQuad(cornersOf(mapping.m_content), polygonOf(placed.placement()),
                                mapping.m_perspective))
        return std::nullopt;
    // A named warp is drawn through its style's mesh.
    if (placed.warp) mapping.m_warp = drawableWarp(*placed.warp);
    return mapping;
}

QPointF SmartObjectMapping::map(QPointF content) const {
    if (m_warp) content = warpPoint(*m_warp, content);
    return m_perspective.map(content);
}

QRectF SmartObjectMapping::mappedBounds(const QRectF& content) const {
    // A perspective maps the edges straight, so their ends bound them; a warp bends them.
    const int steps = m_warp ? kWarpCells : 1;
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    const auto add = [&](double fx, double fy) {
        const QPointF p =
            map(QPointF(content.left() + content.width() * fx, content.top() + content.height() * fy));
        left = std::min(left, p.x());
        top = std::min(top, p.y());
        right = std::max(right, p.x());
        bottom = std::max(bottom, p.y());
    };
    for (int i = 0; i <= steps; ++i) {
        const double f = static_cast<double>(i) / steps;
        add(f, 0);
        add(f, 1);
        add(0, f);
        add(1, f);
    }
    // Near its vanishing line a perspective sends points arbitrarily far, or to no point at all:
    // such a picture is not drawn, and what is drawn stays within whole-pixel arithmetic.
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return QRectF();
    const double limit = 10 * kMaxPlacedCoordinate;
    return QRectF(QPointF(std::clamp(left, -limit, limit), std::clamp(top, -limit, limit)),
                  QPointF(std::clamp(right, -limit, limit), std::clamp(bottom, -limit, limit)));
}

std::optional<QRectF> placedImageBounds(const ImageLayerEdit& edit) {
    if (!edit.smartObject) return std::nullopt;
    const std::optional<SmartObjectMapping> mapping = SmartObjectMapping::of(*edit.smartObject);
    if (!mapping) return std::nullopt;
    const std::optional<ImagePlacement> placement = contentPlacement(edit, *mapping);
    // A fit that places nothing gives empty bounds rather than none, which is kept for edits
    // without a smart object.
    if (!placement) return QRectF();
    return mapping->mappedBounds(placement->target);
}

bool paintPlacedImage(RenderCanvas& canvas, const ImageLayerEdit& edit) {
    if (!edit.smartObject) return false;
    const std::optional<SmartObjectMapping> mapping = SmartObjectMapping::of(*edit.smartObject);
    if (!mapping) return false;
    const std::optional<ImagePlacement> placement = contentPlacement(edit, *mapping);
    // From here on, true means the edit was handled, even when nothing is drawn.
    if (!placement) return true;
    const double opacity = std::clamp(edit.opacity, 0.0, 1.0);
    if (opacity <= 0.0) return true;
    if (!mapping->isWarped()) {
        QTransform transform;
        // One transform takes the whole source to the four mapped corners of the target.
        if (!QTransform::quadToQuad(cornersOf(placement->source),
                                    landingOf(*mapping, placement->target, {0, 0, 1, 1}), transform))
            return true;
        canvas.save();
        canvas.concat(transform);
        // A turned or slanted frame gets smooth edges, as Photoshop draws them.
        QPainter& painter = canvas.painter();
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        // Drawn in source coordinates; the concatenated transform carries them into the document.
        painter.drawImage(placement->source, edit.image, placement->source);
        painter.restore();
        canvas.restore();
        return true;
    }
    canvas.save();
    // The clip is the mapped bounds plus one pixel on each side, and drawGenerated allocates its
    // picture only over the clip.
    canvas.clipRect(mapping->mappedBounds(placement->target).adjusted(-1, -1, 1, 1));
    canvas.drawGenerated([&](QImage& picture, const QTransform& toPicture) {
        drawWarpCells(picture, toPicture, edit.image, *placement, *mapping);
        // Opacity scales the finished picture's alpha once, after every cell is in place.
        if (opacity < 1.0) scaleAlpha(picture, opacity);
    });
    canvas.restore();
    return true;
}

}  // namespace tessaly
