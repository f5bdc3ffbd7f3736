#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include <QImage>
#include <QPainter>

#include "editor/model/EditorErrors.h"
#include "editor/services/ImageFormat.h"

namespace tessaly {
namespace {

QImage decoded(const EncodedImage& image) {
    return QImage::fromData(reinterpret_cast<const uchar*>(image.bytes.data()),
                            static_cast<int>(image.bytes.size()));
}

// Gradients under noise and a few shapes: compresses like a photograph, not like flat colour.
QImage photoLike(int width, int height) {
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-24, 24);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const auto channel = [&](int base) { return std::clamp(base + noise(random), 0, 255); };
            row[x] =
                qRgb(channel(x * 255 / width), channel(y * 255 / height), channel((x + y) * 127 / width));
        }
    }
    QPainter painter(&picture);
    painter.setBrush(QColor(250, 200, 40));
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 3));
    return picture;
}

TEST(ImageFormat, NamesRoundTripAndJpgIsAnotherNameOfJpeg) {
    std::set<QString> extensions;
    for (const ImageFormat format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp}) {
        EXPECT_EQ(imageFormatFromName(imageFormatName(format)), format);
        extensions.insert(imageFormatExtension(format));
    }
    EXPECT_EQ(extensions, (std::set<QString>{".png", ".jpg", ".webp"}));
    EXPECT_EQ(imageFormatFromName("jpg"), ImageFormat::jpeg);
    EXPECT_EQ(imageFormatFromName("gif"), std::nullopt);
    EXPECT_EQ(imageFormatFromName("PNG"), std::nullopt);
    EXPECT_FALSE(imageFormatHasQuality(ImageFormat::png));
    EXPECT_TRUE(imageFormatHasQuality(ImageFormat::jpeg));
}

// A picture transparent on the left, half-transparent red in the middle, opaque blue on the right.
QImage transparentAndColoured() {
    QImage picture(30, 10, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.fillRect(QRect(10, 0, 10, 10), QColor(255, 0, 0, 128));
    painter.fillRect(QRect(20, 0, 10, 10), QColor(0, 0, 255));
    return picture;
}

TEST(ImageFormat, APictureWiderThanWebpAllowsIsRefusedWithItsSize) {
    const QImage wide(16384, 1, QImage::Format_ARGB32_Premultiplied);
    try {
        encodeImage(wide, ImageFormat::webp, {});
        FAIL() << "encoded";
    } catch (const EditorException& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("WebP 的宽高上限为 16383 px，本图为 16384 × 1 px，请降低倍率。"));
    }
}

TEST(ImageFormat, JpegShowsTransparencyAsWhiteAndWebpKeepsIt) {
    const QImage picture = transparentAndColoured();
    const QImage jpeg = decoded(encodeImage(picture, ImageFormat::jpeg, {}));
    ASSERT_EQ(jpeg.size(), picture.size());
    EXPECT_FALSE(jpeg.hasAlphaChannel());
    const auto near = [](QRgb pixel, int r, int g, int b) {
        return std::abs(qRed(pixel) - r) <= 12 && std::abs(qGreen(pixel) - g) <= 12 &&
               std::abs(qBlue(pixel) - b) <= 12;
    };
    // Red at half alpha over white is (255, 127, 127).
    EXPECT_TRUE(near(jpeg.pixel(4, 5), 255, 255, 255)) << std::hex << jpeg.pixel(4, 5);
    EXPECT_TRUE(near(jpeg.pixel(14, 5), 255, 127, 127)) << std::hex << jpeg.pixel(14, 5);
    EXPECT_TRUE(near(jpeg.pixel(25, 5), 0, 0, 255)) << std::hex << jpeg.pixel(25, 5);

    const EncodedImage webp = encodeImage(picture, ImageFormat::webp, {});
    EXPECT_EQ(webp.quality, kDefaultImageQuality);
    const QImage back = decoded(webp);
    ASSERT_EQ(back.size(), picture.size());
    EXPECT_EQ(qAlpha(back.pixel(4, 5)), 0);
    EXPECT_EQ(qAlpha(back.pixel(25, 5)), 255);

    const QImage png = decoded(encodeImage(picture, ImageFormat::png, {}));
    EXPECT_EQ(png.convertToFormat(QImage::Format_ARGB32).pixel(4, 5), 0u);
}

TEST(ImageFormat, ASizeCapFindsTheHighestQualityThatFits) {
    const QImage picture = photoLike(480, 360);
    for (const ImageFormat format : {ImageFormat::jpeg, ImageFormat::webp}) {
        const EncodedImage uncapped = encodeImage(picture, format, {90, std::nullopt});
        const std::int64_t cap = static_cast<std::int64_t>(uncapped.bytes.size()) / 3;
        const EncodedImage capped = encodeImage(picture, format, {90, cap});
        EXPECT_LE(static_cast<std::int64_t>(capped.bytes.size()), cap) << imageFormatName(format);
        EXPECT_FALSE(capped.overCap);
        ASSERT_LT(capped.quality, 90);
        ASSERT_GE(capped.quality, 1);
        // One step up no longer fits, so the search found the highest.
        const EncodedImage above = encodeImage(picture, format, {capped.quality + 1, std::nullopt});
        EXPECT_GT(static_cast<std::int64_t>(above.bytes.size()), cap) << imageFormatName(format);
        EXPECT_EQ(decoded(capped).size(), picture.size());
    }
}

TEST(ImageFormat, AFileThatFitsAtNoQualityIsWrittenAtTheLowestAndMarked) {
    const QImage picture = photoLike(200, 150);
    const EncodedImage tiny = encodeImage(picture, ImageFormat::jpeg, {90, 100});
    EXPECT_TRUE(tiny.overCap);
    EXPECT_EQ(tiny.quality, 1);
    EXPECT_EQ(tiny.bytes, encodeImage(picture, ImageFormat::jpeg, {1, std::nullopt}).bytes);
    // A cap that the chosen quality already meets leaves it alone.
    const EncodedImage roomy = encodeImage(picture, ImageFormat::jpeg, {75, 10'000'000});
    EXPECT_EQ(roomy.quality, 75);
    EXPECT_FALSE(roomy.overCap);
}

}  // namespace
}  // namespace tessaly
