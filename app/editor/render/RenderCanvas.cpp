/*
 * A software canvas with a stack of offscreen layers over a target picture. save pushes the
 * transform and clip. saveLayer also pushes a transparent layer sized to the device area it can
 * reach, optionally seeded from its parent. restore pops the state and, for a layer, composites it
 * row by row into the layer below with its blend function, channel mask and alpha. Drawing goes to
 * the top layer through a lazily made QPainter, reconfigured whenever m_painterStale is set.
 * finish unwinds every save and returns the bottom picture.
 */
#include "editor/render/RenderCanvas.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QPainter>
#include <QPen>

#include "editor/render/BlendRow.h"

namespace tessaly {

// One entry of the layer stack; the bottom entry is the target, which restore never composites.
struct RenderCanvas::Layer {
    QImage image;
    // Device position of the picture's top-left pixel.
    QPoint origin;
    float alpha = 1.f;
    BlendMode mode = BlendMode::normal;
    bool clipToBackdrop = false;
    bool passThrough = false;
    std::uint8_t channels = LayerOptions::kAllChannels;
    bool textGamma = false;
    // Made on first use; ended before the pixels are touched directly.
    std::optional<QPainter> painter;

    QRect deviceRect() const { return {origin, image.size()}; }
};

namespace {

QImage transparentPicture(QSize size) {
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    // A null picture means the allocation failed, so it is raised as bad_alloc.
    if (picture.isNull()) throw std::bad_alloc();
    picture.fill(Qt::transparent);
    return picture;
}

// The straight colour of a premultiplied pixel, fully opaque; black where nothing shows.
QRgb opaqueColor(QRgb pixel) {
    const int a = qAlpha(pixel);
    // Opaque pixels need no division and transparent ones would divide by zero; both only get full
    // alpha.
    if (a == 255 || a == 0) return pixel | 0xFF000000u;
    // Rounded division. Example: a premultiplied red of 64 at alpha 128 gives (64·255 + 64) / 128
    // = 128.
    const auto straight = [a](int c) { return std::min(255, (c * 255 + a / 2) / a); };
    return qRgb(straight(qRed(pixel)), straight(qGreen(pixel)), straight(qBlue(pixel)));
}

// Moves every channel of the premultiplied target towards the source by `amount`.
void mixRow(QRgb* target, const QRgb* source, int count, float amount) {
    // The weight is `amount` in 256ths. Example: amount 0.5 gives 128, and a channel moving from
    // 200 towards 100 becomes 200 + ((−100·128 + 128) >> 8) = 150.
    const int weight = static_cast<int>(amount * 256.f + 0.5f);
    for (int x = 0; x < count; ++x) {
        const QRgb t = target[x];
        const QRgb s = source[x];
        if (t == s) continue;
        const auto mix = [weight](int to, int from) { return to + (((from - to) * weight + 128) >> 8); };
        target[x] = qRgba(mix(qRed(t), qRed(s)), mix(qGreen(t), qGreen(s)), mix(qBlue(t), qBlue(s)),
                          mix(qAlpha(t), qAlpha(s)));
    }
}

// Blends a row as `blend` does, the channels outside `channels` kept as they were: their
// straight colour stays, carried at the blended alpha.
void blendChannels(BlendRowFunction blend, std::uint8_t channels, QRgb* target, const QRgb* source, int count,
                   float alpha, std::vector<QRgb>& before) {
    if (channels == LayerOptions::kAllChannels) {
        blend(target, source, count, alpha);
        return;
    }
    // `before` is reused across rows, so its memory is only reallocated when a row outgrows it.
    before.assign(target, target + count);
    blend(target, source, count, alpha);
    for (int x = 0; x < count; ++x) {
        const QRgb old = before[x];
        const QRgb now = target[x];
        if (old == now) continue;
        const int oldAlpha = qAlpha(old);
        const int newAlpha = qAlpha(now);
        const auto kept = [&](int oldValue) {
            // A kept channel is rescaled from the old alpha to the new one. Example: red 100 at
            // alpha 200 going to alpha 100 becomes (100·100 + 100) / 200 = 50.
            if (oldAlpha == newAlpha) return oldValue;
            return oldAlpha == 0 ? 0 : std::min(newAlpha, (oldValue * newAlpha + oldAlpha / 2) / oldAlpha);
        };
        // Bit 0 selects red, bit 1 green, bit 2 blue.
        const int r = channels & 0b001 ? qRed(now) : kept(qRed(old));
        const int g = channels & 0b010 ? qGreen(now) : kept(qGreen(old));
        const int b = channels & 0b100 ? qBlue(now) : kept(qBlue(old));
        target[x] = qRgba(r, g, b, newAlpha);
    }
}

BlendRowFunction rowFunctionOf(BlendMode mode, bool clipToBackdrop, bool textGamma) {
    // The text gamma function replaces only the normal mode; other modes ignore textGamma.
    return textGamma && mode == BlendMode::normal ? textGammaRowFunction(clipToBackdrop)
                                                  : blendRowFunction(mode, clipToBackdrop);
}

}  // namespace

RenderCanvas::RenderCanvas(QSize size) : m_size(size) {
    auto target = std::make_unique<Layer>();
    target->image = transparentPicture(size);
    m_layers.push_back(std::move(target));
    // The clip is held in device pixels and starts as the whole canvas.
    m_state.clip = QRectF(QPointF(0, 0), QSizeF(size));
}

RenderCanvas::RenderCanvas(QImage start) : m_size(start.size()) {
    if (start.isNull()) throw std::invalid_argument("a canvas needs a picture of at least one pixel");
    auto target = std::make_unique<Layer>();
    target->image = std::move(start);
    // Every layer, the target included, is premultiplied ARGB32, read by the row functions as
    // QRgb.
    if (target->image.format() != QImage::Format_ARGB32_Premultiplied)
        target->image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (target->image.isNull()) throw std::bad_alloc();
    m_layers.push_back(std::move(target));
    m_state.clip = QRectF(QPointF(0, 0), QSizeF(m_size));
}

RenderCanvas::~RenderCanvas() = default;

void RenderCanvas::save() {
    m_saved.push_back({m_state, false});
}

void RenderCanvas::saveLayer(const QRectF& bounds, double alpha, BlendMode mode) {
    saveLayer(bounds, LayerOptions{.alpha = alpha, .mode = mode});
}

void RenderCanvas::saveLayer(const QRectF& bounds, const LayerOptions& options) {
    Layer& parent = *m_layers.back();
    // The layer covers only what its bounds can reach: the transformed bounds, cut by the clip,
    // rounded out to whole pixels and cut by the parent.
    const QRect device =
        (m_state.transform.mapRect(bounds) & m_state.clip).toAlignedRect() & parent.deviceRect();
    // The state saved is the one before the layer narrows the clip, so restore brings back the
    // parent's clip.
    m_saved.push_back({m_state, true});
    auto layer = std::make_unique<Layer>();
    layer->alpha = static_cast<float>(std::clamp(options.alpha, 0.0, 1.0));
    layer->mode = options.mode;
    layer->clipToBackdrop = options.clipToBackdrop;
    layer->passThrough = options.passThrough;
    layer->channels = options.channels;
    layer->textGamma = options.textGamma;
    if (device.isEmpty()) {
        // Nothing can show: a stand-in pixel keeps painter() usable, and the empty clip keeps
        // it transparent.
        layer->image = transparentPicture({1, 1});
        m_state.clip = QRectF();
    } else {
        layer->image = transparentPicture(device.size());
        layer->origin = device.topLeft();
        m_state.clip &= QRectF(device);
        if (options.copyBackdrop || options.passThrough) {
            parent.painter.reset();
            const QPoint offset = device.topLeft() - parent.origin;
            for (int y = 0; y < device.height(); ++y) {
                const auto* source =
                    reinterpret_cast<const QRgb*>(parent.image.constScanLine(y + offset.y()));
                auto* target = reinterpret_cast<QRgb*>(layer->image.scanLine(y));
                // A pass-through layer starts as an exact copy of the backdrop, which
                // compositeTopLayer later mixes back by alpha; copyBackdrop gets the backdrop's
                // straight colours made opaque.
                if (options.passThrough) {
                    std::copy_n(source + offset.x(), device.width(), target);
                } else {
                    for (int x = 0; x < device.width(); ++x) target[x] = opaqueColor(source[x + offset.x()]);
                }
            }
        }
    }
    m_layers.push_back(std::move(layer));
    // The new top layer has no painter yet; the flag makes the next painter() set its clip and
    // transform.
    m_painterStale = true;
}

void RenderCanvas::restore() {
    if (m_saved.empty()) return;
    const Saved saved = m_saved.back();
    m_saved.pop_back();
    // The layer is composited before the state is restored; its alpha, mode and channels travel
    // with the layer, not the state.
    if (saved.openedLayer) compositeTopLayer();
    m_state = saved.state;
    m_painterStale = true;
}

void RenderCanvas::compositeTopLayer() {
    std::unique_ptr<Layer> top = std::move(m_layers.back());
    m_layers.pop_back();
    top->painter.reset();
    Layer& parent = *m_layers.back();
    parent.painter.reset();
    const QRect area = top->deviceRect() & parent.deviceRect();
    // A layer outside its parent or fully transparent is dropped unblended; the unique_ptr frees
    // it on return.
    if (area.isEmpty() || top->alpha <= 0.f) return;
    const BlendRowFunction blend = rowFunctionOf(top->mode, top->clipToBackdrop, top->textGamma);
    const int sourceX = area.left() - top->origin.x();
    const int targetX = area.left() - parent.origin.x();
    std::vector<QRgb> before;
    // QRect's bottom is its last row, hence the inclusive bound.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(top->image.constScanLine(y - top->origin.y()));
        auto* target = reinterpret_cast<QRgb*>(parent.image.scanLine(y - parent.origin.y()));
        if (top->passThrough) {
            // A pass-through layer already holds the backdrop, so it is mixed towards it by alpha;
            // its mode and channels are not used.
            mixRow(target + targetX, source + sourceX, area.width(), top->alpha);
        } else {
            blendChannels(blend, top->channels, target + targetX, source + sourceX, area.width(), top->alpha,
                          before);
        }
    }
}

