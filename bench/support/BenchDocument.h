#pragma once

#include <cstdint>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly::bench {

struct BenchDocumentOptions {
    std::int64_t width = 4096;
    std::int64_t height = 3072;
    int layerCount = 40;
    PsdCompression compression = PsdCompression::rle;
    PsdVersion version = PsdVersion::psd;
    std::uint32_t seed = 1;
    // Text layers above the pixel layers, each with its rendered pixels and a "TySh" block.
    int textLayerCount = 0;
    // Pixel layers as large as the canvas, as in a flattened photo.
    bool wholeCanvasLayers = false;
    // The first pixel layer is a photograph as large as the canvas (broad light and colour
    // gradients with sensor noise), and the others are cut out around their photo band, as the
    // products of a poster: the composed picture is a photo almost everywhere.
    bool photoBackground = false;
    // Every text layer carries a drop shadow and an outside stroke ("lfx2").
    bool styledText = false;
};

// A stored layer channel: the bytes after its compression code, and the geometry they decode to.
struct StoredPlane {
    PsBytes stored;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct BenchDocument {
    PsBytes file;
    std::vector<StoredPlane> planes;     // every layer channel, in file order
    std::int64_t decodedPlaneBytes = 0;  // sum over all layer planes and the merged image
};

// A flattened photo: one pixel layer of 6000 x 4000.
BenchDocumentOptions photoOptions();

// A poster: 3508 x 2480 (A4 at 300 dpi, landscape), a photographic background and 4 cut-out
// pixel layers (5 in all) below 20 text layers.
BenchDocumentOptions posterOptions();

// The text layers (0 the lowest) whose text group `group` of the poster's batch replaces: the
// lowest in every group, so no group can take all but the edited layer from a cached backdrop,
// and `count` - 1 others that differ from group to group.
std::vector<int> posterGroupTextLayers(int group, int count, int textLayerCount);
// The poster whose text layers carry a drop shadow and a stroke, as real headlines do.
BenchDocumentOptions styledPosterOptions();

// An 8-bit RGB document of pixel layers with photo-like and flat areas, written byte by byte
// (no encoder involved), so that decoding can be measured on realistic channel data.
BenchDocument makeBenchDocument(const BenchDocumentOptions& options);

}  // namespace tessaly::bench
