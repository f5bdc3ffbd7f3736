#pragma once

#include <optional>
#include <string>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

struct PsdBlockPatch {
    std::string key;
    PsBytes data;
};

// New pixels for a layer record: its rectangle and colour and transparency channels, each
// compressed as its `compression` says. The record's user-mask channels (ids -2 and -3) are kept
// byte for byte after them.
struct PsdPixelPatch {
    PsdRectangle rectangle;
    std::vector<PsdChannel> channels;
};

struct PsdLayerPatch {
    // The layer record's index in file order, counted from 0.
    int layerIndex = 0;
    // Each replaces the data of the record's last block with its key, which must be there.
    std::vector<PsdBlockPatch> blocks;
    std::optional<PsdPixelPatch> pixels;
    // Sets or clears the record's hidden flag bit; nothing else of the record moves.
    std::optional<bool> visible;
};

struct PsdFilePatch {
    // A later patch of the same layer replaces the earlier one's blocks and pixels.
    std::vector<PsdLayerPatch> layers;
    // Each is appended to the data of the document's last block with its key, or becomes a new
    // block at the end of the layer and mask section when there is none.
    std::vector<PsdBlockPatch> documentAppends;
    // Document-level blocks removed whole, with the zero bytes that align them.
    std::vector<std::string> removedDocumentBlocks;
    // A new merged image: one plane per channel the header counts, at the file's depth, stored
    // with the compression the file's merged image already uses.
    std::optional<std::vector<PsBytes>> mergedPlanes;
};

// The file's bytes with the patch applied and every enclosing length corrected; all other bytes
// stay as they are. Raises PsWriteException for a file or patch it cannot apply and
// PsFormatException where the file's own structure is broken; never returns a partly patched file.
PsBytes patchPsdFile(const PsBytes& file, const PsdFilePatch& patch);

}  // namespace tessaly
