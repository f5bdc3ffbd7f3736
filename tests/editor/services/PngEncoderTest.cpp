#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editor/services/PngEncoder.h"
#include "editor/services/PngExport.h"
#include "editor/services/StraightRgba.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"
#include "psd/PsdPixels.h"
#include "psd/PsdZlib.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

// Rows of every kind an export has: sensor noise, ramps across and down, flat colour, fully
// transparent margins, and alpha from 0 to 255 (with colour kept under alpha 0, which a straight
// encoder must not lose).
PsdRgbaImage variedImage(int width, int height, unsigned seed = 1) {
    std::mt19937 rng(seed);
    PsByteBuffer pixels(static_cast<std::size_t>(width) * height * 4);
    std::uint8_t* p = pixels.data();
    for (int y = 0; y < height; ++y) {
        const int kind = (y / 3) % 6;
        for (int x = 0; x < width; ++x, p += 4) {
            for (int c = 0; c < 3; ++c) {
                const int values[6] = {
                    int(rng() % 256), x * (c + 1), y * 2 + c, (x + y) / 2 + c * 40 + int(rng() % 3), 90, 0};
                p[c] = static_cast<std::uint8_t>(values[kind]);
            }
            p[3] = static_cast<std::uint8_t>(kind == 5 ? 0 : kind == 4 ? 255 : (x * 37 + y * 11) % 256);
        }
    }
    return {width, height, pixels.freeze()};
}

QImage decodePng(const PsBytes& png) {
    QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    const QImage decoded = reader.read();
    EXPECT_FALSE(decoded.isNull()) << reader.errorString().toStdString();
    return decoded;
}

// The decoded picture's pixels as straight RGBA (a PNG with alpha decodes unpremultiplied).
std::vector<std::uint8_t> rgbaOf(const QImage& picture) {
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < rgba.height(); ++y) {
        const auto* row = rgba.constScanLine(y);
        bytes.insert(bytes.end(), row, row + rgba.width() * 4);
    }
    return bytes;
}

std::vector<std::uint8_t> bytesOf(const PsBytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::uint32_t bigEndian(const std::uint8_t* at) {
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

struct Chunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

std::vector<Chunk> chunksOf(const PsBytes& png) {
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian(png.data() + at);
        const auto* data = png.data() + at + 8;
        chunks.push_back(
            {std::string(reinterpret_cast<const char*>(png.data() + at + 4), 4), {data, data + length}});
        at += 12 + length;
    }
    return chunks;
}

// The filter type of every row, read back by inflating the IDAT stream.
std::vector<int> filterTypesOf(const PsBytes& png, int width, int height) {
    std::vector<std::uint8_t> stream;
    for (const Chunk& chunk : chunksOf(png)) {
        if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    }
    const std::size_t rowBytes = std::size_t(width) * 4 + 1;
    std::vector<std::uint8_t> filtered(rowBytes * height);
    EXPECT_EQ(psdZlibDecodeInto(stream, filtered), filtered.size());
    std::vector<int> types;
    for (int y = 0; y < height; ++y) types.push_back(filtered[y * rowBytes]);
    return types;
}

TEST(PngEncoder, WritesAStandardRgbaPngWithOneStream) {
    const PsBytes png = encodePng(variedImage(7, 5));
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1A\n", 8), 0);
    const std::vector<Chunk> chunks = chunksOf(png);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    const std::vector<std::uint8_t> header = {0, 0, 0, 7, 0, 0, 0, 5, 8, 6, 0, 0, 0};
    EXPECT_EQ(chunks.front().data, header);
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i].type, "IDAT");
}

TEST(PngEncoder, DecodesToExactlyTheInputPixels) {
    struct Case {
        int width, height;
    };
    // The last two are deflated in several slices on several threads: many rows per slice, and
    // rows longer than a slice, one per slice.
    for (auto [width, height] : {Case{1, 1}, Case{1, 9}, Case{2, 1}, Case{3, 7}, Case{33, 17}, Case{5001, 3},
                                 Case{1200, 1001}, Case{700001, 3}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const PsdRgbaImage image = variedImage(width, height);
        const QImage decoded = decodePng(encodePng(image));
        ASSERT_EQ(decoded.size(), QSize(width, height));
        EXPECT_TRUE(decoded.hasAlphaChannel());
        EXPECT_EQ(rgbaOf(decoded), bytesOf(image.pixels));
    }
}

// File memory is reused once a file is let go: files kept stay as they were while later ones,
// of other sizes, are made, and a file made in reused memory is whole.
TEST(PngEncoder, FilesKeptStayWholeWhileLaterOnesAreMade) {
    std::vector<std::pair<PsdRgbaImage, PsBytes>> kept;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const PsdRgbaImage image = variedImage(300 + 40 * static_cast<int>(seed), 500, seed);
        PsBytes png = encodePng(image);
        // Every other file is let go at once, so its memory serves the next.
        if (seed % 2 == 0) kept.emplace_back(image, std::move(png));
    }
    for (const auto& [image, png] : kept) EXPECT_EQ(rgbaOf(decodePng(png)), bytesOf(image.pixels));
}

