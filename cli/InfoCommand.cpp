/*
 * Builds the info listing for a PSD decoded without its pixel planes. The layer tree is built
 * first; then the header fields, image resource ids, each layer record and the tree are turned
 * into one JsonValue that runInfo prints. Each record is tagged with the kind of the tree node
 * carrying its index, found by a recursive walk into a vector indexed like document.layers. Smart
 * object layers are matched against the linked-files block, which is decoded once per document and
 * treated as empty when damaged.
 */
#include "InfoCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <vector>

#include "CliFiles.h"
#include "CliSession.h"
#include "editor/model/LayerKind.h"
#include "editor/model/LayerNode.h"
#include "editor/model/PsdTextNormalization.h"
#include "editor/psd/LayerContent.h"
#include "editor/psd/LayerTreeBuilder.h"
#include "editor/psd/PsdLoader.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsText.h"
#include "psd/PsdCodec.h"
#include "psd/PsdLinkedFiles.h"
#include "psd/PsdPlacedLayer.h"

namespace tessaly::cli {

namespace {

// The kind of the node whose index is each record's, or nothing for records no node carries
// (the ones that close groups).
void collectKinds(const std::vector<LayerNode>& nodes, std::vector<std::optional<LayerKind>>& kinds) {
    // Recurses into children so nested groups are covered. Indices outside kinds are skipped
    // rather than written, and records that no node names stay nullopt.
    for (const LayerNode& node : nodes) {
        if (node.index >= 0 && static_cast<std::size_t>(node.index) < kinds.size())
            kinds[node.index] = node.kind;
        collectKinds(node.children, kinds);
    }
}

// Mirrors the tree's nesting: every node becomes an object with its own "children" array, which is
// empty for leaves.
JsonValue treeInfo(const std::vector<LayerNode>& nodes) {
    JsonValue::Array array;
    for (const LayerNode& node : nodes) {
        array.push_back(JsonValue::Object{
            {"index", node.index},
            {"kind", std::string(layerKindName(node.kind))},
            {"name", psdLayerName(*node.layer).toStdString()},
            {"children", treeInfo(node.children)},
        });
    }
    return array;
}

// Strips only trailing spaces and NUL bytes, so "png " and "png\0" both become "png"; leading
// padding stays.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// What a smart object shows and where: its contents' id, placed size, the corners they are drawn
// to, and the linked file's type and whether the document embeds it (null when no entry has the id).
JsonValue smartObjectInfo(const PsdPlacedLayer& placed, const std::vector<PsdLinkedFile>& files) {
    JsonValue::Array corners;
    for (const PsdPoint& p : placed.placement()) corners.push_back(JsonValue::Array{p.x, p.y});
    // The first linked file with the same unique id is used. If none matches, fileType and
    // embedded are written as null.
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const PsdLinkedFile& f) { return f.uniqueId == placed.uniqueId; });
    return JsonValue::Object{
        {"id", latin1ToUtf8(placed.uniqueId)},
        {"placedWidth", placed.width},
        {"placedHeight", placed.height},
        {"corners", std::move(corners)},
        {"perspective", placed.isPerspective()},
        {"warped", placed.isWarped()},
        {"fileType", file == files.end() ? JsonValue() : JsonValue(latin1ToUtf8(trimmed(file->fileType)))},
        {"embedded", file == files.end() ? JsonValue() : JsonValue(!file->data.empty())},
    };
}

