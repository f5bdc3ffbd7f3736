#include "psd/PsdTextPatcher.h"

#include "psd/PsdFilePatcher.h"

namespace tessaly {

PsBytes patchPsdTextLayers(const PsBytes& file, std::span<const PsdTextPatch> patches) {
    if (patches.empty()) return file;
    PsdFilePatch patch;
    for (const PsdTextPatch& text : patches)
        patch.layers.push_back({text.layerIndex, {{"TySh", text.payload}}, {}});
    patch.removedDocumentBlocks.push_back("Txt2");
    return patchPsdFile(file, patch);
}

}  // namespace tessaly
