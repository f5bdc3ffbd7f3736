#include "editor/services/EditedDocumentWriter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

#include "editor/render/FontReport.h"
#include "editor/render/TextEditPainter.h"
#include "editor/services/EditedMergedImage.h"
#include "editor/services/EditedSmartObject.h"
#include "editor/services/EditedTypeTool.h"
#include "editor/services/PngExport.h"
#include "editor/services/StraightRgba.h"
#include "editor/session/EditorSession.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"
#include "psd/PsdFilePatcher.h"
#include "psd/PsdPixels.h"

namespace tessaly {

namespace {

constexpr int kMaxLayerEdge = 20000;

[[noreturn]] void failWrite(const QString& reason, std::exception_ptr cause = nullptr) {
    throw PsdWriteException(QStringLiteral("写入 PSD 失败：") + reason, cause);
}

// Whether the entry names a layer of the tree; entries that do not are skipped silently.
const PsdLayer* editedLayer(const EditedDocumentSource& source, std::int64_t index) {
    if (!findNodeByIndex(source.roots, index)) return nullptr;
    const auto& layers = source.document->layers;
    if (index < 0 || index >= static_cast<std::int64_t>(layers.size())) return nullptr;
    return &layers[static_cast<std::size_t>(index)];
}

// The record whose flags show or hide the tree's node `index`: a leaf's own, and for a group the
// folder record that carries its name and flags (the node is keyed by its divider record).
std::optional<std::size_t> visibilityRecord(const EditedDocumentSource& source, std::int64_t index) {
    const LayerNode* node = findNodeByIndex(source.roots, index);
    if (!node || !node->layer) return std::nullopt;
    const auto& layers = source.document->layers;
    const PsdLayer* record = node->layer.get();
    if (layers.empty() || record < layers.data() || record >= layers.data() + layers.size())
        return std::nullopt;
    return static_cast<std::size_t>(record - layers.data());
}

void collectFontNames(std::span<const LayerNode> nodes, std::vector<QString>& names) {
    for (const LayerNode& node : nodes) {
        if (node.kind == LayerKind::text) {
            for (const QString& name : layerFontNames(node))
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        collectFontNames(node.children, names);
    }
}

// The font names the document's text layers use, for naming a new family's face; read only when
// an edit names a family.
std::vector<QString> documentFontNames(const EditedDocumentSource& source, const LayerEditMap& edits) {
    std::vector<QString> names;
    const bool newFamily = std::any_of(edits.begin(), edits.end(), [](const auto& entry) {
        const auto* text = dynamic_cast<const TextLayerEdit*>(entry.second.get());
        return text && text->overrides.fontFamily;
    });
    if (newFamily) collectFontNames(source.roots, names);
    return names;
}

int roundedEdge(double length) {
    return static_cast<int>(std::clamp<double>(std::round(length), 1, kMaxLayerEdge));
}

std::array<PsBytes, 4> renderedPlanes(const QImage& picture) {
    return PsdPixels::encodeRgb(imageToStraightRgba(picture));
}

}  // namespace

QSize editedLayerPixelSize(const LayerEdit& edit) {
    const QRectF& target = edit.targetRect;
    return {roundedEdge(target.right() - target.left()), roundedEdge(target.bottom() - target.top())};
}

namespace {

// The layer pixels of a picture edit: where they go and their four planes R, G, B and
// transparency. A smart object's picture covers its placed frame, other pictures their target.
PsdPixelPatch editPixels(const LayerEdit& edit, const EditedPixelRenderers& renderers) {
    const std::optional<ImageLayerEdit> placed = placedLayerEdit(edit);
    const QRectF& target = placed ? placed->targetRect : edit.targetRect;
    const QSize size = editedLayerPixelSize(placed ? *placed : edit);
    const std::array<PsBytes, 4> planes = renderedPlanes(renderers.edit(edit, size));
    const auto top = static_cast<std::int32_t>(std::round(target.top()));
    const auto left = static_cast<std::int32_t>(std::round(target.left()));
    return {{top, left, top + size.height(), left + size.width()},
            {PsdChannel{0, planes[0], PsdCompression::rle}, PsdChannel{1, planes[1], PsdCompression::rle},
             PsdChannel{2, planes[2], PsdCompression::rle}, PsdChannel{-1, planes[3], PsdCompression::rle}}};
}

// A text layer's drawn text as its colour and transparency channels; a layer without ink gets an
// empty rectangle, as Photoshop gives an empty layer.
PsdPixelPatch textPixels(const TextLayerPixels& drawn) {
    if (drawn.image.isNull()) {
        PsdPixelPatch empty;
        for (std::int16_t id : {0, 1, 2, -1})
            empty.channels.push_back(PsdChannel{id, PsBytes(), PsdCompression::raw});
        return empty;
    }
    const std::array<PsBytes, 4> planes = renderedPlanes(drawn.image);
    const auto top = static_cast<std::int32_t>(drawn.topLeft.y());
    const auto left = static_cast<std::int32_t>(drawn.topLeft.x());
    return {{top, left, top + drawn.image.height(), left + drawn.image.width()},
            {PsdChannel{0, planes[0], PsdCompression::rle}, PsdChannel{1, planes[1], PsdCompression::rle},
             PsdChannel{2, planes[2], PsdCompression::rle}, PsdChannel{-1, planes[3], PsdCompression::rle}}};
}

PsdLayer withPixels(const PsdLayer& layer, PsdPixelPatch pixels) {
    PsdLayer result = layer;
    result.rectangle = pixels.rectangle;
    for (const PsdChannel& channel : layer.channels) {
        if (channel.id == -2 || channel.id == -3) pixels.channels.push_back(channel);
    }
    result.channels = std::move(pixels.channels);
    return result;
}

// The user mask's channels stay with the mask record they belong to.
PsdLayer withEditPixels(const LayerEdit& edit, const PsdLayer& layer, const EditedPixelRenderers& renderers) {
    return withPixels(layer, editPixels(edit, renderers));
}

// New contents for a smart object, when the document's layer pixels can take the rendered ones.
std::optional<SmartObjectContents> replacedContents(const LayerEdit& edit, const PsdLayer& layer,
                                                    const PsdDocument& document) {
    const auto* image = dynamic_cast<const ImageLayerEdit*>(&edit);
    if (!image || document.colorMode != PsdColorMode::rgb || document.depth != 8) return std::nullopt;
    return smartObjectContents(*image, layer);
}

PsdLayer withBlocks(PsdLayer layer, const std::vector<PsdBlockPatch>& blocks) {
    for (const PsdBlockPatch& patch : blocks) {
        auto last = std::find_if(layer.taggedBlocks.rbegin(), layer.taggedBlocks.rend(),
                                 [&](const PsdTaggedBlock& block) { return block.key == patch.key; });
        if (last != layer.taggedBlocks.rend()) last->data = patch.data;
    }
    return layer;
}

void appendDocumentBlock(PsdDocument& document, const PsdBlockPatch& append) {
    auto last = std::find_if(document.taggedBlocks.rbegin(), document.taggedBlocks.rend(),
                             [&](const PsdTaggedBlock& block) { return block.key == append.key; });
    if (last == document.taggedBlocks.rend()) {
        document.taggedBlocks.push_back({append.key, "8BIM", append.data});
        return;
    }
    PsBinaryWriter joined;
    joined.writeBytes(last->data.span());
    joined.writeBytes(append.data.span());
    last->data = joined.takeBytes();
}

void requireEditRenderer(const EditedPixelRenderers& renderers) {
    if (!renderers.edit) throw std::invalid_argument("writing pixels needs the edit renderer");
}

// Layer planes are written as R, G, B and transparency, which only an RGB document reads right.
void requireRgbForPixels(const PsdDocument& document) {
    if (document.colorMode == PsdColorMode::rgb) return;
    failWrite(QStringLiteral("只有 RGB 文档可以同时更新图层光栅与合并预览，此文档的颜色模式为 %1。")
                  .arg(QString::fromUtf8(psdName(document.colorMode).data(),
                                         static_cast<qsizetype>(psdName(document.colorMode).size()))));
}

// Whether this write draws new pixels; checks first that it can.
bool drawsPixels(const LayerEditMap& edits, PsdSaveMode mode, const EditedDocumentSource& source,
                 const EditedPixelRenderers& renderers) {
    if (mode != PsdSaveMode::updatePixels || !edits.changesAnything()) return false;
    requireRgbForPixels(*source.document);
    if (!renderers.document) throw std::invalid_argument("updating pixels needs the document renderer");
    const bool texts = std::any_of(edits.begin(), edits.end(), [](const auto& entry) {
        return dynamic_cast<const TextLayerEdit*>(entry.second.get()) != nullptr;
    });
    if (texts && !renderers.text) throw std::invalid_argument("updating pixels needs the text renderer");
    requireEditRenderer(renderers);
    return true;
}

PsBytes encodeDocument(const PsdDocument& document) {
    try {
        return PsdCodec::encode(document);
    } catch (const PsWriteException& e) {
        failWrite(QString::fromStdString(e.message()), std::current_exception());
    } catch (const std::exception& e) {
        failWrite(QString::fromUtf8(e.what()), std::current_exception());
    }
}

std::vector<PsBytes> renderedMergedImage(const LayerEditMap& edits, const PsdDocument& document,
                                         const EditedPixelRenderers& renderers) {
    const QSize size(static_cast<int>(document.width), static_cast<int>(document.height));
    return mergedImagePlanes(document, renderers.document(edits, size));
}

PsdWriteResult rebuildPsd(const LayerEditMap& edits, PsdSaveMode mode, const EditedDocumentSource& source,
                          const EditedPixelRenderers& renderers) {
    const PsdDocument& original = *source.document;
    const bool updatePixels = drawsPixels(edits, mode, source, renderers);
    PsdWriteResult result;
    PsdDocument document = original;
    const std::vector<QString> fonts = documentFontNames(source, edits);
    bool textChanged = false;
    for (const auto& [index, edit] : edits) {
        const PsdLayer* layer = editedLayer(source, index);
        if (!layer) continue;
        PsdLayer& target = document.layers[static_cast<std::size_t>(index)];
        if (const auto* text = dynamic_cast<const TextLayerEdit*>(edit.get())) {
            if (const auto tool = editedTypeTool(fittedTextEdit(*text), *layer, result.warnings, fonts)) {
                target = psdWithTypeTool(*layer, *tool);
                if (updatePixels) target = withPixels(target, textPixels(renderers.text(*text)));
                textChanged = true;
            }
        } else if (const auto contents = replacedContents(*edit, *layer, original)) {
            requireEditRenderer(renderers);
            target = withBlocks(withEditPixels(*edit, *layer, renderers), contents->layerBlocks);
            appendDocumentBlock(document, contents->linkedFile);
        } else if (!updatePixels) {
            result.unwrittenPictureLayers.push_back(psdLayerName(*layer));
        } else {
            target = withEditPixels(*edit, *layer, renderers);
        }
    }
    for (const auto& [index, visible] : edits.visibilityChanges()) {
        const std::optional<std::size_t> record = visibilityRecord(source, index);
        if (!record) continue;
        std::uint8_t& flags = document.layers[*record].flags;
        flags = visible ? flags & ~kPsdHiddenFlag : flags | kPsdHiddenFlag;
    }
    // Photoshop prefers this second copy of every text over the layers' own, so it would keep
    // showing the old texts.
    if (textChanged)
        std::erase_if(document.taggedBlocks, [](const auto& block) { return block.key == "Txt2"; });
    if (updatePixels) document.mergedChannels = renderedMergedImage(edits, original, renderers);
    result.bytes = encodeDocument(document);
    return result;
}

// The same changes spliced into the file as read: the edited layers' blocks, flags and (when
// drawing pixels) channels, and the merged image; every other byte stays.
PsdWriteResult patchFile(const LayerEditMap& edits, bool updatePixels, const EditedDocumentSource& source,
                         const EditedPixelRenderers& renderers) {
    PsdWriteResult result;
    PsdFilePatch patch;
    const std::vector<QString> fonts = documentFontNames(source, edits);
    bool textChanged = false;
    for (const auto& [index, edit] : edits) {
        const PsdLayer* layer = editedLayer(source, index);
        if (!layer) continue;
        const int record = static_cast<int>(index);
        if (const auto* text = dynamic_cast<const TextLayerEdit*>(edit.get())) {
            if (const auto tool = editedTypeTool(fittedTextEdit(*text), *layer, result.warnings, fonts)) {
                std::optional<PsdPixelPatch> pixels;
                if (updatePixels) pixels = textPixels(renderers.text(*text));
                patch.layers.push_back(
                    {record, {{"TySh", PsdTypeToolCodec::encode(*tool)}}, std::move(pixels)});
                textChanged = true;
            }
        } else if (const auto contents = replacedContents(*edit, *layer, *source.document)) {
            requireEditRenderer(renderers);
            patch.layers.push_back({record, contents->layerBlocks, editPixels(*edit, renderers)});
            patch.documentAppends.push_back(contents->linkedFile);
        } else if (!updatePixels) {
            result.unwrittenPictureLayers.push_back(psdLayerName(*layer));
        } else {
            patch.layers.push_back({record, {}, editPixels(*edit, renderers)});
        }
    }
    for (const auto& [index, visible] : edits.visibilityChanges()) {
        if (const std::optional<std::size_t> record = visibilityRecord(source, index))
            patch.layers.push_back({static_cast<int>(*record), {}, {}, visible});
    }
    // Photoshop prefers this second copy of every text over the layers' own.
    if (textChanged) patch.removedDocumentBlocks.push_back("Txt2");
    if (updatePixels) patch.mergedPlanes = renderedMergedImage(edits, *source.document, renderers);
    result.bytes = patchPsdFile(source.fileBytes, patch);
    return result;
}

}  // namespace

PsdWriteResult buildEditedPsd(const LayerEditMap& edits, PsdSaveMode mode, const EditedDocumentSource& source,
                              const EditedPixelRenderers& renderers) {
    const bool updatePixels = drawsPixels(edits, mode, source, renderers);
    if (source.fileBytes.empty()) return rebuildPsd(edits, mode, source, renderers);
    try {
        return patchFile(edits, updatePixels, source, renderers);
    } catch (const std::exception& e) {
        PsdWriteResult result = rebuildPsd(edits, mode, source, renderers);
        const QString notice =
            updatePixels
                ? QStringLiteral("图层字节级写回失败（%1），已改用整篇重编码，Photoshop 兼容性可能降低。")
                : QStringLiteral("文字字节级写回失败（%1），已改用整篇重编码，Photoshop 兼容性可能降低。");
        result.warnings.insert(result.warnings.begin(), notice.arg(QString::fromUtf8(e.what())));
        return result;
    }
}

}  // namespace tessaly
