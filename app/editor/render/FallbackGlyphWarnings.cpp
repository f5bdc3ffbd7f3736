#include "editor/render/FallbackGlyphWarnings.h"

#include "editor/model/LayerEditMap.h"
#include "editor/model/LayerNode.h"
#include "editor/render/TextEditPainter.h"
#include "psd/PsdDocument.h"

namespace tessaly {

std::vector<QString> fallbackGlyphWarnings(const PsdDocument& document, const LayerEditMap& edits) {
    std::vector<QString> warnings;
    for (const auto& [index, edit] : edits) {
        const auto* text = dynamic_cast<const TextLayerEdit*>(edit.get());
        if (!text || index < 0 || index >= static_cast<std::int64_t>(document.layers.size())) continue;
        const QString missing = editFallbackCharacters(*text);
        if (missing.isEmpty()) continue;
        const PsdLayer& layer = document.layers[static_cast<std::size_t>(index)];
        warnings.push_back(QStringLiteral("图层「%1」的字体缺少字符「%2」，已用其他字体绘制。")
                               .arg(psdLayerName(layer), missing));
    }
    return warnings;
}

std::vector<QString> textOverflowWarnings(const PsdDocument& document, const LayerEditMap& edits) {
    std::vector<QString> warnings;
    for (const auto& [index, edit] : edits) {
        const auto* text = dynamic_cast<const TextLayerEdit*>(edit.get());
        if (!text || index < 0 || index >= static_cast<std::int64_t>(document.layers.size())) continue;
        const std::optional<QString> overflow = textOverflow(*text);
        if (!overflow) continue;
        const PsdLayer& layer = document.layers[static_cast<std::size_t>(index)];
        warnings.push_back(
            QStringLiteral("图层「%1」%2，可勾选「缩小以适应」。").arg(psdLayerName(layer), *overflow));
    }
    return warnings;
}

}  // namespace tessaly
