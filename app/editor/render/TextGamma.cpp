#include "editor/render/TextGamma.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "editor/color/DocumentColor.h"
#include "editor/render/effects/LayerEffects.h"
#include "editor/session/EditorSession.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdPixels.h"

namespace tessaly {

namespace {

// Enough edge pixels to judge by, and how many layers and merged pixels to look at for them at
// most: a few headlines settle it, and a poster's worth of rows stays within a few tens of MB.
constexpr int kVotesNeeded = 24;
constexpr int kVotesDecisive = 400;
constexpr std::size_t kLayersLooked = 12;
constexpr std::int64_t kPixelsLooked = std::int64_t{8} << 20;

// Nothing of the style reaches outside the glyphs, so what lies beside an edge is the backdrop.
bool keepsInsideItsShape(const PsdDocument& document, const PsdLayer& layer) {
    if (!hasLayerEffectsBlock(layer)) return true;
    const std::optional<LayerEffects> effects = readLayerEffects(document, layer, {});
    if (!effects) return true;
    const auto outerStroke = [](const StrokeEffect& e) { return e.position != StrokePosition::inside; };
    const auto outerBevel = [](const BevelEffect& e) { return e.style != BevelStyle::inner; };
    // What is not drawn may reach anywhere.
    return effects->undrawn.empty() && effects->dropShadows.empty() && effects->outerGlows.empty() &&
           std::none_of(effects->strokes.begin(), effects->strokes.end(), outerStroke) &&
           std::none_of(effects->bevels.begin(), effects->bevels.end(), outerBevel);
}

// A type layer composited as its shape shows: visible, normal, opaque, unclipped, unmasked, its
// style (if any) inside its glyphs.
bool isPlainText(const PsdDocument& document, const PsdLayer& layer) {
    const PsdTaggedBlock* fill = layer.taggedBlock("iOpa");
    return layer.taggedBlock("TySh") && (layer.flags & 2) == 0 && layer.blendMode == "norm" &&
           layer.opacity == 255 && layer.clipping == 0 && !layer.mask && !layer.taggedBlock("vmsk") &&
           !layer.taggedBlock("vsms") && !layer.taggedBlock("brst") &&
           !(fill && !fill->data.empty() && fill->data[0] != 255) && keepsInsideItsShape(document, layer);
}

// Straight RGBA rows of the merged image, read like a layer covering the document.
PsdLayer mergedLayer(const PsdDocument& document) {
    PsdLayer merged;
    merged.rectangle = {0, 0, static_cast<std::int32_t>(document.height),
                        static_cast<std::int32_t>(document.width)};
    for (int i = 0; i < 3; ++i)
        merged.channels.push_back(
            {static_cast<std::int16_t>(i), document.mergedChannels.at(i), PsdCompression::raw});
    return merged;
}

struct Votes {
    int linear = 0;
    int gamma = 0;
};

double toGamma(double unit) {
    return std::pow(unit, kTextGamma);
}

// Votes on the edge pixels of one layer: each is compared with both blends of the colour the
// merged image shows inside the glyph beside it over the one it shows outside, where the layer does
// not reach. The layer gives only its shape, so overlays and other styles inside it do not matter.
void vote(const PsdDocument& document, const PsdLayer& layer, const PsdColorConverter* converter,
          Votes& votes) {
    const PsdRectangle& r = layer.rectangle;
    const std::int64_t top = std::max<std::int64_t>(0, r.top);
    const std::int64_t bottom = std::min<std::int64_t>(document.height, r.bottom);
    const std::int64_t left = std::max<std::int64_t>(0, r.left);
    const std::int64_t right = std::min<std::int64_t>(document.width, r.right);
    if (bottom - top < 3 || right - left < 3 || (bottom - top) * document.width > kPixelsLooked) return;
    const PsdLayerPixelReader text(document, layer, converter);
    const PsdLayer mergedRecord = mergedLayer(document);
    const PsdLayerPixelReader merged(document, mergedRecord, converter);
    const std::size_t width = static_cast<std::size_t>(text.width());
    std::vector<std::uint8_t> textRows(width * static_cast<std::size_t>(text.height()) * 4);
    text.readRgba(0, text.height(), textRows.data(), width * 4);
    const std::size_t documentWidth = static_cast<std::size_t>(document.width);
    std::vector<std::uint8_t> mergedRows(documentWidth * static_cast<std::size_t>(bottom - top) * 4);
    merged.readRgba(top, bottom - top, mergedRows.data(), documentWidth * 4);
    const auto textAt = [&](std::int64_t x, std::int64_t y) {
        return textRows.data() +
               ((static_cast<std::size_t>(y - r.top) * width + static_cast<std::size_t>(x - r.left)) * 4);
    };
    const auto mergedAt = [&](std::int64_t x, std::int64_t y) {
        return mergedRows.data() +
               ((static_cast<std::size_t>(y - top) * documentWidth + static_cast<std::size_t>(x)) * 4);
    };
    for (std::int64_t y = top + 1; y + 1 < bottom; ++y) {
        for (std::int64_t x = left + 1; x + 1 < right; ++x) {
            const double a = textAt(x, y)[3] / 255.0;
            if (a < 0.2 || a > 0.8) continue;
            // The backdrop beside it, where the layer does not reach, and the text's colour,
            // where it covers fully.
            const std::uint8_t* backdrop = nullptr;
            const std::uint8_t* inside = nullptr;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::uint8_t coverage = textAt(x + dx, y + dy)[3];
                    if (coverage == 0 && !backdrop) backdrop = mergedAt(x + dx, y + dy);
                    if (coverage == 255 && !inside) inside = mergedAt(x + dx, y + dy);
                }
            }
            if (!backdrop || !inside) continue;
            const std::uint8_t* c = mergedAt(x, y);
            double linearError = 0, gammaError = 0, apart = 0;
            for (int k = 0; k < 3; ++k) {
                const double b = backdrop[k] / 255.0;
                const double source = inside[k] / 255.0;
                const double linear = (1 - a) * b + a * source;
                const double gamma = std::pow((1 - a) * toGamma(b) + a * toGamma(source), 1 / kTextGamma);
                linearError = std::max(linearError, std::abs(c[k] / 255.0 - linear) * 255);
                gammaError = std::max(gammaError, std::abs(c[k] / 255.0 - gamma) * 255);
                apart = std::max(apart, std::abs(linear - gamma) * 255);
            }
            // Only pixels the two blends tell apart, and that one of them explains: elsewhere
            // something else lies over the text or the backdrop changes beside it.
            if (apart < 6 || std::min(linearError, gammaError) > 4) continue;
            if (gammaError + 2 < linearError) ++votes.gamma;
            if (linearError + 2 < gammaError) ++votes.linear;
        }
    }
}

}  // namespace

bool mergedImageShowsTextGamma(const PsdDocument& document) {
    if (document.colorMode != PsdColorMode::rgb || document.mergedChannels.size() < 3) return false;
    const std::shared_ptr<const DocumentColor> color = DocumentColor::of(document);
    Votes votes;
    std::size_t looked = 0;
    for (const PsdLayer& layer : document.layers) {
        if (!isPlainText(document, layer)) continue;
        if (++looked > kLayersLooked || votes.gamma + votes.linear >= kVotesDecisive) break;
        try {
            vote(document, layer, color->layerConverter(), votes);
        } catch (const PsFormatException&) {
            // A layer that does not decode says nothing either way.
        }
    }
    return votes.gamma >= kVotesNeeded && votes.gamma > 3 * votes.linear;
}

bool TextGamma::of(EditorSession& session) {
    if (auto* known = session.findChild<TextGamma*>(QString(), Qt::FindDirectChildrenOnly))
        return known->m_gamma;
    // Owned by the session as its child.
    return (new TextGamma(session, mergedImageShowsTextGamma(session.document())))->m_gamma;
}

TextGamma::TextGamma(EditorSession& session, bool gamma) : QObject(&session), m_gamma(gamma) {}

}  // namespace tessaly
