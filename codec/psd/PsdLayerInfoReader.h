#pragma once

#include <vector>

#include "primitives/PsBinaryReader.h"
#include "psd/PsdDocument.h"
#include "psd/PsdPlaneDecoder.h"

namespace tessaly {

// The layer info content with its channel data located but not yet decoded.
struct PsdLayerInfo {
    // Channels carry their id and compression; their planes are still empty.
    std::vector<PsdLayer> layers;
    // One per channel, layer by layer in record order.
    std::vector<PsdPlaneSource> planes;
    bool hasMergedAlpha = false;
};

// Walks the layer records and channel data from the reader's position to its end.
PsdLayerInfo readPsdLayerInfo(PsBinaryReader& reader, PsdVersion version);

}  // namespace tessaly
