/*
 * Turns text and visibility patches into per-layer entries of one file patch and applies them all
 * in a single patchPsdFile call. A text entry replaces the "TySh" block, and a visibility entry
 * carries only the flag.
 */
#include "psd/PsdTextPatcher.h"

#include "psd/PsdFilePatcher.h"

namespace tessaly {

PsBytes patchPsdTextLayers(const PsBytes& file, std::span<const PsdTextPatch> patches) {
    // The text-only form, with an empty visibility list.
    return patchPsdLayers(file, patches, {});
}

PsBytes patchPsdLayers(const PsBytes& file, std::span<const PsdTextPatch> patches,
                       std::span<const PsdVisibilityPatch> visibility) {
    PsdFilePatch patch;
    for (const PsdTextPatch& text : patches)
        patch.layers.push_back({text.layerIndex, {{"TySh", text.payload}}, {}, {}});
    for (const PsdVisibilityPatch& shown : visibility)
        patch.layers.push_back({shown.layerIndex, {}, {}, shown.visible});
    // A call with only visibility patches keeps the "Txt2" blocks.
    if (!patches.empty()) patch.removedDocumentBlocks.push_back("Txt2");
    return patchPsdFile(file, patch);
}

}  // namespace tessaly
