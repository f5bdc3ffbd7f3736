#pragma once

#include <optional>
#include <vector>

#include "editor/model/LayerEdit.h"
#include "editor/model/LayerEditMap.h"
#include "psd/PsdDocument.h"
#include "psd/PsdFilePatcher.h"

namespace tessaly {

// A picture edit on a smart object as the layer pixels see it: a copy whose target rectangle is
// the whole-pixel rectangle the placed picture covers. Nothing for other edits.
std::optional<ImageLayerEdit> placedLayerEdit(const LayerEdit& edit);

// Whether writing `edits` replaces a smart object's contents: some picture edit is on a smart
// object, and the document's layer pixels are 8-bit RGB, as the rendered ones are.
bool replacesSmartObjects(const PsdDocument& document, const LayerEditMap& edits);

// What new contents change: the layer's placement blocks ("SoLd", "SoLE", "PlLd", those it has)
// and the embedded-file entry appended to the document's "lnk2" block.
struct SmartObjectContents {
    std::vector<PsdBlockPatch> layerBlocks;
    PsdBlockPatch linkedFile;
};

// The picture's part that the edit's fit shows, as a PNG under a new unique id (derived from the
// old id and the bytes, so the same edit always writes the same file), placed where the edit puts
// it: the corners, the placed size and the warp follow the new contents. Nothing when the edit
// is not on a smart object. Throws PsFormatException for placement blocks that do not decode.
std::optional<SmartObjectContents> smartObjectContents(const ImageLayerEdit& edit, const PsdLayer& layer);

}  // namespace tessaly
