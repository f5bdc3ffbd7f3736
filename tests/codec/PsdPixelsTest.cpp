#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "primitives/PsExceptions.h"
#include "psd/PsdChannelCompression.h"
#include "psd/PsdPixels.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using Bytes = std::vector<std::uint8_t>;

PsdDocument documentOf(PsdColorMode mode, int depth, Bytes colorModeData = {}) {
    PsdDocument document;
    document.colorMode = mode;
    document.depth = depth;
    document.colorModeData = PsBytes(std::move(colorModeData));
    return document;
}

PsdLayer layerOf(std::int32_t width, std::int32_t height, std::vector<std::pair<int, Bytes>> channels) {
    PsdLayer layer;
    layer.name = u"Ebene \u00E4";
    layer.rectangle = {10, 20, 10 + height, 20 + width};
    for (auto& [id, plane] : channels) {
        layer.channels.push_back(
            {static_cast<std::int16_t>(id), PsBytes(std::move(plane)), PsdCompression::raw});
    }
    return layer;
}

Bytes pixelsOf(const PsdRgbaImage& image) {
    return {image.pixels.begin(), image.pixels.end()};
}

Bytes be16(std::initializer_list<unsigned> samples) {
    Bytes out;
    for (unsigned v : samples)
        out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    return out;
}

Bytes be32(std::initializer_list<float> samples) {
    Bytes out;
    for (float f : samples) {
        const auto v = std::bit_cast<std::uint32_t>(f);
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return out;
}

// The red component of every pixel of a one-channel grey layer.
Bytes greys(const PsdDocument& document, int width, Bytes plane) {
    const PsdRgbaImage image = PsdPixels::decodeLayer(document, layerOf(width, 1, {{0, std::move(plane)}}));
    Bytes red;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) red.push_back(image.pixels[i]);
    return red;
}

std::string decodeFault(const PsdDocument& document, const PsdLayer& layer) {
    try {
        PsdPixels::decodeLayer(document, layer);
    } catch (const PsFormatException& e) {
        return e.message();
    }
    return "no exception";
}

TEST(PsdPixels, Rgb8InterleavesWithAlphaOrOpaque) {
    const auto document = documentOf(PsdColorMode::rgb, 8);
    const Bytes r{1, 2}, g{3, 4}, b{5, 6}, a{7, 8};
    const PsdRgbaImage opaque =
        PsdPixels::decodeLayer(document, layerOf(2, 1, {{2, b}, {0, r}, {1, g}, {-2, {9}}}));
    EXPECT_EQ(opaque.width, 2);
    EXPECT_EQ(opaque.height, 1);
    EXPECT_EQ(pixelsOf(opaque), (Bytes{1, 3, 5, 255, 2, 4, 6, 255}));
    const PsdRgbaImage clear =
        PsdPixels::decodeLayer(document, layerOf(1, 2, {{-1, a}, {0, r}, {1, g}, {2, b}}));
    EXPECT_EQ(pixelsOf(clear), (Bytes{1, 3, 5, 7, 2, 4, 6, 8}));
}

TEST(PsdPixels, ReducesDeepSamplesToBytes) {
    EXPECT_EQ(greys(documentOf(PsdColorMode::grayscale, 16), 6, be16({0x8000, 0xFFFF, 0, 128, 129, 0x7FFF})),
              (Bytes{128, 255, 0, 0, 1, 127}));
    // Every 16-bit value against the rounding of the exact quotient.
    Bytes all, expected;
    for (unsigned v = 0; v < 65536; ++v) {
        all.insert(all.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        expected.push_back(static_cast<std::uint8_t>(std::round(v * 255 / 65535.0)));
    }
    EXPECT_EQ(greys(documentOf(PsdColorMode::grayscale, 16), 65536, all), expected);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(
        greys(documentOf(PsdColorMode::grayscale, 32), 7, be32({0.5f, 1.5f, -0.2f, inf, -inf, nan, 0.25f})),
        (Bytes{128, 255, 0, 0, 0, 0, 64}));
}

TEST(PsdPixels, BitmapRowsArePaddedAndSetBitsAreBlack) {
    // Width 10: two bytes per row; the second row starts at byte 2, the six padding bits are unused.
    const auto layer = layerOf(10, 2, {{0, {0x80, 0x40, 0x00, 0x3F}}});
    const PsdRgbaImage image = PsdPixels::decodeLayer(documentOf(PsdColorMode::bitmap, 1), layer);
    Bytes red;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) red.push_back(image.pixels[i]);
    EXPECT_EQ(red, (Bytes{0,   255, 255, 255, 255, 255, 255, 255, 255, 0,  //
                          255, 255, 255, 255, 255, 255, 255, 255, 255, 255}));
}