JsonValue layerInfo(const PsdLayer& layer, std::size_t index, std::optional<LayerKind> kind,
                    const std::vector<PsdLinkedFile>& files) {
    JsonValue::Array channels;
    // Channel ids are listed as stored, in record order.
    for (const PsdChannel& channel : layer.channels) channels.emplace_back(channel.id);
    JsonValue::Object object{
        {"index", index},
        {"name", psdLayerName(layer).toStdString()},
        {"top", layer.rectangle.top},
        {"left", layer.rectangle.left},
        {"bottom", layer.rectangle.bottom},
        {"right", layer.rectangle.right},
        {"blendMode", latin1ToUtf8(layer.blendMode)},
        {"opacity", layer.opacity},
        {"clipping", layer.clipping},
        {"flags", layer.flags},
        {"channels", std::move(channels)},
        {"sectionType", std::string(psdName(layer.sectionType()))},
        {"kind", kind ? JsonValue(std::string(layerKindName(*kind))) : JsonValue()},
    };
    // Text is extracted only for records the tree classed as text; a record whose kind is nullopt
    // never compares equal here. A text layer without decodable content simply has no "text" key.
    if (kind == LayerKind::text) {
        if (const auto content = layerTextContent(layer)) {
            const QString text = normalizePsdText(QString::fromStdU16String(content->text));
            object.emplace_back("text", text.toStdString());
        }
    }
    // Tried on every record regardless of kind, so any layer whose data decodes as a placed layer
    // gets a "smartObject" entry.
    if (const std::optional<PsdPlacedLayer> placed = tryDecodePsdPlacedLayer(layer))
        object.emplace_back("smartObject", smartObjectInfo(*placed, files));
    return object;
}

// A damaged linked-file block names no files; the layers still list.
std::vector<PsdLinkedFile> linkedFilesOf(const PsdDocument& document) {
    // Only PsFormatException is absorbed here; any other exception still propagates to the caller.
    try {
        return decodePsdLinkedFiles(document);
    } catch (const PsFormatException&) {
        return {};
    }
}

}  // namespace

JsonValue psdInfo(const std::shared_ptr<const PsdDocument>& shared) {
    const PsdDocument& document = *shared;
    const std::vector<LayerNode> tree = buildLayerTree(shared);
    // Sized to the record count so that collectKinds can index it by record index and the loop
    // below can index it by i.
    std::vector<std::optional<LayerKind>> kinds(document.layers.size());
    collectKinds(tree, kinds);
    JsonValue::Array resources;
    for (const PsdImageResource& resource : document.imageResources) resources.emplace_back(resource.id);
    // Decoded once here and shared by every layerInfo call.
    const std::vector<PsdLinkedFile> files = linkedFilesOf(document);
    JsonValue::Array layers;
    for (std::size_t i = 0; i < document.layers.size(); ++i)
        layers.push_back(layerInfo(document.layers[i], i, kinds[i], files));
    JsonValue::Object info{
        {"version", std::string(psdName(document.version))},
        {"width", document.width},
        {"height", document.height},
        {"depth", document.depth},
        {"colorMode", std::string(psdName(document.colorMode))},
        {"channelCount", document.channelCount},
        {"hasMergedAlpha", document.hasMergedAlpha},
        {"imageResources", std::move(resources)},
        {"layers", std::move(layers)},
        {"tree", treeInfo(tree)},
    };
    JsonValue::Array warnings;
    for (const QString& warning : psdLoadWarnings(document)) warnings.emplace_back(warning.toStdString());
    // The "warnings" key is added only when the loader reports at least one warning, so its
    // absence means there were none.
    if (!warnings.empty()) info.emplace_back("warnings", std::move(warnings));
    return info;
}

int runInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    PsBytes bytes;
    try {
        // A read failure is reported with the "tessaly-cli:" prefix and status 1 before any
        // decoding is tried.
        bytes = readWholeFile(path);
    } catch (const std::runtime_error& e) {
        err << "tessaly-cli: " << e.what() << '\n';
        return 1;
    }
    try {
        // The header is checked before decoding. Any exception from the check, the decode or
        // psdInfo falls to the catch-all below.
        checkPsdHeader(bytes);
        // Every plane is checked; none is needed for the listing.
        out << psdInfo(std::make_shared<const PsdDocument>(PsdCodec::decodeWithoutPlanes(bytes))).format()
            << '\n';
        return 0;
    } catch (...) {
        // Every kind of exception, not only std::exception, is passed to reportLoadFailure and
        // ends in status 1.
        reportLoadFailure(std::current_exception(), err);
    }
    return 1;
}

}  // namespace tessaly::cli
