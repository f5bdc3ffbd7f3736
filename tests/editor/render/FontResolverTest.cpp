#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "editor/render/FontResolver.h"

namespace tessaly {
namespace {

constexpr auto kNoWeight = std::optional<int>();
constexpr auto kUpright = std::optional<TextFontStyle>();
constexpr auto kItalic = std::optional<TextFontStyle>(TextFontStyle::italic);

struct ResolveCase {
    std::optional<QString> name;
    ResolvedFont expected;
};

void PrintTo(const ResolveCase& c, std::ostream* out) {
    *out << (c.name ? '"' + c.name->toStdString() + '"' : std::string("none"));
}

class ResolveFontTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveFontTest, MapsNameToFamilyWeightAndSlant) {
    const ResolvedFont resolved = resolveFont(GetParam().name);
    const ResolvedFont& expected = GetParam().expected;
    EXPECT_EQ(resolved.family, expected.family);
    EXPECT_EQ(resolved.requestedName, expected.requestedName);
    EXPECT_EQ(resolved.matched, expected.matched);
    EXPECT_EQ(resolved.weight, expected.weight);
    EXPECT_EQ(resolved.style, expected.style);
}

const QString kYaHeiUi = QStringLiteral("Microsoft YaHei UI");

INSTANTIATE_TEST_SUITE_P(
    Names, ResolveFontTest,
    testing::Values(
        // No name, or only white space: the default family, nothing requested.
        ResolveCase{std::nullopt, {kYaHeiUi, "", false, kNoWeight, kUpright}},
        ResolveCase{"   ", {kYaHeiUi, "", false, kNoWeight, kUpright}},
        // A direct hit, after trimming.
        ResolveCase{"  Arial ", {"Arial", "Arial", true, kNoWeight, kUpright}},
        // One suffix stripped.
        ResolveCase{"Arial-BoldMT", {"Arial", "Arial-BoldMT", true, 700, kUpright}},
        ResolveCase{"TimesNewRomanPS-BoldItalicMT",
                    {"Times New Roman", "TimesNewRomanPS-BoldItalicMT", true, 700, kItalic}},
        // "bold" is no suffix: not matched, yet the weight is read.
        ResolveCase{"Arial-Bold", {kYaHeiUi, "Arial-Bold", false, 700, kUpright}},
        // Spaces, hyphens and underscores vanish from the key.
        ResolveCase{"Microsoft YaHei", {kYaHeiUi, "Microsoft YaHei", true, kNoWeight, kUpright}},
        ResolveCase{"Courier_New", {"Courier New", "Courier_New", true, kNoWeight, kUpright}},
        // Two passes: "medium" first, then "sc".
        ResolveCase{"SourceHanSansSC-Medium", {kYaHeiUi, "SourceHanSansSC-Medium", true, 500, kUpright}},
        ResolveCase{"AdobeHeitiStd-Regular", {"SimHei", "AdobeHeitiStd-Regular", true, kNoWeight, kUpright}},
        ResolveCase{"HelveticaNeueLTStd-Lt", {kYaHeiUi, "HelveticaNeueLTStd-Lt", false, kNoWeight, kUpright}},
        // A suffix equal to the whole key is not stripped.
        ResolveCase{"MT", {kYaHeiUi, "MT", false, kNoWeight, kUpright}},
        // Unknown with a space and no hyphen: taken as an installed family.
        ResolveCase{"Source Sans Pro Light",
                    {"Source Sans Pro Light", "Source Sans Pro Light", false, 300, kUpright}},
        ResolveCase{"Source Sans-Pro Light", {kYaHeiUi, "Source Sans-Pro Light", false, 300, kUpright}},
        // Weight and slant survive the fallback; compounds win over their parts.
        ResolveCase{"Foo-LightItalic", {kYaHeiUi, "Foo-LightItalic", false, 300, kItalic}},
        ResolveCase{"Foo-ExtraLight", {kYaHeiUi, "Foo-ExtraLight", false, 300, kUpright}},
        ResolveCase{"Foo-SemiboldOblique", {kYaHeiUi, "Foo-SemiboldOblique", false, 600, kItalic}},
        ResolveCase{"Foo-ExtraBold", {kYaHeiUi, "Foo-ExtraBold", false, 800, kUpright}},
        ResolveCase{"Foo-Black", {kYaHeiUi, "Foo-Black", false, 900, kUpright}},
        ResolveCase{"Foo-Thin", {kYaHeiUi, "Foo-Thin", false, 100, kUpright}},
        ResolveCase{"Roboto-Medium", {"Segoe UI", "Roboto-Medium", true, 500, kUpright}},
        ResolveCase{"SimSun", {"SimSun", "SimSun", true, kNoWeight, kUpright}}));

}  // namespace
}  // namespace tessaly
