#pragma once

#include <algorithm>
#include <string_view>

#include "psd/PsdDocument.h"

namespace tessaly::test {

// The parts of a document that the encoder writes anew rather than copying: the "luni" blocks
// (regenerated from the name, which is compared instead) and the document block that carries
// the layer info for the document's depth (its content is compared as the decoded layers).
inline PsdDocument withoutRegeneratedParts(PsdDocument document) {
    for (PsdLayer& layer : document.layers) {
        std::erase_if(layer.taggedBlocks, [](const PsdTaggedBlock& b) { return b.key == "luni"; });
    }
    const std::string_view key = document.depth == 16 ? "Lr16" : document.depth == 32 ? "Lr32" : "Layr";
    std::erase_if(document.taggedBlocks, [key](const PsdTaggedBlock& b) { return b.key == key; });
    return document;
}

}  // namespace tessaly::test
