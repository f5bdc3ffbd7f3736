// Any bytes as a layer's "SoLd" or "PlLd" block and as a document's "lnk2" block: decoding must
// return a placement and entries or throw the codec's format error, and a decoded placement must
// take an update and decode again.
#include <cstdint>
#include <cstdlib>

#include "primitives/PsExceptions.h"
#include "psd/PsdLinkedFiles.h"
#include "psd/PsdPlacedLayer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tessaly;
    if (size < 1) return 0;
    const PsBytes bytes = PsBytes::copyOf({data + 1, size - 1});
    PsdLayer layer;
    layer.taggedBlocks.push_back({data[0] % 2 == 0 ? "SoLd" : "PlLd", "8BIM", bytes});
    std::optional<PsdPlacedLayer> placed;
    try {
        placed = decodePsdPlacedLayer(layer);
    } catch (const PsFormatException&) {
    }
    if (placed) {
        const PsdPlacedUpdate update{"id", 2, 3, placed->corners, placed->perspectiveCorners, placed->warp};
        PsdTaggedBlock& block = layer.taggedBlocks.front();
        try {
            block.data = block.key == "SoLd" ? encodePsdSmartObjectData(block.data, update)
                                             : encodePsdPlacedLayerData(block.data, update);
        } catch (const PsWriteException&) {
            // Some identifiers decode that the encoder refuses to write.
            return 0;
        }
        // What was written must read back: a format error here escapes and stops the fuzzer.
        if (!decodePsdPlacedLayer(layer)) std::abort();
    }
    PsdDocument document;
    document.taggedBlocks.push_back({"lnk2", "8BIM", bytes});
    try {
        for (const PsdLinkedFile& file : decodePsdLinkedFiles(document)) {
            if (file.data.size() > bytes.size()) std::abort();
        }
    } catch (const PsFormatException&) {
    }
    return 0;
}
