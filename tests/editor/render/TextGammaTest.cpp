// Text blended in Photoshop's text gamma: the blend itself, and telling from a merged image whether
// a document's type layers were composited that way.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor/render/BlendRow.h"
#include "editor/render/TextGamma.h"

namespace tessaly {
namespace {

TEST(TextGamma, MixesTheColoursAsPowersOfTheGamma) {
    // Black at half cover over white: (0.5 x 1^1.45 + 0.5 x 0)^(1 / 1.45) = 0.620, where a linear
    // blend gives 0.5; the alpha combines as in normal mode.
    QRgb backdrop = 0xFFFFFFFF;
    const QRgb halfBlack = qRgba(0, 0, 0, 128);
    textGammaRowFunction()(&backdrop, &halfBlack, 1, 1.f);
    const double expected = std::pow(1 - 128 / 255.0, 1 / kTextGamma) * 255;
    EXPECT_NEAR(qRed(backdrop), expected, 1.0);
    EXPECT_EQ(qAlpha(backdrop), 255);
    // Opaque source: its own colour; transparent source: the backdrop untouched.
    QRgb row[2] = {0xFF336699, 0xFF336699};
    const QRgb sources[2] = {0xFFCC0000, 0x00000000};
    textGammaRowFunction()(row, sources, 2, 1.f);
    EXPECT_EQ(row[0], 0xFFCC0000);
    EXPECT_EQ(row[1], 0xFF336699);
}

// A white document holding one type layer of 40 x 12: rows of black glyph strokes whose edges are
// half covered, with the merged image composed linearly or in the text gamma.
PsdDocument documentWithText(bool gammaComposite) {
    constexpr int kWidth = 40;
    constexpr int kHeight = 12;
    const std::vector<int> coverByRow = {0, 128, 255, 255, 128, 0, 0, 96, 255, 255, 160, 0};
    std::vector<std::uint8_t> alpha, black(kWidth * kHeight, 0), merged;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) alpha.push_back(static_cast<std::uint8_t>(coverByRow[y]));
    }
    for (int y = 0; y < kHeight; ++y) {
        const double a = coverByRow[y] / 255.0;
        const double shown = gammaComposite ? std::pow(1 - a, 1 / kTextGamma) : 1 - a;
        for (int x = 0; x < kWidth; ++x)
            merged.push_back(static_cast<std::uint8_t>(std::lround(shown * 255)));
    }
    PsdLayer text;
    text.name = u"text";
    text.rectangle = {0, 0, kHeight, kWidth};
    text.channels = {{-1, PsBytes(alpha), PsdCompression::raw},
                     {0, PsBytes(black), PsdCompression::raw},
                     {1, PsBytes(black), PsdCompression::raw},
                     {2, PsBytes(black), PsdCompression::raw}};
    // Only its presence marks a type layer here.
    text.taggedBlocks.push_back({"TySh", "8BIM", PsBytes(std::vector<std::uint8_t>{0})});
    PsdDocument document;
    document.width = kWidth;
    document.height = kHeight;
    document.channelCount = 3;
    document.layers = {text};
    document.mergedChannels = {PsBytes(merged), PsBytes(merged), PsBytes(merged)};
    return document;
}

TEST(TextGamma, IsReadOffTheEdgesOfTheMergedImage) {
    EXPECT_TRUE(mergedImageShowsTextGamma(documentWithText(true)));
    EXPECT_FALSE(mergedImageShowsTextGamma(documentWithText(false)));
    // Hidden text says nothing; neither does a document without a merged image.
    PsdDocument hidden = documentWithText(true);
    hidden.layers[0].flags = 2;
    EXPECT_FALSE(mergedImageShowsTextGamma(hidden));
    PsdDocument flat = documentWithText(true);
    flat.mergedChannels.clear();
    EXPECT_FALSE(mergedImageShowsTextGamma(flat));
}

}  // namespace
}  // namespace tessaly
