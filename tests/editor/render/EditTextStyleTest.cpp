#include <gtest/gtest.h>

#include "editor/render/EditTextStyle.h"
#include "editor/render/FontResolver.h"

namespace tessaly {
namespace {

const ResolvedFont kBoldItalicArial{"Arial", "Arial-BoldItalicMT", true, 700, TextFontStyle::italic};

PsdTextStyle layerStyle() {
    PsdTextStyle style;
    style.fontSize = 20;
    style.fillColor = PsdTextColor::rgb(255, 10, 20, 30);
    style.leading = 30;
    style.tracking = 50;
    style.underline = true;
    return style;
}

TEST(BuildEditTextStyle, TakesTheLayerStyleAndResolvedFontWithoutOverrides) {
    const EditTextStyle style = buildEditTextStyle(layerStyle(), kBoldItalicArial, {}, 99);
    EXPECT_DOUBLE_EQ(style.fontSize, 20);
    EXPECT_EQ(style.color, qRgba(10, 20, 30, 255));
    EXPECT_EQ(style.decorationColor, style.color);
    EXPECT_DOUBLE_EQ(*style.lineHeightMultiple, 1.5);
    // 50 thousandths of an em at 20 px.
    EXPECT_DOUBLE_EQ(*style.letterSpacing, 1.0);
    EXPECT_TRUE(style.underline);
    EXPECT_FALSE(style.lineThrough);
    EXPECT_EQ(style.fontFamily, "Arial");
    EXPECT_EQ(style.fontWeight, 700);
    EXPECT_EQ(style.fontStyle, TextFontStyle::italic);
    EXPECT_EQ(style.fallbackFamilies,
              QStringList({"Microsoft YaHei UI", "Microsoft YaHei", "Segoe UI", "Arial"}));
}

TEST(BuildEditTextStyle, OverridesWinOverEveryLayerValue) {
    TextStyleOverrides overrides;
    overrides.fontFamily = "DejaVu Serif";
    overrides.fontSize = 40;
    overrides.color = qRgba(1, 2, 3, 128);
    overrides.fontWeight = 300;
    overrides.fontStyle = TextFontStyle::normal;
    overrides.lineHeight = 60;
    overrides.letterSpacing = -2;

    const EditTextStyle style = buildEditTextStyle(layerStyle(), kBoldItalicArial, overrides, 99);
    EXPECT_DOUBLE_EQ(style.fontSize, 40);
    EXPECT_EQ(style.color, qRgba(1, 2, 3, 128));
    // The underline takes the override colour too.
    EXPECT_EQ(style.decorationColor, qRgba(1, 2, 3, 128));
    EXPECT_DOUBLE_EQ(*style.lineHeightMultiple, 1.5);
    EXPECT_DOUBLE_EQ(*style.letterSpacing, -2);
    EXPECT_EQ(style.fontFamily, "DejaVu Serif");
    EXPECT_EQ(style.fontWeight, 300);
    EXPECT_EQ(style.fontStyle, TextFontStyle::normal);
}

TEST(BuildEditTextStyle, WithoutLayerStyleUsesTheEstimateAndLeavesTheRestUnset) {
    const EditTextStyle style = buildEditTextStyle(std::nullopt, resolveFont(std::nullopt), {}, 33);
    EXPECT_DOUBLE_EQ(style.fontSize, 33);
    EXPECT_FALSE(style.color);
    EXPECT_FALSE(style.decorationColor);
    EXPECT_FALSE(style.lineHeightMultiple);
    EXPECT_FALSE(style.letterSpacing);
    EXPECT_FALSE(style.underline || style.lineThrough);
    EXPECT_EQ(style.fontFamily, "Microsoft YaHei UI");
    EXPECT_FALSE(style.fontWeight);
    EXPECT_FALSE(style.fontStyle);
}

TEST(BuildEditTextStyle, ZeroLeadingAndTrackingMeanNaturalSpacing) {
    PsdTextStyle layer = layerStyle();
    layer.leading = 0;
    layer.tracking = 0;
    const EditTextStyle style = buildEditTextStyle(layer, kBoldItalicArial, {}, 99);
    EXPECT_FALSE(style.lineHeightMultiple);
    EXPECT_FALSE(style.letterSpacing);
}

TEST(BuildEditTextStyle, LayerWithoutSizeTakesTheEstimateForLeadingAndTracking) {
    PsdTextStyle layer = layerStyle();
    layer.fontSize.reset();
    const EditTextStyle style = buildEditTextStyle(layer, kBoldItalicArial, {}, 10);
    EXPECT_DOUBLE_EQ(style.fontSize, 10);
    EXPECT_DOUBLE_EQ(*style.lineHeightMultiple, 3);
    EXPECT_DOUBLE_EQ(*style.letterSpacing, 0.5);
}

TEST(BuildEditTextStyle, ColourComponentsWrapModulo256) {
    PsdTextStyle layer = layerStyle();
    layer.fillColor = PsdTextColor::rgb(256, -1, 300, 128);
    EXPECT_EQ(buildEditTextStyle(layer, kBoldItalicArial, {}, 0).color, qRgba(255, 44, 128, 0));
}

TEST(BuildEditTextStyle, BothDecorationsWhenBothFlagsAreSet) {
    PsdTextStyle layer = layerStyle();
    layer.strikethrough = true;
    const EditTextStyle style = buildEditTextStyle(layer, kBoldItalicArial, {}, 0);
    EXPECT_TRUE(style.underline);
    EXPECT_TRUE(style.lineThrough);
}

}  // namespace
}  // namespace tessaly
