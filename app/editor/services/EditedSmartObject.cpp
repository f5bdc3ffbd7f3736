#include "editor/services/EditedSmartObject.h"

#include <algorithm>
#include <cmath>

#include <QByteArray>
#include <QPolygonF>
#include <QTransform>
#include <QUuid>

#include "editor/render/ImagePlacement.h"
#include "editor/render/PlacedImage.h"
#include "editor/services/PngEncoder.h"
#include "psd/PsdLinkedFiles.h"
#include "psd/PsdPlacedLayer.h"

namespace tessaly {

namespace {

constexpr int kMaxLayerEdge = 20000;
constexpr std::string_view kPlacementKeys[] = {"SoLd", "SoLE", "PlLd"};
// The namespace of the ids given to replaced contents.
const QUuid kContentsNamespace("6f0e3c52-8d1a-4b7e-9c25-4a1d7e93b0f4");

QPolygonF cornersOf(const QRectF& rect) {
    return QPolygonF({rect.topLeft(), rect.topRight(), rect.bottomRight(), rect.bottomLeft()});
}

PsdQuad quadThrough(const QRectF& content, const PsdQuad& placed, const QRectF& part) {
    QPolygonF to;
    for (const PsdPoint& p : placed) to << QPointF(p.x, p.y);
    QTransform transform;
    QTransform::quadToQuad(cornersOf(content), to, transform);
    const QPolygonF mapped = transform.map(cornersOf(part));
    PsdQuad quad;
    for (int i = 0; i < 4; ++i) quad[static_cast<std::size_t>(i)] = {mapped[i].x(), mapped[i].y()};
    return quad;
}

// The Bezier curve's control points over [a, b] of its parameter: point k is its blossom at
// n - k times a and k times b.
std::vector<PsdPoint> restrictedCurve(const std::vector<PsdPoint>& points, double a, double b) {
    const std::size_t n = points.size() - 1;
    std::vector<PsdPoint> out;
    for (std::size_t k = 0; k <= n; ++k) {
        std::vector<PsdPoint> level = points;
        for (std::size_t i = 0; i < n; ++i) {
            const double t = i < n - k ? a : b;
            for (std::size_t j = 0; j + 1 < level.size() - i; ++j) {
                level[j] = {(1 - t) * level[j].x + t * level[j + 1].x,
                            (1 - t) * level[j].y + t * level[j + 1].y};
            }
        }
        out.push_back(level[0]);
    }
    return out;
}

// The warp over the part `part` of its bounds, re-expressed over new contents of `size` that
// take that part's place.
PsdPlacedWarp warpOver(const PsdPlacedWarp& warp, const QRectF& part, QSizeF size) {
    PsdPlacedWarp out = warp;
    out.bounds = {0, 0, size.width(), size.height()};
    if (warp.mesh.empty()) return out;
    const double bw = warp.bounds[2] - warp.bounds[0];
    const double bh = warp.bounds[3] - warp.bounds[1];
    if (!(bw > 0 && bh > 0)) return out;
    const double u0 = (part.left() - warp.bounds[0]) / bw;
    const double u1 = (part.right() - warp.bounds[0]) / bw;
    const double v0 = (part.top() - warp.bounds[1]) / bh;
    const double v1 = (part.bottom() - warp.bounds[1]) / bh;
    const auto columns = static_cast<std::size_t>(warp.uOrder);
    const auto rows = static_cast<std::size_t>(warp.vOrder);
    std::vector<PsdPoint> mesh = warp.mesh;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::vector<PsdPoint> row(mesh.begin() + static_cast<std::ptrdiff_t>(r * columns),
                                        mesh.begin() + static_cast<std::ptrdiff_t>((r + 1) * columns));
        const std::vector<PsdPoint> cut = restrictedCurve(row, u0, u1);
        std::copy(cut.begin(), cut.end(), mesh.begin() + static_cast<std::ptrdiff_t>(r * columns));
    }
    for (std::size_t c = 0; c < columns; ++c) {
        std::vector<PsdPoint> column;
        for (std::size_t r = 0; r < rows; ++r) column.push_back(mesh[r * columns + c]);
        const std::vector<PsdPoint> cut = restrictedCurve(column, v0, v1);
        for (std::size_t r = 0; r < rows; ++r) mesh[r * columns + c] = cut[r];
    }
    // From the old contents' pixels into the new contents'.
    const double sx = size.width() / part.width();
    const double sy = size.height() / part.height();
    for (PsdPoint& p : mesh) p = {(p.x - part.left()) * sx, (p.y - part.top()) * sy};
    out.mesh = std::move(mesh);
    return out;
}

// The whole pixels of the picture that the fit shows, and where they land in the contents.
struct ContentsPart {
    QRect pixels;
    QRectF landing;
};

ContentsPart shownPart(const ImagePlacement& placement, QSize picture) {
    const QRectF& s = placement.source;
    const QRectF& t = placement.target;
    const int left = std::clamp(static_cast<int>(std::lround(s.left())), 0, picture.width() - 1);
    const int top = std::clamp(static_cast<int>(std::lround(s.top())), 0, picture.height() - 1);
    const int right = std::clamp(static_cast<int>(std::lround(s.right())), left + 1, picture.width());
    const int bottom = std::clamp(static_cast<int>(std::lround(s.bottom())), top + 1, picture.height());
    const double kx = t.width() / s.width();
    const double ky = t.height() / s.height();
    const QRectF landing(QPointF(t.left() + (left - s.left()) * kx, t.top() + (top - s.top()) * ky),
                         QPointF(t.left() + (right - s.left()) * kx, t.top() + (bottom - s.top()) * ky));
    return {QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), landing};
}

