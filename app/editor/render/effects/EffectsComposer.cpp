#include "editor/render/effects/EffectsComposer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/render/BlendRow.h"

namespace tessaly {

namespace {

// A family's instances from the last to the first, by reverse iterators: clang before 15 cannot
// compile libstdc++ 12's ranges views (the fuzz targets are built with clang).
template <class T>
struct BottomFirst {
    const std::vector<T>& items;
    auto begin() const { return items.rbegin(); }
    auto end() const { return items.rend(); }
};

template <class T>
BottomFirst<T> bottomFirst(const std::vector<T>& items) {
    return {items};
}

// The interior is composited per unit of shape: each pixel's colour over the full pixel, its
// alpha the opacity within the shape, so an overlay on an antialiased edge covers the edge as
// fully as the shape does, and interior effects show at full strength over a faded fill.
class Interior {
public:
    Interior(const QImage& content, double opacity)
        : m_picture(content.size(), QImage::Format_ARGB32_Premultiplied) {
        const int keep = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
        const int width = content.width();
        for (int y = 0; y < content.height(); ++y) {
            const auto* source = reinterpret_cast<const QRgb*>(content.constScanLine(y));
            auto* target = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const int a = qAlpha(source[x]);
                if (a == 0) {
                    target[x] = 0;
                    continue;
                }
                // Straight colour, premultiplied by the fill opacity.
                const auto c = [&](int v) { return std::min(255, (v * 255 + a / 2) / a) * keep / 255; };
                target[x] = qRgba(c(qRed(source[x])), c(qGreen(source[x])), c(qBlue(source[x])), keep);
            }
        }
    }

    void composite(const QImage& effect, const EffectBlend& blend) {
        const BlendRowFunction row = blendRowFunction(blend.mode);
        const float opacity = static_cast<float>(blend.opacity);
        const int width = m_picture.width();
        for (int y = 0; y < m_picture.height(); ++y) {
            row(reinterpret_cast<QRgb*>(m_picture.scanLine(y)),
                reinterpret_cast<const QRgb*>(effect.constScanLine(y)), width, opacity);
        }
    }

    // Back into the shape; with `fade` below 1 (interior effects blended with the fill) faded.
    QImage within(const EffectPlane& shape, double fade) && {
        const float k = static_cast<float>(std::clamp(fade, 0.0, 1.0));
        const int width = m_picture.width();
        for (int y = 0; y < m_picture.height(); ++y) {
            auto* pixels = reinterpret_cast<QRgb*>(m_picture.scanLine(y));
            const float* coverage = shape.row(y);
            for (int x = 0; x < width; ++x) {
                const float f = coverage[x] * k;
                const auto c = [f](int v) { return static_cast<int>(v * f + 0.5f); };
                const QRgb p = pixels[x];
                pixels[x] = qRgba(c(qRed(p)), c(qGreen(p)), c(qBlue(p)), c(qAlpha(p)));
            }
        }
        return std::move(m_picture);
    }

private:
    QImage m_picture;
};

// A pixel shared by the glyphs' edge and the ring: the two colours mixed by their coverages as
// powers of the text gamma.
QRgb mixedInTextGamma(QRgb body, QRgb ring, int ringWeight) {
    const double bodyAlpha = qAlpha(body) / 255.0;
    const double ringAlpha = qAlpha(ring) / 255.0 * ringWeight / 256.0;
    const double total = std::min(1.0, bodyAlpha + ringAlpha);
    if (total <= 0) return body;
    const auto channel = [&](int bodyValue, int ringValue) {
        // Straight colours from the premultiplied ones.
        const double b = bodyValue / 255.0 / bodyAlpha;
        const double r = ringValue / 255.0 / (qAlpha(ring) / 255.0);
        const double mixed = (bodyAlpha * std::pow(b, kTextGamma) + ringAlpha * std::pow(r, kTextGamma)) /
                             (bodyAlpha + ringAlpha);
        return static_cast<int>(
            std::lround(std::clamp(std::pow(mixed, 1 / kTextGamma), 0.0, 1.0) * total * 255));
    };
    return qRgba(channel(qRed(body), qRed(ring)), channel(qGreen(body), qGreen(ring)),
                 channel(qBlue(body), qBlue(ring)), static_cast<int>(std::lround(total * 255)));
}

// Adds a picture that covers only what the body leaves of each pixel (a stroke's outer ring):
// the two sum to the pixel's coverage. Modes other than normal are drawn as normal there.
void addBeside(QImage& body, const QImage& ring, double opacity, bool textGamma) {
    const int k = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    const int width = body.width();
    for (int y = 0; y < body.height(); ++y) {
        auto* target = reinterpret_cast<QRgb*>(body.scanLine(y));
        const auto* source = reinterpret_cast<const QRgb*>(ring.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb s = source[x];
            if (qAlpha(s) == 0) continue;
            const QRgb t = target[x];
            if (textGamma && qAlpha(t) != 0) {
                target[x] = mixedInTextGamma(t, s, k);
                continue;
            }
            const auto add = [k](int a, int b) { return std::min(255, a + (b * k >> 8)); };
            target[x] = qRgba(add(qRed(t), qRed(s)), add(qGreen(t), qGreen(s)), add(qBlue(t), qBlue(s)),
                              add(qAlpha(t), qAlpha(s)));
        }
    }
}

bool hasLevels(const EffectPlane& plane) {
    return !plane.values.empty();
}

// The content with every pixel scaled by `opacity`.
QImage faded(const QImage& content, double opacity) {
    if (opacity >= 1.0) return content;
    QImage picture = content.copy();
    const int k = static_cast<int>(std::lround(std::clamp(opacity, 0.0, 1.0) * 256));
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        auto* pixels = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = pixels[x];
            pixels[x] = qRgba(qRed(p) * k >> 8, qGreen(p) * k >> 8, qBlue(p) * k >> 8, qAlpha(p) * k >> 8);
        }
    }
    return picture;
}

