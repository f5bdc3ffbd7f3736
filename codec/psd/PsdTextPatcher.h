#pragma once

#include <span>

#include "primitives/PsBytes.h"

namespace tessaly {

struct PsdTextPatch {
    // The layer record's index in file order, counted from 0.
    int layerIndex = 0;
    // The complete new data of the record's "TySh" block.
    PsBytes payload;
};

// The file's bytes with each patched record's last "TySh" block holding its new payload and every
// enclosing length corrected. When anything is patched, the document-level "Txt2" blocks are
// removed as well: while one is present Photoshop shows the old text instead of laying the layer
// out again. All other bytes stay as they are; a later patch of the same layer replaces an earlier
// one. Raises PsWriteException for a file or patch it cannot apply and PsFormatException where the
// file's own structure is broken; never returns a partly patched file.
PsBytes patchPsdTextLayers(const PsBytes& file, std::span<const PsdTextPatch> patches);

struct PsdVisibilityPatch {
    // The layer record's index in file order, counted from 0.
    int layerIndex = 0;
    bool visible = true;
};

// As patchPsdTextLayers, and each record of `visibility` gets its hidden flag bit set or cleared;
// nothing else of the record moves. The "Txt2" blocks go only when a text is patched.
PsBytes patchPsdLayers(const PsBytes& file, std::span<const PsdTextPatch> patches,
                       std::span<const PsdVisibilityPatch> visibility);

}  // namespace tessaly
