#pragma once

#include <optional>

#include "psd/PsdAdjustmentCodec.h"
#include "psd/PsdDocument.h"
#include "psd/text/PsdTextContent.h"

namespace tessaly {

// True when the layer's type tool ("TySh") or, failing that, its legacy type tool ("tySh")
// decodes. A block that is present but does not decode counts as absent.
bool hasEditableText(const PsdLayer& layer);
// The decoded text of the layer's type tool, or nothing when it has no decodable "TySh" block.
std::optional<PsdTextContent> layerTextContent(const PsdLayer& layer);
// The type of the layer's adjustment or fill block when it decodes.
std::optional<PsdAdjustmentType> layerAdjustmentType(const PsdLayer& layer);

}  // namespace tessaly
