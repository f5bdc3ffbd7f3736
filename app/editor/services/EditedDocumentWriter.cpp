#include "editor/services/EditedDocumentWriter.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

#include "editor/color/DocumentPlanes.h"
#include "editor/render/TextEditPainter.h"
#include "editor/services/EditedSmartObject.h"
#include "editor/services/EditedTypeTool.h"
#include "editor/services/PngExport.h"
#include "editor/session/EditorSession.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"
#include "psd/PsdFilePatcher.h"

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

int roundedEdge(double length) {
    return static_cast<int>(std::clamp<double>(std::round(length), 1, kMaxLayerEdge));
}

// The planes of a rendered picture in the document's mode and depth, with their channel ids:
// the colours, then transparency.
std::vector<PsdChannel> renderedChannels(const QImage& picture, const PsdDocument& document) {
    std::vector<PsBytes> planes = documentPlanes(picture, document);
    std::vector<PsdChannel> channels;
    for (std::size_t c = 0; c < planes.size(); ++c) {
        const auto id = static_cast<std::int16_t>(c + 1 == planes.size() ? -1 : static_cast<int>(c));
        channels.push_back(PsdChannel{id, std::move(planes[c]), PsdCompression::rle});
    }
    return channels;
}

}  // namespace

QSize editedLayerPixelSize(const LayerEdit& edit) {
    const QRectF& target = edit.targetRect;
    return {roundedEdge(target.right() - target.left()), roundedEdge(target.bottom() - target.top())};
}

namespace {

// The layer pixels of a picture edit: where they go and their four planes R, G, B and
// transparency. A smart object's picture covers its placed frame, other pictures their target.
PsdPixelPatch editPixels(const LayerEdit& edit, const EditedPixelRenderers& renderers,
                         const PsdDocument& document) {
    const std::optional<ImageLayerEdit> placed = placedLayerEdit(edit);
    const QRectF& target = placed ? placed->targetRect : edit.targetRect;
    const QSize size = editedLayerPixelSize(placed ? *placed : edit);
    const auto top = static_cast<std::int32_t>(std::round(target.top()));
    const auto left = static_cast<std::int32_t>(std::round(target.left()));
    return {{top, left, top + size.height(), left + size.width()},
            renderedChannels(renderers.edit(edit, size), document)};
}

// The user mask's channels stay with the mask record they belong to.
PsdLayer withEditPixels(const LayerEdit& edit, const PsdLayer& layer, const EditedPixelRenderers& renderers,
                        const PsdDocument& document) {
    PsdPixelPatch pixels = editPixels(edit, renderers, document);
    PsdLayer result = layer;
    result.rectangle = pixels.rectangle;
    for (const PsdChannel& channel : layer.channels) {
        if (channel.id == -2 || channel.id == -3) pixels.channels.push_back(channel);
    }
    result.channels = std::move(pixels.channels);
    return result;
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

// Refused before anything is written, so no file is half in the document's mode.
void requirePixelMode(const PsdDocument& document) {
    if (const std::optional<QString> refusal = pixelWriteRefusal(document)) failWrite(*refusal);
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

PsdWriteResult rebuildPsd(const LayerEditMap& edits, PsdSaveMode mode, const EditedDocumentSource& source,
                          const EditedPixelRenderers& renderers) {
    const PsdDocument& original = *source.document;
    const bool updatePixels = mode == PsdSaveMode::updatePixels && edits.changesAnything();
    if (updatePixels) {
        requirePixelMode(original);
        if (!renderers.document) throw std::invalid_argument("updating pixels needs the document renderer");
        requireEditRenderer(renderers);
    }
    PsdWriteResult result;
    PsdDocument document = original;
    bool textChanged = false;
    for (const auto& [index, edit] : edits) {
        const PsdLayer* layer = editedLayer(source, index);
        if (!layer) continue;
        PsdLayer& target = document.layers[static_cast<std::size_t>(index)];
        if (const auto* text = dynamic_cast<const TextLayerEdit*>(edit.get())) {
            if (const auto tool = editedTypeTool(fittedTextEdit(*text), *layer, result.warnings)) {
                target = psdWithTypeTool(*layer, *tool);
                textChanged = true;
            }
        } else if (const auto contents = replacedContents(*edit, *layer, original)) {
            requireEditRenderer(renderers);
            target = withBlocks(withEditPixels(*edit, *layer, renderers, original), contents->layerBlocks);
            appendDocumentBlock(document, contents->linkedFile);
        } else if (!updatePixels) {
            result.unwrittenPictureLayers.push_back(psdLayerName(*layer));
        } else {
            target = withEditPixels(*edit, *layer, renderers, original);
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
    if (updatePixels) {
        const QSize size(static_cast<int>(original.width), static_cast<int>(original.height));
        std::vector<PsBytes> planes = documentPlanes(renderers.document(edits, size), original);
        document.channelCount = static_cast<int>(planes.size());
        document.mergedChannels = std::move(planes);
        document.hasMergedAlpha = true;
    }
    result.bytes = encodeDocument(document);
    return result;
}

// New type tools and new smart-object contents, spliced into the file as read.
PsdWriteResult patchEditable(const LayerEditMap& edits, const EditedDocumentSource& source,
                             const EditedPixelRenderers& renderers) {
    PsdWriteResult result;
    PsdFilePatch patch;
    bool textChanged = false;
    for (const auto& [index, edit] : edits) {
        const PsdLayer* layer = editedLayer(source, index);
        if (!layer) continue;
        const int record = static_cast<int>(index);
        if (const auto* text = dynamic_cast<const TextLayerEdit*>(edit.get())) {
            if (const auto tool = editedTypeTool(fittedTextEdit(*text), *layer, result.warnings)) {
                patch.layers.push_back({record, {{"TySh", PsdTypeToolCodec::encode(*tool)}}, {}});
                textChanged = true;
            }
        } else if (const auto contents = replacedContents(*edit, *layer, *source.document)) {
            requireEditRenderer(renderers);
            patch.layers.push_back(
                {record, contents->layerBlocks, editPixels(*edit, renderers, *source.document)});
            patch.documentAppends.push_back(contents->linkedFile);
        } else {
            result.unwrittenPictureLayers.push_back(psdLayerName(*layer));
        }
    }
    for (const auto& [index, visible] : edits.visibilityChanges()) {
        if (const std::optional<std::size_t> record = visibilityRecord(source, index))
            patch.layers.push_back({static_cast<int>(*record), {}, {}, visible});
    }
    // Photoshop prefers this second copy of every text over the layers' own.
    if (textChanged) patch.removedDocumentBlocks.push_back("Txt2");
    result.bytes = patchPsdFile(source.fileBytes, patch);
    return result;
}

}  // namespace

PsdWriteResult buildEditedPsd(const LayerEditMap& edits, PsdSaveMode mode, const EditedDocumentSource& source,
                              const EditedPixelRenderers& renderers) {
    if (mode != PsdSaveMode::editableDataOnly || source.fileBytes.empty())
        return rebuildPsd(edits, mode, source, renderers);
    try {
        return patchEditable(edits, source, renderers);
    } catch (const std::exception& e) {
        PsdWriteResult result = rebuildPsd(edits, mode, source, renderers);
        result.warnings.insert(
            result.warnings.begin(),
            QStringLiteral("文字字节级写回失败（%1），已改用整篇重编码，Photoshop 兼容性可能降低。")
                .arg(QString::fromUtf8(e.what())));
        return result;
    }
}

}  // namespace tessaly
