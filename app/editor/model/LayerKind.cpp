#include "editor/model/LayerKind.h"

namespace tessaly {

namespace {

struct KindText {
    LayerKind kind;
    std::string_view name;
    std::string_view label;
};

constexpr KindText kKinds[] = {
    {LayerKind::raster, "raster", "图片图层"},
    {LayerKind::text, "text", "文字图层"},
    {LayerKind::adjustment, "adjustment", "调整图层"},
    {LayerKind::group, "group", "图层组"},
    {LayerKind::unknown, "unknown", "未知类型"},
};

const KindText& textOf(LayerKind kind) {
    for (const auto& entry : kKinds) {
        if (entry.kind == kind) return entry;
    }
    return kKinds[4];
}

} // namespace

std::string_view layerKindName(LayerKind kind) { return textOf(kind).name; }
std::string_view layerKindLabel(LayerKind kind) { return textOf(kind).label; }

} // namespace tessaly
