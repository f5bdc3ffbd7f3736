#include <gtest/gtest.h>

#include "editor/model/LayerKind.h"

namespace tessaly {
namespace {

TEST(LayerKind, EveryKindHasItsNameAndLabel) {
    struct Case { LayerKind kind; std::string_view name, label; };
    for (auto [kind, name, label] : {Case{LayerKind::raster, "raster", "图片图层"},
                                     Case{LayerKind::text, "text", "文字图层"},
                                     Case{LayerKind::adjustment, "adjustment", "调整图层"},
                                     Case{LayerKind::group, "group", "图层组"},
                                     Case{LayerKind::unknown, "unknown", "未知类型"}}) {
        EXPECT_EQ(layerKindName(kind), name);
        EXPECT_EQ(layerKindLabel(kind), label);
    }
}

} // namespace
} // namespace tessaly