TEST(PsdPixels, ConvertsCmykFromItsInvertedSamples) {
    const auto document = documentOf(PsdColorMode::cmyk, 8);
    const auto layer = layerOf(4, 1,
                               {{0, {255, 0, 255, 128}},
                                {1, {255, 255, 0, 200}},
                                {2, {255, 255, 255, 10}},
                                {3, {255, 255, 0, 128}}});
    EXPECT_EQ(pixelsOf(PsdPixels::decodeLayer(document, layer)),
              (Bytes{255, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 255, 64, 100, 5, 255}));
}

TEST(PsdPixels, ConvertsLabThroughD50ToSrgb) {
    const auto document = documentOf(PsdColorMode::lab, 8);
    // White, black, and sRGB red, which is about L 54.3, a 80.8, b 69.9 relative to D50.
    const auto layer = layerOf(3, 1, {{0, {255, 0, 138}}, {1, {128, 128, 209}}, {2, {128, 128, 198}}});
    const Bytes pixels = pixelsOf(PsdPixels::decodeLayer(document, layer));
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 8), (Bytes{255, 255, 255, 255, 0, 0, 0, 255}));
    EXPECT_GE(pixels[8], 252);
    EXPECT_LE(pixels[9], 6);
    EXPECT_LE(pixels[10], 6);
}

TEST(PsdPixels, LooksUpIndexedColoursInThePalette) {
    Bytes palette(768);
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
    const auto layer = layerOf(2, 1, {{0, {2, 255}}});
    EXPECT_EQ(pixelsOf(PsdPixels::decodeLayer(documentOf(PsdColorMode::indexed, 8, palette), layer)),
              (Bytes{14, static_cast<std::uint8_t>(258 * 7), static_cast<std::uint8_t>(514 * 7), 255,
                     static_cast<std::uint8_t>(255 * 7), static_cast<std::uint8_t>(511 * 7),
                     static_cast<std::uint8_t>(767 * 7), 255}));
    palette.pop_back();
    const auto shortPalette = documentOf(PsdColorMode::indexed, 8, palette);
    EXPECT_EQ(decodeFault(shortPalette, layer), "Indexed color data must contain a 768-byte palette");
    EXPECT_TRUE(PsdPixels::decodeLayer(shortPalette, layerOf(0, 0, {{0, {}}})).pixels.empty());
}

TEST(PsdPixels, DeepLayersWiderThanAChunkKeepEveryPixelInPlace) {
    // Multichannel renders grey from channel 0 with the layer's transparency.
    const int width = 300;
    Bytes grey, alpha;
    for (int x = 0; x < 2 * width; ++x) {
        grey.insert(grey.end(), {static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(x % 256)});
        alpha.insert(alpha.end(), 2, static_cast<std::uint8_t>(255 - x % 256));
    }
    const auto layer = layerOf(width, 2, {{0, grey}, {1, Bytes(4 * width, 0)}, {-1, alpha}});
    const Bytes pixels = pixelsOf(PsdPixels::decodeLayer(documentOf(PsdColorMode::multichannel, 16), layer));
    ASSERT_EQ(pixels.size(), 8u * width);
    for (int i = 0; i < 2 * width; ++i) {
        const auto v = static_cast<std::uint8_t>(i % 256);
        ASSERT_EQ(Bytes(pixels.begin() + 4 * i, pixels.begin() + 4 * i + 4),
                  (Bytes{v, v, v, static_cast<std::uint8_t>(255 - v)}))
            << i;
    }
}

TEST(PsdPixels, RejectsLayersThatCannotBeConverted) {
    const auto rgb = documentOf(PsdColorMode::rgb, 8);
    EXPECT_EQ(decodeFault(rgb, layerOf(1, 1, {{0, {1}}, {2, {1}}})),
              "Layer \"Ebene \xC3\xA4\" is missing color channel 1");
    EXPECT_EQ(decodeFault(rgb, layerOf(0, 0, {{0, {}}})),
              "Layer \"Ebene \xC3\xA4\" is missing color channel 1")
        << "a missing channel fails even without pixels";
    EXPECT_EQ(decodeFault(documentOf(PsdColorMode::grayscale, 24), layerOf(1, 1, {{0, {1, 2, 3}}})),
              "Unsupported sample depth 24");
    EXPECT_EQ(decodeFault(rgb, layerOf(2, 2, {{0, {1, 2, 3, 4}}, {1, {1, 2, 3}}, {2, {1, 2, 3, 4}}})),
              "Layer \"Ebene \xC3\xA4\" channel 1 has 3 bytes; expected 4");
}

