// Our rendering against the merged image Photoshop composed when it saved each fixture, for
// the fixtures whose layers use only what the renderer applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <string>

#include "RenderTestSupport.h"
#include "editor/psd/LayerTreeBuilder.h"
#include "editor/psd/PsdLoader.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/effects/LayerEffects.h"
#include "psd/PsdPixels.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

struct Fidelity {
    // Mean absolute difference per channel (R, G, B, and A when the file stores merged alpha).
    double meanError = 0;
    // Share of pixels whose channels all lie within 3 levels.
    double within3 = 0;
};

// Photoshop's 8-bit integer blending differs from exact arithmetic by a level here and there,
// and text edges by a little more.
constexpr double kMaxMeanError = 0.5;
constexpr double kMinWithin3 = 0.99;

// 4 x 4 documents whose gradient fill ("Rflc" at 30 degrees) has no stored pixels at 16 and 32
// bits: Photoshop's stored 8-bit twin shows the reflection along the diagonal, which the angle
// does not give; the computed fill differs.
const std::set<std::string> kKnownMisses = {"pt-4x4_16bit_grayscale.psd", "pt-4x4_16bit_lab.psd",
                                            "pt-4x4_16bit_rgb.psd", "pt-4x4_32bit_grayscale.psd",
                                            "pt-4x4_32bit_rgb.psd"};

bool hasRealComposite(const PsdDocument& document) {
    // Version info: a version (4 bytes), then "has real merged data" (1 byte).
    for (const PsdImageResource& resource : document.imageResources) {
        if (resource.id == 1057 && resource.data.size() >= 5) return resource.data[4] != 0;
    }
    return true;
}

// Blend modes without an exact canvas mode; what else the renderer leaves out it counts.
std::optional<std::string> unappliedBlendMode(std::span<const LayerNode> nodes) {
    for (const LayerNode& node : nodes) {
        const PsdLayer& layer = *node.layer;
        if (layer.flags & 2) continue;
        const std::string_view key = layerBlendModeKey(layer);
        const bool passThrough = key == "pass" && layer.opacity == 255;
        if (!resolveBlendMode(key).exact && !passThrough) return "blend mode \"" + std::string(key) + "\"";
        if (auto reason = unappliedBlendMode(node.children)) return reason;
    }
    return std::nullopt;
}

// Documents with layer styles are held to their own bar (LayerEffectsTest).
bool hasLayerStyles(const PsdDocument& document) {
    return std::any_of(document.layers.begin(), document.layers.end(), [&](const PsdLayer& layer) {
        const std::optional<LayerEffects> effects = readLayerEffects(document, layer, {});
        return effects && (effects->drawsAnything() || !effects->undrawn.empty());
    });
}

// Whether the channel after the colours is the merged image's transparency: a negative layer
// count or a merged-transparency block says so; without either, an extra channel is taken for
// transparency unless the alpha identifiers (resource 1053) name only saved selections, as
// psd-tools decides.
bool hasMergedTransparency(const PsdDocument& document) {
    if (document.hasMergedAlpha) return true;
    for (const PsdTaggedBlock& block : document.taggedBlocks) {
        if (block.key == "Mtrn" || block.key == "Mt16" || block.key == "Mt32") return true;
    }
    if (document.channelCount <= baseChannelCount(document.colorMode)) return false;
    for (const PsdImageResource& resource : document.imageResources) {
        if (resource.id != 1053) continue;
        for (std::size_t i = 0; i + 4 <= resource.data.size(); i += 4) {
            if (resource.data[i] == 0 && resource.data[i + 1] == 0 && resource.data[i + 2] == 0 &&
                resource.data[i + 3] == 0)
                return true;
        }
        return false;
    }
    return true;
}

