#include "editor/model/LayerNode.h"

namespace tessaly {

QString psdLayerName(const PsdLayer& layer) {
    return QString::fromStdU16String(layer.name);
}

const LayerNode* findNodeByIndex(std::span<const LayerNode> nodes, std::int64_t index) {
    for (const LayerNode& node : nodes) {
        if (node.index == index) return &node;
        if (const LayerNode* found = findNodeByIndex(node.children, index)) return found;
    }
    return nullptr;
}

}  // namespace tessaly
