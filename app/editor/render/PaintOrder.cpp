/*
 * Walks sibling lists of layer nodes in paint units, each a base followed by the layers clipped to
 * it, and numbers nodes in pre-order. firstChangeIn moves a running position on by each unit's
 * subtree size. It skips unchanged units, descends into a changed group whose children may be
 * split, or stops at the unit's first position. inPreOrder lists flags in that same numbering.
 */
#include "editor/render/PaintOrder.h"

#include <algorithm>

namespace tessaly {

std::int64_t subtreeSize(const LayerNode& node) {
    return 1 + subtreeSize(node.children);
}

std::int64_t subtreeSize(std::span<const LayerNode> nodes) {
    std::int64_t size = 0;
    for (const LayerNode& node : nodes) size += subtreeSize(node);
    return size;
}

std::span<const LayerNode> paintUnitAt(std::span<const LayerNode> nodes, std::size_t i) {
    std::size_t end = i + 1;
    while (end < nodes.size() && nodes[end].layer->clipping != 0) ++end;
    return nodes.subspan(i, end - i);
}

std::optional<std::int64_t> firstChangeIn(std::span<const LayerNode> nodes, std::int64_t first,
                                          const FirstChangeRules& rules) {
    std::int64_t position = first;
    std::size_t i = 0;
    while (i < nodes.size()) {
        const std::span<const LayerNode> unit = paintUnitAt(nodes, i);
        const LayerNode& base = unit.front();
        const std::span<const LayerNode> clipped = unit.subspan(1);
        const std::int64_t unitFirst = position;
        position += subtreeSize(unit);
        i += unit.size();
        const bool clippedChange = std::any_of(clipped.begin(), clipped.end(), rules.changes);
        // Example: units of sizes 3 and 2 with `first` 0; when only the second changes, the first
        // is skipped and 3 is returned.
        if (!clippedChange && !rules.changes(base)) continue;
        // Descends only when no clipped layer changes; the group's children are numbered from one
        // past the group itself.
        if (!clippedChange && base.kind == LayerKind::group && rules.enterable(base, clipped))
            return firstChangeIn(base.children, unitFirst + 1, rules);
        return unitFirst;
    }
    return std::nullopt;
}

std::vector<bool> inPreOrder(std::span<const LayerNode> roots,
                             const std::function<bool(const LayerNode&)>& flag) {
    std::vector<bool> flags;
    const auto add = [&](const auto& self, std::span<const LayerNode> nodes) -> void {
        for (const LayerNode& node : nodes) {
            flags.push_back(flag(node));
            // Children follow their parent, the numbering firstChangeIn counts in.
            self(self, node.children);
        }
    };
    add(add, roots);
    return flags;
}

}  // namespace tessaly