// The merged image as straight RGBA, converted like layer pixels.
PsdRgbaImage mergedImage(const PsdDocument& document, bool withAlpha) {
    PsdLayer merged;
    merged.rectangle = {0, 0, static_cast<std::int32_t>(document.height),
                        static_cast<std::int32_t>(document.width)};
    const int colours = baseChannelCount(document.colorMode);
    for (int i = 0; i < colours; ++i)
        merged.channels.push_back(
            {static_cast<std::int16_t>(i), document.mergedChannels.at(i), PsdCompression::raw});
    if (withAlpha) merged.channels.push_back({-1, document.mergedChannels.at(colours), PsdCompression::raw});
    return PsdPixels::decodeLayer(document, merged);
}

// Photoshop stores the merged colours over white, so ours are put over white too.
Fidelity compare(const QImage& ours, const PsdRgbaImage& reference, bool withAlpha) {
    double errorSum = 0;
    std::int64_t close = 0;
    const int channels = withAlpha ? 4 : 3;
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb p = test::pixelAt(ours, x, y);
            const int white = 255 - qAlpha(p);
            const int mine[4] = {qRed(p) + white, qGreen(p) + white, qBlue(p) + white, qAlpha(p)};
            const std::uint8_t* theirs = reference.pixels.data() + (std::int64_t{y} * ours.width() + x) * 4;
            // Under zero alpha the stored colour means nothing (GIMP leaves black there).
            const bool colourless = withAlpha && theirs[3] == 0;
            int worst = 0;
            for (int c = 0; c < channels; ++c) {
                const int difference = colourless && c < 3 ? 0 : std::abs(mine[c] - theirs[c]);
                errorSum += difference;
                worst = std::max(worst, difference);
            }
            close += worst <= 3;
        }
    }
    const double pixels = double(ours.width()) * ours.height();
    return {errorSum / (pixels * channels), double(close) / pixels};
}

struct Outcome {
    std::optional<Fidelity> fidelity;
    std::string excluded;
};

Outcome measure(const std::filesystem::path& path) {
    PsdLoadResult loaded;
    try {
        loaded = decodePsd(test::readFile(path));
    } catch (const std::exception& e) {
        return {std::nullopt, std::string("does not load: ") + e.what()};
    }
    const PsdDocument& document = *loaded.document;
    if (!hasRealComposite(document)) return {std::nullopt, "no real composite"};
    if (auto blend = unappliedBlendMode(loaded.layers)) return {std::nullopt, *blend};
    if (hasLayerStyles(document)) return {std::nullopt, "layer styles"};
    auto session = test::sessionOf(loaded.document);
    CompositionRenderer renderer(*session);
    test::prepare(renderer);
    const QImage ours = test::paintDocument(renderer);
    const CompositionStats stats = renderer.stats();
    if (stats.failedLayers > 0) return {std::nullopt, "a layer does not decode"};
    if (stats.effectLayers > 0) return {std::nullopt, "layer effects"};
    if (stats.unappliedAdjustmentLayers > 0) return {std::nullopt, "adjustment or fill not applied"};
    const bool withAlpha = hasMergedTransparency(document);
    return {compare(ours, mergedImage(document, withAlpha), withAlpha), {}};
}

TEST(MergedImageFidelity, RenderingMatchesPhotoshopsMergedImage) {
    TESSALY_REQUIRE_FIXTURES();
    std::printf("%-34s %10s %10s  %s\n", "file", "mean err", "within 3", "excluded because");
    int compared = 0;
    for (const std::filesystem::path& path : test::fixtureFiles()) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const Outcome outcome = measure(path);
        if (!outcome.fidelity) {
            std::printf("%-34s %10s %10s  %s\n", name.c_str(), "-", "-", outcome.excluded.c_str());
            continue;
        }
        const Fidelity& f = *outcome.fidelity;
        const bool knownMiss = kKnownMisses.contains(name);
        std::printf("%-34s %10.3f %9.2f%%  %s\n", name.c_str(), f.meanError, f.within3 * 100,
                    knownMiss ? "known miss" : "");
        ++compared;
        if (knownMiss) continue;
        EXPECT_LE(f.meanError, kMaxMeanError);
        EXPECT_GE(f.within3, kMinWithin3);
    }
    EXPECT_GE(compared, 35);
}

}  // namespace
}  // namespace tessaly
