/*
 * Checks the PNG export helpers. Background names round-trip to their value, and labels are
 * distinct. Only the transparent background lacks a fill, and every fill is fully opaque.
 * pngScaledEdge rounds half away from zero with a one-pixel floor, refuses results over 20000 px
 * with a PngExportException that has no cause, and rejects scales that are not positive finite
 * numbers with std::invalid_argument.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "editor/services/PngExport.h"

namespace tessaly {
namespace {

TEST(PngExport, BackgroundNamesRoundTripAndOnlyTransparentHasNoFill) {
    std::set<std::string_view> names, labels;
    for (PngBackground background : {PngBackground::transparent, PngBackground::white, PngBackground::black}) {
        const std::string_view name = pngBackgroundName(background);
        EXPECT_EQ(pngBackgroundFromName(name), background) << name;
        names.insert(name);
        labels.insert(pngBackgroundLabel(background));
        const std::optional<QRgb> fill = pngBackgroundFill(background);
        EXPECT_EQ(fill.has_value(), background != PngBackground::transparent) << name;
        if (fill) EXPECT_EQ(qAlpha(*fill), 255) << name;
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(labels.size(), 3u);
    EXPECT_EQ(pngBackgroundFill(PngBackground::white), 0xFFFFFFFFu);
    EXPECT_EQ(pngBackgroundFill(PngBackground::black), 0xFF000000u);
    // Name lookup is exact, so a capitalised name is not recognised.
    EXPECT_EQ(pngBackgroundFromName("White"), std::nullopt);
    EXPECT_EQ(pngBackgroundFromName(""), std::nullopt);
}

TEST(PngExport, ScaledEdgesRoundHalfAwayFromZeroAndAreAtLeastOnePixel) {
    struct Case {
        std::int64_t edge;
        double scale;
        int expected;
    };
    // Worked cases: 5 × 0.5 = 2.5 gives 3, 3 × 0.5 = 1.5 gives 2, and 7 × 0.5 = 3.5 gives 4. Both
    // 0 × 3 and 100 × 0.001 = 0.1 are raised to 1.
    for (auto [edge, scale, expected] :
         {Case{100, 2, 200}, Case{50, 2, 100}, Case{100, 0.001, 1}, Case{5, 0.5, 3}, Case{3, 0.5, 2},
          Case{7, 0.5, 4}, Case{0, 3, 1}, Case{20000, 1, 20000}, Case{6666, 3, 19998}}) {
        EXPECT_EQ(pngScaledEdge(edge, scale), expected) << edge << " at " << scale;
    }
}

TEST(PngExport, ScaledEdgesOverTheLimitAreRefusedWithTheRoundedSize) {
    struct Case {
        std::int64_t edge;
        double scale;
        std::string message;
    };
    // The message reports the rounded size, so 40001 × 0.5 = 20000.5 is reported as 20001. A
    // product far beyond int, 9000000000, is still reported in full.
    for (const auto& [edge, scale, message] :
         {Case{10001, 2, "输出尺寸 20002px 超过上限 20000 px，请降低倍率。"},
          Case{20001, 1, "输出尺寸 20001px 超过上限 20000 px，请降低倍率。"},
          Case{40001, 0.5, "输出尺寸 20001px 超过上限 20000 px，请降低倍率。"},
          Case{3'000'000'000, 3, "输出尺寸 9000000000px 超过上限 20000 px，请降低倍率。"}}) {
        try {
            pngScaledEdge(edge, scale);
            ADD_FAILURE() << edge << " at " << scale << " was accepted";
        } catch (const PngExportException& error) {
            EXPECT_EQ(error.message().toStdString(), message);
            EXPECT_FALSE(error.cause());
        }
    }
}

TEST(PngExport, ScalesThatAreNotPositiveNumbersAreProgrammingErrors) {
    // NaN and infinity are refused along with zero and negative scales.
    for (double scale : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(pngScaledEdge(100, scale), std::invalid_argument) << scale;
    }
}

}  // namespace
}  // namespace tessaly
