#include <gtest/gtest.h>

#include <string>

#include "RenderTestSupport.h"
#include "editor/render/BlendMode.h"

namespace tessaly {
namespace {

struct KeyRow {
    std::string key;
    const char* label;
    BlendModeResolution resolution;
};

constexpr BlendModeResolution approx{BlendMode::normal, false};

// Every key Photoshop writes, with its label and what it is drawn as.
const KeyRow kKeys[] = {
    {"norm", "正常", {BlendMode::normal, true}},
    {"diss", "溶解", approx},
    {"dark", "变暗", {BlendMode::darken, true}},
    {"mul ", "正片叠底", {BlendMode::multiply, true}},
    {"idiv", "颜色加深", {BlendMode::colorBurn, true}},
    {"lbrn", "线性加深", {BlendMode::linearBurn, true}},
    {"dkCl", "深色", {BlendMode::darkerColor, true}},
    {"lite", "变亮", {BlendMode::lighten, true}},
    {"scrn", "滤色", {BlendMode::screen, true}},
    {"div ", "颜色减淡", {BlendMode::colorDodge, true}},
    {"lddg", "线性减淡（添加）", {BlendMode::linearDodge, true}},
    {"lgCl", "浅色", {BlendMode::lighterColor, true}},
    {"over", "叠加", {BlendMode::overlay, true}},
    {"sLit", "柔光", {BlendMode::softLight, true}},
    {"hLit", "强光", {BlendMode::hardLight, true}},
    {"vLit", "亮光", {BlendMode::vividLight, true}},
    {"lLit", "线性光", {BlendMode::linearLight, true}},
    {"pLit", "点光", {BlendMode::pinLight, true}},
    {"hMix", "实色混合", {BlendMode::hardMix, true}},
    {"diff", "差值", {BlendMode::difference, true}},
    {"smud", "排除", {BlendMode::exclusion, true}},
    {"fsub", "减去", {BlendMode::subtract, true}},
    {"fdiv", "划分", {BlendMode::divide, true}},
    {"hue ", "色相", {BlendMode::hue, true}},
    {"sat ", "饱和度", {BlendMode::saturation, true}},
    {"colr", "颜色", {BlendMode::color, true}},
    {"lum ", "明度", {BlendMode::luminosity, true}},
    {"pass", "穿透", approx},
};

TEST(BlendModeMap, ResolvesAndLabelsEveryPhotoshopKey) {
    int exact = 0;
    for (const KeyRow& row : kKeys) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(blendModeLabel(row.key), QString::fromUtf8(row.label));
        EXPECT_EQ(resolveBlendMode(row.key), row.resolution);
        exact += row.resolution.exact;
    }
    // Every mode but dissolve and pass-through.
    EXPECT_EQ(exact, 26);
}

TEST(BlendModeMap, UnknownKeysAreApproximatedAndLabelledWithoutSpaces) {
    EXPECT_EQ(resolveBlendMode("xyz "), approx);
    EXPECT_EQ(resolveBlendMode(""), approx);
    EXPECT_EQ(blendModeLabel("ab c"), QStringLiteral("abc"));
    EXPECT_EQ(blendModeLabel("NORM"), QStringLiteral("NORM"));
}

TEST(BlendModeMap, AFolderTakesItsKeyFromTheSectionDivider) {
    EXPECT_EQ(layerBlendModeKey(test::folderLayer("pass")), "pass");
    EXPECT_EQ(layerBlendModeKey(test::folderLayer("mul ")), "mul ");
    // A divider without the optional key, and a plain layer, keep the record's key.
    PsdLayer end = test::groupEnd();
    end.blendMode = "scrn";
    EXPECT_EQ(layerBlendModeKey(end), "scrn");
    EXPECT_EQ(layerBlendModeKey(test::solidLayer({0, 0, 1, 1}, qRgb(1, 2, 3), "diff")), "diff");
}

}  // namespace
}  // namespace tessaly
