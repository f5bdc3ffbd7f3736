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

// A poster: 3508 x 2480 (A4 at 300 dpi, landscape), 4 pixel layers below 20 text layers.
BenchDocumentOptions posterOptions();

// The poster whose text layers carry a drop shadow and a stroke, as real headlines do.
BenchDocumentOptions styledPosterOptions();

// An 8-bit RGB document of pixel layers with photo-like and flat areas, written byte by byte
// (no encoder involved), so that decoding can be measured on realistic channel data.
BenchDocument makeBenchDocument(const BenchDocumentOptions& options);

}  // namespace tessaly::bench
