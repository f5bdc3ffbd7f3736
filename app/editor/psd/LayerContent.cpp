#include "editor/psd/LayerContent.h"

#include "psd/text/PsdLegacyTypeTool.h"
#include "psd/text/PsdTypeTool.h"

namespace tessaly {

bool hasEditableText(const PsdLayer& layer) {
    return psdTypeTool(layer).has_value() || psdLegacyTypeTool(layer).has_value();
}

std::optional<PsdTextContent> layerTextContent(const PsdLayer& layer) {
    std::optional<PsdTypeTool> tool = psdTypeTool(layer);
    if (!tool) return std::nullopt;
    return tool->content();
}

std::optional<PsdAdjustmentType> layerAdjustmentType(const PsdLayer& layer) {
    std::optional<PsdAdjustment> adjustment = psdLayerAdjustment(layer);
    if (!adjustment) return std::nullopt;
    return adjustment->type;
}

}  // namespace tessaly
