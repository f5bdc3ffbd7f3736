#pragma once

#include <memory>
#include <vector>

#include "editor/model/LayerKind.h"
#include "editor/model/LayerNode.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Colour channels (ids 0..n-1) a layer must carry in this colour mode to have pixels of its own.
int baseChannelCount(PsdColorMode mode);
// True when every base colour channel id is present; transparency and masks are not counted
// and the channel data is not looked at.
bool hasLayerPixels(const PsdDocument& document, const PsdLayer& layer);
// The kind of a record that is not a section divider: text; then adjustment for an adjustment or
// fill block, except a shape (fill under a vector mask) with pixels; then raster when every
// colour channel is present; else unknown.
LayerKind classifyLayer(const PsdDocument& document, const PsdLayer& layer);

// The root nodes of the document's layer tree, in file order. Works on both storage orders of
// groups; members of groups still open at the end of the list become roots.
std::vector<LayerNode> buildLayerTree(const std::shared_ptr<const PsdDocument>& document);

}  // namespace tessaly