void RenderCanvas::translate(double dx, double dy) {
    // The new transform is put in front, so it applies to points before the earlier ones, as
    // nested painter transforms do.
    m_state.transform = QTransform::fromTranslate(dx, dy) * m_state.transform;
    m_painterStale = true;
}

void RenderCanvas::scale(double sx, double sy) {
    m_state.transform = QTransform::fromScale(sx, sy) * m_state.transform;
    m_painterStale = true;
}

void RenderCanvas::concat(const QTransform& transform) {
    m_state.transform = transform * m_state.transform;
    m_painterStale = true;
}

void RenderCanvas::clipRect(const QRectF& rect) {
    // A rotated or slanted rectangle is widened to the bounding box of its mapped corners.
    m_state.clip &= m_state.transform.mapRect(rect);
    m_painterStale = true;
}

QPainter& RenderCanvas::painter() {
    Layer& layer = *m_layers.back();
    if (!layer.painter) {
        layer.painter.emplace(&layer.image);
        layer.painter->setRenderHint(QPainter::SmoothPixmapTransform);
        m_painterStale = true;
    }
    QPainter& p = *layer.painter;
    if (m_painterStale) {
        const QPointF origin(layer.origin);
        // The clip is given in device pixels, so it is set before the transform.
        p.resetTransform();
        // When canDraw is false the clip is an empty rectangle off the picture, so every painter
        // call draws nothing.
        p.setClipRect(canDraw() ? m_state.clip.translated(-origin) : QRectF(-1, -1, 0, 0));
        // Device coordinates are shifted by the layer's origin so they land in its smaller
        // picture.
        p.setTransform(m_state.transform * QTransform::fromTranslate(-origin.x(), -origin.y()));
        m_painterStale = false;
    }
    return p;
}

