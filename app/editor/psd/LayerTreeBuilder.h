#pragma once

#include <memory>
#include <vector>

#include "editor/model/LayerKind.h"
#include "editor/model/LayerNode.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// True when every base colour channel id is present; transparency and masks are not counted
// and the channel data is not looked at.
bool hasLayerPixels(const PsdDocument& document, const PsdLayer& layer);
// The kind of a record that is not a section divider: text; then adjustment for an adjustment
// block; then raster when every colour channel is present (a fill layer too: its stored pixels
// are shown and can be replaced); then adjustment for a fill block; else unknown.
LayerKind classifyLayer(const PsdDocument& document, const PsdLayer& layer);

// The root nodes of the document's layer tree, in file order. Works on both storage orders of
// groups; members of groups still open at the end of the list become roots.
std::vector<LayerNode> buildLayerTree(const std::shared_ptr<const PsdDocument>& document);

}  // namespace tessaly
