#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "editor/model/LayerKind.h"

namespace tessaly {
namespace {

constexpr LayerKind kAllKinds[] = {LayerKind::raster, LayerKind::text, LayerKind::adjustment, LayerKind::group,
                                   LayerKind::unknown};

TEST(LayerKind, EveryKindHasItsOwnNameAndChineseLabel) {
    std::set<std::string_view> names, labels;
    for (LayerKind kind : kAllKinds) {
        const std::string_view name = layerKindName(kind), label = layerKindLabel(kind);
        EXPECT_FALSE(name.empty());
        // A label shown in the Chinese UI holds non-ASCII bytes; a name used by tools does not.
        EXPECT_TRUE(std::ranges::any_of(label, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            << label;
        EXPECT_TRUE(std::ranges::all_of(name, [](char c) { return c >= 'a' && c <= 'z'; })) << name;
        names.insert(name);
        labels.insert(label);
    }
    EXPECT_EQ(names.size(), std::size(kAllKinds));
    EXPECT_EQ(labels.size(), std::size(kAllKinds));
}

}  // namespace
}  // namespace tessaly