QString newContentsId(const PsdPlacedLayer& placed, const PsBytes& png) {
    QByteArray name = QByteArray::fromStdString(placed.uniqueId);
    name.append(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    return QUuid::createUuidV5(kContentsNamespace, name).toString(QUuid::WithoutBraces);
}

std::u16string fileNameOf(const ImageLayerEdit& edit) {
    const QString name = (edit.sourceName.isEmpty() ? QStringLiteral("contents") : edit.sourceName) + ".png";
    return name.toStdU16String();
}

}  // namespace

std::optional<ImageLayerEdit> placedLayerEdit(const LayerEdit& edit) {
    const auto* image = dynamic_cast<const ImageLayerEdit*>(&edit);
    if (!image) return std::nullopt;
    const std::optional<QRectF> bounds = placedImageBounds(*image);
    if (!bounds) return std::nullopt;
    const int left = static_cast<int>(std::floor(bounds->left()));
    const int top = static_cast<int>(std::floor(bounds->top()));
    const int right =
        std::clamp(static_cast<int>(std::ceil(bounds->right())), left + 1, left + kMaxLayerEdge);
    const int bottom =
        std::clamp(static_cast<int>(std::ceil(bounds->bottom())), top + 1, top + kMaxLayerEdge);
    ImageLayerEdit placed = *image;
    placed.targetRect = QRectF(QPointF(left, top), QPointF(right, bottom));
    return placed;
}

bool replacesSmartObjects(const PsdDocument& document, const LayerEditMap& edits) {
    if (document.colorMode != PsdColorMode::rgb || document.depth != 8) return false;
    return std::any_of(edits.begin(), edits.end(),
                       [](const auto& entry) { return placedLayerEdit(*entry.second); });
}

std::optional<SmartObjectContents> smartObjectContents(const ImageLayerEdit& edit, const PsdLayer& layer) {
    if (!edit.smartObject) return std::nullopt;
    const PsdPlacedLayer& placed = *edit.smartObject;
    const std::optional<SmartObjectMapping> mapping = SmartObjectMapping::of(placed);
    if (!mapping) return std::nullopt;
    const std::optional<ImagePlacement> placement =
        placeImage(mapping->contentRect(), QSizeF(edit.image.size()), edit.fit, edit.alignment);
    if (!placement) return std::nullopt;
    const ContentsPart part = shownPart(*placement, edit.image.size());
    const PsBytes png = encodePng(edit.image.copy(part.pixels));

    PsdPlacedUpdate update;
    update.uniqueId = newContentsId(placed, png).toStdString();
    update.width = part.pixels.width();
    update.height = part.pixels.height();
    update.corners = quadThrough(mapping->contentRect(), placed.corners, part.landing);
    if (placed.perspectiveCorners)
        update.perspectiveCorners =
            quadThrough(mapping->contentRect(), *placed.perspectiveCorners, part.landing);
    if (placed.warp) update.warp = warpOver(*placed.warp, part.landing, QSizeF(part.pixels.size()));

    SmartObjectContents contents;
    for (std::string_view key : kPlacementKeys) {
        const PsdTaggedBlock* block = layer.taggedBlock(key);
        if (!block) continue;
        const PsBytes data = key == "PlLd" ? encodePsdPlacedLayerData(block->data, update)
                                           : encodePsdSmartObjectData(block->data, update);
        contents.layerBlocks.push_back({std::string(key), data});
    }
    contents.linkedFile = {"lnk2", encodePsdEmbeddedFile(update.uniqueId, fileNameOf(edit), "png ", png)};
    return contents;
}

}  // namespace tessaly
