#include "editor/model/LayerNode.h"

#include <string>
#include <string_view>

namespace tessaly {

QString psdLayerName(const PsdLayer& layer) {
    // Some writers store the name with a terminating NUL; the name is what comes before it.
    const std::u16string_view name(layer.name);
    return QString::fromStdU16String(std::u16string(name.substr(0, name.find(u'\0'))));
}

const LayerNode* findNodeByIndex(std::span<const LayerNode> nodes, std::int64_t index) {
    for (const LayerNode& node : nodes) {
        if (node.index == index) return &node;
        if (const LayerNode* found = findNodeByIndex(node.children, index)) return found;
    }
    return nullptr;
}

}  // namespace tessaly
