#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "editor/model/LayerNode.h"

namespace tessaly {

// Positions in paint order: nodes counted in pre-order from the bottom of the tree. A paint split
// at a position draws the units below it once, as a backdrop, and the rest over it.

// The node and everything in it.
std::int64_t subtreeSize(const LayerNode& node);
std::int64_t subtreeSize(std::span<const LayerNode> nodes);

// The unit that starts at nodes[i]: its base and the layers clipped to it. Each unit is
// composited onto what lies below it on its own, so a split falls between units.
std::span<const LayerNode> paintUnitAt(std::span<const LayerNode> nodes, std::size_t i);

// The positions [from, to) a split paint draws.
struct PaintRange {
    std::int64_t from = 0;
    std::int64_t to = std::numeric_limits<std::int64_t>::max();

    // The unit of positions [first, end) lies wholly inside.
    bool holds(std::int64_t first, std::int64_t end) const { return first >= from && end <= to; }
    bool meets(std::int64_t first, std::int64_t end) const { return end > from && first < to; }
};

struct FirstChangeRules {
    // Whether the edits change the node or anything in it.
    std::function<bool(const LayerNode&)> changes;
    // Whether a changed group with these clipped layers paints its children straight onto the
    // canvas, so a split may fall inside it.
    std::function<bool(const LayerNode& group, std::span<const LayerNode> clipped)> enterable;
};

// The first position in `nodes` (nodes[0] at `first`) at which a unit is composited with
// something the edits change; none when nothing changes.
std::optional<std::int64_t> firstChangeIn(std::span<const LayerNode> nodes, std::int64_t first,
                                          const FirstChangeRules& rules);

// Each node's flag in pre-order.
std::vector<bool> inPreOrder(std::span<const LayerNode> roots,
                             const std::function<bool(const LayerNode&)>& flag);

}  // namespace tessaly
