#include "editor/render/CompositionRenderer.h"

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "editor/session/EditorSession.h"
#include "editor/render/BlendMode.h"
#include "editor/render/ImagePlacement.h"
#include "editor/render/RenderCanvas.h"
#include "editor/render/TextEditPainter.h"

namespace tessaly {

namespace {

bool isEmpty(const QRectF& rect) {
    return !(rect.left() < rect.right() && rect.top() < rect.bottom());
}

QRectF layerRectOf(const PsdLayer& layer) {
    const PsdRectangle& bounds = layer.rectangle;
    return {static_cast<double>(bounds.left), static_cast<double>(bounds.top),
            static_cast<double>(bounds.width()), static_cast<double>(bounds.height())};
}

// Spans both rectangles, empty ones included (QRectF::united skips those).
QRectF spanning(const QRectF& a, const QRectF& b) {
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                  QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

void paintImageEdit(RenderCanvas& canvas, const ImageLayerEdit& edit) {
    const std::optional<ImagePlacement> placement =
        placeImage(edit.targetRect, QSizeF(edit.image.size()), edit.fit, edit.alignment);
    if (!placement) return;
    canvas.drawImage(placement->target, edit.image, placement->source, std::clamp(edit.opacity, 0.0, 1.0));
}

void paintEdit(RenderCanvas& canvas, const LayerEdit& edit) {
    if (isEmpty(edit.targetRect)) return;
    if (edit.clipToTarget) {
        canvas.save();
        canvas.clipRect(edit.targetRect);
    }
    if (const auto* text = dynamic_cast<const TextLayerEdit*>(&edit)) {
        paintTextEdit(canvas.painter(), *text);
    } else if (const auto* image = dynamic_cast<const ImageLayerEdit*>(&edit)) {
        paintImageEdit(canvas, *image);
    }
    if (edit.clipToTarget) canvas.restore();
}

QSize pictureSize(std::int64_t width, std::int64_t height) {
    constexpr std::int64_t maxEdge = std::numeric_limits<int>::max();
    if (width < 1 || height < 1 || width > maxEdge || height > maxEdge) throw std::bad_alloc();
    return {static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace

bool needsOffscreenLayer(double alpha, const BlendModeResolution& blend) {
    return alpha < 1.0 || (blend.exact && blend.mode != BlendMode::normal);
}

CompositionRenderer::CompositionRenderer(EditorSession& session, std::optional<LayerEditMap> editsOverride)
    : m_session(&session), m_editsOverride(std::move(editsOverride)) {}

const LayerEditMap& CompositionRenderer::edits() const {
    return m_editsOverride ? *m_editsOverride : m_session->activeEdits();
}

void CompositionRenderer::paint(RenderCanvas& canvas) {
    m_stats = {};
    paintNodes(canvas, m_session->roots());
}

void CompositionRenderer::paintNodes(RenderCanvas& canvas, std::span<const LayerNode> nodes) {
    for (const LayerNode& node : nodes) {
        if (!m_session->isNodeVisible(node)) continue;
        if (node.kind == LayerKind::group) {
            paintGroup(canvas, node);
        } else {
            paintLayer(canvas, node);
        }
    }
}

void CompositionRenderer::paintGroup(RenderCanvas& canvas, const LayerNode& node) {
    const BlendModeResolution blend = resolveBlendMode(layerBlendModeKey(*node.layer));
    if (!blend.exact) ++m_stats.approximatedBlendLayers;
    const double alpha = node.layer->opacity / 255.0;
    if (!needsOffscreenLayer(alpha, blend)) {
        paintNodes(canvas, node.children);
        return;
    }
    const PsdDocument& document = m_session->document();
    canvas.saveLayer(QRectF(0, 0, static_cast<double>(document.width), static_cast<double>(document.height)),
                     alpha, blend.mode);
    paintNodes(canvas, node.children);
    canvas.restore();
}

void CompositionRenderer::paintLayer(RenderCanvas& canvas, const LayerNode& node) {
    const PsdLayer& layer = *node.layer;
    const std::shared_ptr<const LayerEdit> edit = edits().find(node.index);
    const BlendModeResolution blend = resolveBlendMode(layerBlendModeKey(layer));
    if (!blend.exact) ++m_stats.approximatedBlendLayers;
    if (layer.mask || layer.clipping != 0) ++m_stats.maskOrClipLayers;
    const QRectF layerRect = layerRectOf(layer);
    const double alpha = layer.opacity / 255.0;
    const bool offscreen = needsOffscreenLayer(alpha, blend);
    if (offscreen) {
        const QRectF paintRect = edit ? spanning(layerRect, edit->targetRect) : layerRect;
        canvas.saveLayer(paintRect, alpha, blend.mode);
    }
    if (edit) {
        paintEdit(canvas, *edit);
    } else {
        paintPicture(canvas, node, layerRect);
    }
    if (offscreen) canvas.restore();
}

void CompositionRenderer::paintPicture(RenderCanvas& canvas, const LayerNode& node, const QRectF& layerRect) {
    if (isEmpty(layerRect)) return;
    LayerRasterCache& cache = m_session->rasterCache();
    const std::optional<QImage> picture = cache.imageFor(node.index, node.layer);
    if (!picture) {
        ++(cache.isFailed(node.index) ? m_stats.failedLayers : m_stats.pendingLayers);
        return;
    }
    canvas.drawImage(layerRect, *picture, QRectF(picture->rect()));
}

QFuture<void> CompositionRenderer::prepareAll() {
    std::vector<QFuture<std::optional<QImage>>> waits;
    collectPictures(m_session->roots(), waits);
    // Every decode is asked for at once, so they run side by side on the workers.
    return QtFuture::whenAll(waits.begin(), waits.end())
        .then([](const QList<QFuture<std::optional<QImage>>>&) {});
}

void CompositionRenderer::collectPictures(std::span<const LayerNode> nodes,
                                          std::vector<QFuture<std::optional<QImage>>>& out) {
    for (const LayerNode& node : nodes) {
        if (!m_session->isNodeVisible(node)) continue;
        if (node.kind == LayerKind::group) {
            collectPictures(node.children, out);
        } else if (!edits().contains(node.index)) {
            out.push_back(m_session->rasterCache().ensureImage(node.index, node.layer));
        }
    }
}

QFuture<QImage> CompositionRenderer::renderComposition() {
    return prepareAll().then(m_session, [renderer = *this]() mutable {
        const PsdDocument& document = renderer.session().document();
        RenderCanvas canvas(pictureSize(document.width, document.height));
        renderer.paint(canvas);
        return canvas.finish();
    });
}

QImage CompositionRenderer::renderEditContent(const LayerEdit& edit, int width, int height) const {
    if (width < 1 || height < 1) throw std::invalid_argument("the edit picture needs at least one pixel");
    RenderCanvas canvas(QSize(width, height));
    const QRectF& rect = edit.targetRect;
    if (rect.width() > 0 && rect.height() > 0) {
        canvas.scale(width / rect.width(), height / rect.height());
        canvas.translate(-rect.left(), -rect.top());
    }
    paintEdit(canvas, edit);
    return canvas.finish();
}

}  // namespace tessaly