// The layer with every colour and transparency channel left in the file, as a document opened for
// display keeps them.
PsdLayer storedAs(PsdLayer layer, PsdCompression compression, bool large) {
    for (PsdChannel& channel : layer.channels) {
        const PsdRectangle rect = layer.channelRectangle(channel.id);
        channel.stored = encodePsdChannel(compression, channel.data, 8, rect.height(), large, rect.width());
        channel.compression = compression;
        channel.data = {};
    }
    return layer;
}

TEST(PsdPixels, ReaderGivesTheDecodedPixelsFromStoredRowsInAnyBand) {
    // Every colour value against every transparency: 256 x 256 pixels.
    constexpr int kSize = 256;
    Bytes r, g, b, a;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            r.push_back(static_cast<std::uint8_t>(x));
            g.push_back(static_cast<std::uint8_t>(255 - x));
            b.push_back(static_cast<std::uint8_t>((x * 7 + y) % 256));
            a.push_back(static_cast<std::uint8_t>(y));
        }
    }
    PsdDocument rgb = documentOf(PsdColorMode::rgb, 8);
    const PsdLayer decoded = layerOf(kSize, kSize, {{-1, a}, {0, r}, {1, g}, {2, b}});
    const Bytes expected = pixelsOf(PsdPixels::decodeLayer(rgb, decoded));
    const std::pair<PsdCompression, bool> storages[] = {
        {PsdCompression::rle, false}, {PsdCompression::rle, true}, {PsdCompression::raw, false}};
    for (const auto& [compression, large] : storages) {
        rgb.version = large ? PsdVersion::psb : PsdVersion::psd;
        const PsdLayer stored = storedAs(decoded, compression, large);
        EXPECT_EQ(pixelsOf(PsdPixels::decodeLayer(rgb, stored)), expected);
        const PsdLayerPixelReader reader(rgb, stored);
        // A band in the middle, into rows wider than the layer.
        constexpr int kFirst = 77, kCount = 50, kStride = kSize + 3;
        Bytes band(4 * kStride * kCount, 0xEE);
        reader.readRgba(kFirst, kCount, band.data(), 4 * kStride);
        std::vector<std::uint32_t> words(kStride * kCount, 0xEEEEEEEE);
        reader.readPremultiplied(kFirst, kCount, words.data(), kStride);
        for (int y = 0; y < kCount; ++y) {
            const auto row = expected.begin() + 4 * kSize * (kFirst + y);
            ASSERT_TRUE(std::equal(row, row + 4 * kSize, band.begin() + 4 * kStride * y)) << y;
            EXPECT_EQ(band[4 * (kStride * y + kSize)], 0xEE) << "nothing written past the row";
            for (int x = 0; x < kSize; ++x) {
                const std::uint32_t alpha = row[4 * x + 3];
                std::uint32_t want = alpha << 24;
                for (int c = 0; c < 3; ++c) {
                    const auto exact =
                        static_cast<std::uint32_t>(std::lround(row[4 * x + c] * alpha / 255.0));
                    want |= exact << (16 - 8 * c);
                }
                ASSERT_EQ(words[kStride * y + x], want) << x << "," << kFirst + y;
            }
        }
        EXPECT_THROW(reader.readRgba(kSize - 1, 2, band.data(), 4 * kStride), std::out_of_range);
    }
}

TEST(PsdPixels, EncodeRgbSplitsPixelsIntoFourPlanes) {
    const PsdRgbaImage image{2, 1, PsBytes(Bytes{1, 2, 3, 4, 5, 6, 7, 8})};
    const auto planes = PsdPixels::encodeRgb(image);
    EXPECT_EQ(planes[0], PsBytes(Bytes{1, 5}));
    EXPECT_EQ(planes[3], PsBytes(Bytes{4, 8}));
    const auto layer = layerOf(2, 1, {{0, {1, 5}}, {1, {2, 6}}, {2, {3, 7}}, {-1, {4, 8}}});
    EXPECT_EQ(PsdPixels::decodeLayer(documentOf(PsdColorMode::rgb, 8), layer), image);
    try {
        PsdPixels::encodeRgb({2, 2, PsBytes(Bytes(15))});
        FAIL();
    } catch (const PsWriteException& e) {
        EXPECT_EQ(e.message(), "RGBA image has 15 bytes; expected 16");
    }
}

}  // namespace
}  // namespace tessaly