void RenderCanvas::fillRect(const QRectF& rect, const QBrush& brush) {
    if (!canDraw() || rect.isEmpty()) return;
    painter().fillRect(rect, brush);
}

void RenderCanvas::fillBehind(const QRectF& rect, const QBrush& brush) {
    if (!canDraw() || rect.isEmpty()) return;
    QPainter& p = painter();
    // DestinationOver paints only under what the layer already holds; the mode is reset because
    // the painter is shared with later calls.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.fillRect(rect, brush);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void RenderCanvas::strokeRect(const QRectF& rect, const QColor& color, double width) {
    if (!canDraw()) return;
    QPainter& p = painter();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, width));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
    p.restore();
}

void RenderCanvas::drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                             double opacity) {
    if (!canDraw() || image.isNull() || target.isEmpty() || source.isEmpty() || opacity <= 0.0) return;
    QPainter& p = painter();
    // Opacity is reset afterwards so later draws through the shared painter are not faded.
    p.setOpacity(std::min(opacity, 1.0));
    p.drawImage(target, image, source);
    p.setOpacity(1.0);
}

void RenderCanvas::maskLayer(
    const std::function<void(QImage& coverage, const QTransform& toCoverage)>& paintCoverage) {
    if (!canDraw()) return;
    Layer& layer = *m_layers.back();
    // The coverage matches the layer picture and is drawn in its coordinates through the transform
    // passed in; its alpha then multiplies the layer.
    QImage coverage = transparentPicture(layer.image.size());
    paintCoverage(coverage,
                  m_state.transform * QTransform::fromTranslate(-layer.origin.x(), -layer.origin.y()));
    // The layer's painter is ended before a second painter opens on the same image.
    layer.painter.reset();
    m_painterStale = true;
    QPainter p(&layer.image);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, coverage);
}

