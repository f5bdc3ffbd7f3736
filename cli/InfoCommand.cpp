#include "InfoCommand.h"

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
#include "editor/model/PsdTextNormalization.h"
#include "editor/psd/LayerContent.h"
#include "editor/psd/LayerTreeBuilder.h"
#include "editor/psd/PsdLoader.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsText.h"
#include "psd/PsdCodec.h"

namespace tessaly::cli {

namespace {

// The kind of the node whose index is each record's, or nothing for records no node carries
// (the ones that close groups).
void collectKinds(const std::vector<LayerNode>& nodes, std::vector<std::optional<LayerKind>>& kinds) {
    for (const LayerNode& node : nodes) {
        if (node.index >= 0 && static_cast<std::size_t>(node.index) < kinds.size())
            kinds[node.index] = node.kind;
        collectKinds(node.children, kinds);
    }
}

JsonValue treeInfo(const std::vector<LayerNode>& nodes) {
    JsonValue::Array array;
    for (const LayerNode& node : nodes) {
        array.push_back(JsonValue::Object{
            {"index", node.index},
            {"kind", std::string(layerKindName(node.kind))},
            {"name", utf16ToUtf8(node.layer->name)},
            {"children", treeInfo(node.children)},
        });
    }
    return array;
}

JsonValue layerInfo(const PsdLayer& layer, std::size_t index, std::optional<LayerKind> kind) {
    JsonValue::Array channels;
    for (const PsdChannel& channel : layer.channels) channels.emplace_back(channel.id);
    JsonValue::Object object{
        {"index", index},
        {"name", utf16ToUtf8(layer.name)},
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
    if (kind == LayerKind::text) {
        if (const auto content = layerTextContent(layer)) {
            const QString text = normalizePsdText(QString::fromStdU16String(content->text));
            object.emplace_back("text", text.toStdString());
        }
    }
    return object;
}

}  // namespace

JsonValue psdInfo(const std::shared_ptr<const PsdDocument>& shared) {
    const PsdDocument& document = *shared;
    const std::vector<LayerNode> tree = buildLayerTree(shared);
    std::vector<std::optional<LayerKind>> kinds(document.layers.size());
    collectKinds(tree, kinds);
    JsonValue::Array resources;
    for (const PsdImageResource& resource : document.imageResources) resources.emplace_back(resource.id);
    JsonValue::Array layers;
    for (std::size_t i = 0; i < document.layers.size(); ++i)
        layers.push_back(layerInfo(document.layers[i], i, kinds[i]));
    return JsonValue::Object{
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
}

int runInfo(const std::string& path, std::ostream& out, std::ostream& err) {
    PsBytes bytes;
    try {
        bytes = readWholeFile(path);
    } catch (const std::runtime_error& e) {
        err << "tessaly-cli: " << e.what() << '\n';
        return 1;
    }
    try {
        checkPsdHeader(bytes);
        // Every plane is checked; none is needed for the listing.
        out << psdInfo(std::make_shared<const PsdDocument>(PsdCodec::decodeWithoutPlanes(bytes))).format()
            << '\n';
        return 0;
    } catch (...) {
        reportLoadFailure(std::current_exception(), err);
    }
    return 1;
}

}  // namespace tessaly::cli
