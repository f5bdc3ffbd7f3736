#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

#include "editor/render/Gradient.h"
#include "editor/render/effects/EffectFamilies.h"

namespace tessaly {

namespace {

std::optional<Gradient> gradientOf(const EffectPaint& paint, const EffectGeometry& geometry) {
    if (!paint.gradient) return std::nullopt;
    const bool aligned = paint.alignedWithLayer && !geometry.layerBox.isEmpty();
    return readGradient(*paint.gradient, aligned ? geometry.layerBox : geometry.documentBox);
}

QImage emptyPicture(const EffectPlane& levels) {
    QImage picture(levels.width, levels.height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) throw std::bad_alloc();
    return picture;
}

// A premultiplied colour scaled by a level.
QRgb scaled(QRgb color, float level) {
    const int k = static_cast<int>(std::clamp(level, 0.f, 1.f) * 256.f);
    return qRgba(qRed(color) * k >> 8, qGreen(color) * k >> 8, qBlue(color) * k >> 8, qAlpha(color) * k >> 8);
}

// The tile repeated over the area, sampled at each pixel's centre.
QImage patternPicture(const EffectPaint& paint, const EffectPlane& levels, const EffectGeometry& geometry) {
    QImage picture = emptyPicture(levels);
    const QImage& tile = paint.pattern;
    const QPointF linked = paint.linkedOrigin.value_or(geometry.layerBox.topLeft());
    const QPointF origin = (paint.alignedWithLayer ? linked : QPointF()) + paint.patternPhase;
    const QTransform toTile = geometry.toArea.inverted() *
                              QTransform::fromTranslate(-origin.x(), -origin.y()) *
                              QTransform::fromScale(1.0 / paint.patternScale, 1.0 / paint.patternScale);
    const auto wrap = [](double v, int size) {
        const int i = static_cast<int>(std::floor(v)) % size;
        return i < 0 ? i + size : i;
    };
    for (int y = 0; y < levels.height; ++y) {
        const float* level = levels.row(y);
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < levels.width; ++x) {
            const QPointF p = toTile.map(QPointF(x + 0.5, y + 0.5));
            const QRgb color = reinterpret_cast<const QRgb*>(
                tile.constScanLine(wrap(p.y(), tile.height())))[wrap(p.x(), tile.width())];
            target[x] = scaled(color, level[x]);
        }
    }
    return picture;
}

}  // namespace

QImage paintedLevels(const EffectPaint& paint, const EffectPlane& levels, const EffectGeometry& geometry) {
    if (!paint.pattern.isNull()) return patternPicture(paint, levels, geometry);
    const std::optional<Gradient> gradient = gradientOf(paint, geometry);
    if (!gradient) return coloredPicture(levels, paint.color);
    QImage picture = emptyPicture(levels);
    const QTransform toDocument = geometry.toArea.inverted();
    for (int y = 0; y < levels.height; ++y) {
        const float* level = levels.row(y);
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < levels.width; ++x) {
            // Sampled at the pixel's corner, as the gradient fills are.
            const QRgb color =
                gradientColor(*gradient, gradientPosition(*gradient, toDocument.map(QPointF(x, y))));
            target[x] = scaled(color, level[x]);
        }
    }
    return picture;
}

QImage glowPicture(const EffectPaint& paint, const EffectPlane& levels, const EffectGeometry& geometry) {
    const std::optional<Gradient> gradient = gradientOf(paint, geometry);
    if (!gradient) return coloredPicture(levels, paint.color);
    QImage picture = emptyPicture(levels);
    for (int y = 0; y < levels.height; ++y) {
        const float* level = levels.row(y);
        auto* target = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < levels.width; ++x) {
            // The gradient starts where the glow is strongest.
            target[x] = scaled(gradientColor(*gradient, 1.0 - level[x]), level[x]);
        }
    }
    return picture;
}

}  // namespace tessaly
