#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "editor/model/LayerKind.h"
#include "editor/model/LayerNode.h"

namespace tessaly {
namespace {

constexpr LayerKind kAllKinds[] = {LayerKind::raster, LayerKind::text, LayerKind::adjustment,
                                   LayerKind::group, LayerKind::unknown};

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

// Some writers end a stored name with NUL; the panel, `info` and the names made from it stop there.
TEST(LayerName, EndsAtItsFirstNul) {
    const std::pair<std::u16string, QString> cases[] = {
        {std::u16string(u"标题\0", 3), QStringLiteral("标题")},
        {std::u16string(u"a\0b", 3), QStringLiteral("a")},
        {u"plain", QStringLiteral("plain")},
        {std::u16string(u"\0", 1), QString()},
    };
    for (const auto& [stored, shown] : cases) {
        PsdLayer layer;
        layer.name = stored;
        EXPECT_EQ(psdLayerName(layer), shown);
    }
}

}  // namespace
}  // namespace tessaly