// Real pictures: the largest layer of every fixture that has one to draw.
TEST(PngEncoder, DecodesToTheLargestLayerOfEveryFixture) {
    TESSALY_REQUIRE_FIXTURES();
    int encoded = 0;
    for (const auto& path : test::fixtureFiles()) {
        SCOPED_TRACE(path.filename().string());
        PsdDocument document;
        try {
            document = PsdCodec::decode(test::readFile(path));
        } catch (const PsFormatException&) {
            continue;  // the fixtures that test refusals
        }
        const PsdLayer* largest = nullptr;
        const auto area = [](const PsdLayer& layer) {
            return layer.rectangle.width() * layer.rectangle.height();
        };
        for (const PsdLayer& layer : document.layers)
            if (area(layer) > 0 && (!largest || area(layer) > area(*largest))) largest = &layer;
        if (!largest) continue;
        PsdRgbaImage image;
        try {
            image = PsdPixels::decodeLayer(document, *largest);
        } catch (const PsFormatException&) {
            continue;  // colour modes or channels the pixel conversion does not take
        }
        EXPECT_EQ(rgbaOf(decodePng(encodePng(image))), bytesOf(image.pixels));
        ++encoded;
    }
    EXPECT_GE(encoded, 20);
}

// Rows built so that each filter type is the clear choice of the heuristic; every channel of a
// pixel gets the same value.
PsdRgbaImage filterShowcase(int width) {
    std::vector<std::vector<int>> rows(6, std::vector<int>(width));
    std::mt19937 rng(5);
    for (int x = 0; x < width; ++x) {
        rows[1][x] = 3 * x + 1;  // a ramp across: Sub
        rows[2][x] = 3 * x + 2;  // the row above plus one: Up
        // Each value the mean of its left and upper neighbours: Average.
        rows[3][x] = ((x > 0 ? rows[3][x - 1] : 40) + rows[2][x]) / 2;
        rows[4][x] = int(rng() % 128);
        // Texture plus a step down the image: Paeth follows whichever neighbour predicts better.
        rows[5][x] = rows[4][x] + 100;
    }
    // Row 0 stays all zeros: a transparent margin, None.
    PsByteBuffer pixels(std::size_t(width) * rows.size() * 4);
    std::uint8_t* p = pixels.data();
    for (const auto& row : rows) {
        for (int value : row) p = std::fill_n(p, 4, static_cast<std::uint8_t>(value));
    }
    return {width, std::int64_t(rows.size()), pixels.freeze()};
}

TEST(PngEncoder, ChoosesEachFilterTypeWhereItFitsAndEachDecodesExactly) {
    const PsdRgbaImage image = filterShowcase(80);
    const PsBytes png = encodePng(image);
    const std::vector<int> types = filterTypesOf(png, 80, 6);
    EXPECT_EQ(types[0], 0);
    EXPECT_EQ(types[1], 1);
    EXPECT_EQ(types[2], 2);
    EXPECT_EQ(types[3], 3);
    EXPECT_EQ(types[5], 4);
    EXPECT_EQ(rgbaOf(decodePng(png)), bytesOf(image.pixels));
}

TEST(PngEncoder, EncodesAnyPictureFormatAsItsStraightPixels) {
    // 700 x 900 spans several conversion strips, so rows are carried across strip boundaries.
    QImage premultiplied(700, 900, QImage::Format_ARGB32_Premultiplied);
    QImage indexed(700, 900, QImage::Format_Indexed8);
    indexed.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 128, 255, 64), qRgba(10, 20, 30, 0)});
    for (int y = 0; y < 900; ++y) {
        for (int x = 0; x < 700; ++x) {
            premultiplied.setPixelColor(x, y, QColor(x % 256, y % 256, (x * y) % 256, (x + y) % 256));
            indexed.setPixel(x, y, (x / 7 + y) % 3);
        }
    }
    const QImage opaque = premultiplied.convertToFormat(QImage::Format_RGB32);
    const QImage gray = premultiplied.convertToFormat(QImage::Format_Grayscale8);
    for (const QImage& picture : {premultiplied, indexed, opaque, gray}) {
        SCOPED_TRACE(int(picture.format()));
        EXPECT_EQ(rgbaOf(decodePng(encodePng(picture))), bytesOf(imageToStraightRgba(picture).pixels));
    }
}

TEST(PngEncoder, RefusesPicturesWithNothingToEncode) {
    const std::string message = "PNG 编码返回空数据，可能是输出尺寸过大。";
    for (const auto& encode : {std::function<void()>([] { encodePng(QImage()); }), std::function<void()>([] {
                                   encodePng(PsdRgbaImage{0, 0, {}});
                               })}) {
        try {
            encode();
            ADD_FAILURE() << "nothing thrown";
        } catch (const PngExportException& error) {
            EXPECT_EQ(error.message().toStdString(), message);
        }
    }
    EXPECT_THROW(encodePng(PsdRgbaImage{2, 2, PsBytes(std::vector<std::uint8_t>(15))}),
                 std::invalid_argument);
}

}  // namespace
}  // namespace tessaly