void RenderCanvas::drawGenerated(
    const std::function<void(QImage& picture, const QTransform& toPicture)>& generate) {
    if (!canDraw()) return;
    // The picture spans only the clipped device area; toPicture shifts device points by that
    // area's corner.
    const QRect area = m_state.clip.toAlignedRect() & m_layers.back()->deviceRect();
    if (area.isEmpty()) return;
    QImage picture = transparentPicture(area.size());
    generate(picture, m_state.transform * QTransform::fromTranslate(-area.left(), -area.top()));
    QPainter& p = painter();
    p.save();
    // The transform is reset so the device-space picture is placed pixel for pixel, offset only by
    // the layer's origin.
    p.resetTransform();
    p.translate(-QPointF(m_layers.back()->origin));
    p.drawImage(area.topLeft(), picture);
    p.restore();
}

void RenderCanvas::drawDevicePicture(const QImage& picture, QPoint origin) {
    if (!canDraw() || picture.isNull()) return;
    QPainter& p = painter();
    p.save();
    p.resetTransform();
    p.translate(-QPointF(m_layers.back()->origin));
    p.drawImage(origin, picture);
    p.restore();
}

void RenderCanvas::blendDevicePicture(const QImage& picture, QPoint origin, const LayerOptions& options) {
    if (!canDraw() || picture.isNull() || options.alpha <= 0.0) return;
    Layer& layer = *m_layers.back();
    // Cut by the clip as well as by the layer, because the row blending below bypasses the painter
    // and its clip.
    const QRect area = QRect(origin, picture.size()) & m_state.clip.toAlignedRect() & layer.deviceRect();
    if (area.isEmpty()) return;
    layer.painter.reset();
    m_painterStale = true;
    const BlendRowFunction blend = rowFunctionOf(options.mode, options.clipToBackdrop, options.textGamma);
    const float alpha = static_cast<float>(std::min(options.alpha, 1.0));
    std::vector<QRgb> before;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(picture.constScanLine(y - origin.y()));
        auto* target = reinterpret_cast<QRgb*>(layer.image.scanLine(y - layer.origin.y()));
        blendChannels(blend, options.channels, target + (area.left() - layer.origin.x()),
                      source + (area.left() - origin.x()), area.width(), alpha, before);
    }
}

// Each call gets one row of the top layer and the device position of the row's first pixel.
void RenderCanvas::mapLayerPixels(const std::function<void(QRgb* row, int count, QPoint start)>& map) {
    if (!canDraw()) return;
    Layer& layer = *m_layers.back();
    layer.painter.reset();
    m_painterStale = true;
    for (int y = 0; y < layer.image.height(); ++y) {
        map(reinterpret_cast<QRgb*>(layer.image.scanLine(y)), layer.image.width(),
            layer.origin + QPoint(0, y));
    }
}

QImage RenderCanvas::finish() {
    while (!m_saved.empty()) restore();
    Layer& target = *m_layers.front();
    target.painter.reset();
    // The target's picture is moved out, leaving the canvas with a null picture.
    return std::exchange(target.image, QImage());
}

}  // namespace tessaly