// The content with the effects inside its shape, composited per unit of shape.
QImage interiorOf(const QImage& content, const LayerEffects& effects, const EffectPlane& shape,
                  const std::vector<StrokeLevels>& strokes, const std::vector<BevelLevels>& bevels,
                  const EffectGeometry& geometry, double fillOpacity) {
    const double scale = geometry.scale;
    Interior interior(content, effects.blendInterior ? 1.0 : fillOpacity);
    const EffectPlane full(shape.width, shape.height, 1.f);
    for (const OverlayEffect& e : bottomFirst(effects.patternOverlays))
        interior.composite(paintedLevels(e.paint, full, geometry), e.blend);
    for (const OverlayEffect& e : bottomFirst(effects.gradientOverlays))
        interior.composite(paintedLevels(e.paint, full, geometry), e.blend);
    for (const OverlayEffect& e : bottomFirst(effects.colorOverlays))
        interior.composite(coloredPicture(full, e.paint.color), e.blend);
    for (const SatinEffect& e : bottomFirst(effects.satins))
        interior.composite(coloredPicture(satinLevels(shape, e, scale), e.color), e.blend);
    for (const GlowEffect& e : bottomFirst(effects.innerGlows))
        interior.composite(glowPicture(e.paint, innerGlowLevels(shape, e, scale), geometry), e.blend);
    for (const ShadowEffect& e : bottomFirst(effects.innerShadows))
        interior.composite(coloredPicture(innerShadowLevels(shape, e, scale), e.color), e.blend);
    for (std::size_t i = strokes.size(); i-- > 0;) {
        if (hasLevels(strokes[i].inside))
            interior.composite(paintedLevels(effects.strokes[i].paint, strokes[i].inside, geometry),
                               effects.strokes[i].blend);
    }
    for (std::size_t i = bevels.size(); i-- > 0;) {
        const BevelEffect& e = effects.bevels[i];
        if (hasLevels(bevels[i].insideShadow))
            interior.composite(coloredPicture(bevels[i].insideShadow, e.shadowColor), e.shadow);
        if (hasLevels(bevels[i].insideHighlight))
            interior.composite(coloredPicture(bevels[i].insideHighlight, e.highlightColor), e.highlight);
    }
    return std::move(interior).within(shape, effects.blendInterior ? fillOpacity : 1.0);
}

}  // namespace

ComposedEffects composeEffects(const QImage& content, const LayerEffects& effects,
                               const EffectGeometry& geometry, double fillOpacity, bool textGamma) {
    const EffectPlane shape = alphaPlane(content);
    const double scale = geometry.scale;
    ComposedEffects composed;
    // The first instance of a family is the top one.
    for (const ShadowEffect& e : bottomFirst(effects.dropShadows))
        composed.below.push_back({coloredPicture(dropShadowLevels(shape, e, scale), e.color), e.blend});
    for (const GlowEffect& e : bottomFirst(effects.outerGlows))
        composed.below.push_back({glowPicture(e.paint, outerGlowLevels(shape, e, scale), geometry), e.blend});
    std::vector<BevelLevels> bevels;
    for (const BevelEffect& e : effects.bevels) bevels.push_back(bevelLevels(shape, e, scale));
    for (std::size_t i = bevels.size(); i-- > 0;) {
        const BevelEffect& e = effects.bevels[i];
        if (hasLevels(bevels[i].outsideShadow))
            composed.below.push_back({coloredPicture(bevels[i].outsideShadow, e.shadowColor), e.shadow});
        if (hasLevels(bevels[i].outsideHighlight))
            composed.below.push_back(
                {coloredPicture(bevels[i].outsideHighlight, e.highlightColor), e.highlight});
    }

    std::vector<StrokeLevels> strokes;
    for (const StrokeEffect& e : effects.strokes) strokes.push_back(strokeLevels(shape, e, scale));
    const bool insideStroke = std::any_of(
        strokes.begin(), strokes.end(), [](const StrokeLevels& levels) { return hasLevels(levels.inside); });
    const bool insideBevel = std::any_of(bevels.begin(), bevels.end(), [](const BevelLevels& levels) {
        return hasLevels(levels.insideShadow) || hasLevels(levels.insideHighlight);
    });
    if (!insideStroke && !insideBevel && effects.patternOverlays.empty() &&
        effects.gradientOverlays.empty() && effects.colorOverlays.empty() && effects.satins.empty() &&
        effects.innerGlows.empty() && effects.innerShadows.empty()) {
        // Nothing inside the shape: the body is the content at its fill opacity.
        composed.body = faded(content, fillOpacity);
    } else {
        composed.body = interiorOf(content, effects, shape, strokes, bevels, geometry, fillOpacity);
    }
    for (std::size_t i = strokes.size(); i-- > 0;) {
        if (hasLevels(strokes[i].outside)) {
            addBeside(composed.body, paintedLevels(effects.strokes[i].paint, strokes[i].outside, geometry),
                      effects.strokes[i].blend.opacity, textGamma);
        }
    }
    return composed;
}

}  // namespace tessaly
