#include "editor/render/BlendMode.h"

#include <array>
#include <optional>

namespace tessaly {

namespace {

struct BlendKeyRow {
    std::string_view key;
    const char* label;  // UTF-8
    std::optional<BlendMode> mode;
};

// Every key Photoshop writes, in the order of its menu; dissolve and pass-through have no mode
// and are drawn as source-over.
constexpr std::array<BlendKeyRow, 28> kBlendKeys = {{
    {"norm", "正常", BlendMode::normal},
    {"diss", "溶解", std::nullopt},
    {"dark", "变暗", BlendMode::darken},
    {"mul ", "正片叠底", BlendMode::multiply},
    {"idiv", "颜色加深", BlendMode::colorBurn},
    {"lbrn", "线性加深", BlendMode::linearBurn},
    {"dkCl", "深色", BlendMode::darkerColor},
    {"lite", "变亮", BlendMode::lighten},
    {"scrn", "滤色", BlendMode::screen},
    {"div ", "颜色减淡", BlendMode::colorDodge},
    {"lddg", "线性减淡（添加）", BlendMode::linearDodge},
    {"lgCl", "浅色", BlendMode::lighterColor},
    {"over", "叠加", BlendMode::overlay},
    {"sLit", "柔光", BlendMode::softLight},
    {"hLit", "强光", BlendMode::hardLight},
    {"vLit", "亮光", BlendMode::vividLight},
    {"lLit", "线性光", BlendMode::linearLight},
    {"pLit", "点光", BlendMode::pinLight},
    {"hMix", "实色混合", BlendMode::hardMix},
    {"diff", "差值", BlendMode::difference},
    {"smud", "排除", BlendMode::exclusion},
    {"fsub", "减去", BlendMode::subtract},
    {"fdiv", "划分", BlendMode::divide},
    {"hue ", "色相", BlendMode::hue},
    {"sat ", "饱和度", BlendMode::saturation},
    {"colr", "颜色", BlendMode::color},
    {"lum ", "明度", BlendMode::luminosity},
    {"pass", "穿透", std::nullopt},
}};

const BlendKeyRow* rowOf(std::string_view key) {
    for (const BlendKeyRow& row : kBlendKeys) {
        if (row.key == key) return &row;
    }
    return nullptr;
}

}  // namespace

BlendModeResolution resolveBlendMode(std::string_view key) {
    const BlendKeyRow* row = rowOf(key);
    if (!row || !row->mode) return {BlendMode::normal, false};
    return {*row->mode, true};
}

QString blendModeLabel(std::string_view key) {
    if (const BlendKeyRow* row = rowOf(key)) return QString::fromUtf8(row->label);
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())).remove(QLatin1Char(' '));
}

std::string_view layerBlendModeKey(const PsdLayer& layer) {
    const PsdSectionType type = layer.sectionType();
    if (type != PsdSectionType::openFolder && type != PsdSectionType::closedFolder) return layer.blendMode;
    const PsdTaggedBlock* block = layer.taggedBlock("lsct");
    if (!block) block = layer.taggedBlock("lsdk");
    // Type (4 bytes), then optionally the signature "8BIM" (4) and the key (4).
    if (block->data.size() < 12) return layer.blendMode;
    const auto* bytes = reinterpret_cast<const char*>(block->data.data());
    if (std::string_view(bytes + 4, 4) != "8BIM") return layer.blendMode;
    return {bytes + 8, 4};
}

}  // namespace tessaly
