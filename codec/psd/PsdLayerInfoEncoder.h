#pragma once

#include <span>

#include "psd/PsdDocument.h"
#include "psd/PsdFileAssembler.h"
#include "psd/PsdPlaneEncoder.h"

namespace tessaly {

// Writes the layer info content: the layer count (negative when the merged image has alpha),
// every layer record, the compressed channels (`channels`, as encodePsdPlanes gives them) and a
// zero byte when needed for even length. Writes nothing without layers.
void writePsdLayerInfo(PsdFileAssembler& out, const PsdDocument& document,
                       std::span<const PsdEncodedPlane> channels);

}  // namespace tessaly
