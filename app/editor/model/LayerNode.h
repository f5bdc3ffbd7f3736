#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <QString>

#include "editor/model/LayerKind.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// One entry of the displayed layer tree. For a leaf, `index` is the position of `layer` in the
// document's layer list. For a group, `index` is the divider record that opened it while scanning
// and `layer` the record that closed it (normally the folder record with the group's name,
// blend mode, opacity and flags). Everything keyed by layer uses `index`.
struct LayerNode {
    std::int64_t index = 0;
    // Shares ownership of the document it comes from, so a node never outlives its record.
    std::shared_ptr<const PsdLayer> layer;
    LayerKind kind = LayerKind::unknown;
    // File order, bottom-most first; empty for every kind but `group`.
    std::vector<LayerNode> children;
};

// The layer's name as the user sees it.
QString psdLayerName(const PsdLayer& layer);

// The first node in depth-first pre-order whose `index` equals `index`, or null.
const LayerNode* findNodeByIndex(std::span<const LayerNode> nodes, std::int64_t index);

}  // namespace tessaly
