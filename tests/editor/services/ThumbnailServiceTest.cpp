#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "editor/ThumbnailTestSupport.h"
#include "editor/psd/EmbeddedThumbnail.h"
#include "editor/services/ThumbnailService.h"
#include "primitives/PsExceptions.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::Bytes;
using test::concat;
using test::documentPrefix;
using test::gradientRows;
using test::imageResource;
using test::thumbnailPayload;

class ThumbnailFiles : public ::testing::Test {
protected:
    QImage loadBytes(const Bytes& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("doc%1.psd").arg(m_count++));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        file.close();
        return ThumbnailService().load(path);
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

Bytes rawResource(std::uint16_t id, int width, int height, std::uint8_t blue, int pad = 0) {
    const Bytes rows = gradientRows(width, height, blue, pad, id == 1033);
    return imageResource(id, thumbnailPayload(0, width, height, 3 * width + pad, rows));
}

Bytes jpegOf(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 10));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(picture.save(&buffer, "JPEG", 95));
    return {encoded.begin(), encoded.end()};
}

Bytes jpegResource(int width, int height) {
    return imageResource(1036, thumbnailPayload(1, width, height, 3 * width, jpegOf(width, height)));
}

TEST(ThumbnailTargetSize, LongerEdgesAreScaledTo96AndRoundedHalfUp) {
    struct Case {
        std::int64_t width, height;
        QSize target;
    };
    for (auto [width, height, target] : {
             Case{300, 150, {96, 48}},
             Case{64, 32, {64, 32}},
             Case{96, 96, {96, 96}},
             Case{97, 1, {96, 1}},      // 0.99 rounds up to 1 as well
             Case{1000, 1, {96, 1}},    // 0.096 is lifted to the 1-pixel minimum
             Case{160, 89, {96, 53}},   // 53.4
             Case{200, 105, {96, 50}},  // exactly 50.4
             Case{192, 97, {96, 49}},   // exactly 48.5, away from zero
             Case{0, 10, {}},
             Case{10, -1, {}},
             Case{std::int64_t{1} << 32, 3, {96, 1}},
         }) {
        EXPECT_EQ(thumbnailTargetSize(width, height), target) << width << " x " << height;
    }
}

TEST(DecodeThumbnail, RawRowsKeepTheirChannelOrderAndSkipRowPadding) {
    for (const bool bgr : {false, true}) {
        const PsdThumbnailData data{false, bgr, 3, 2, 12, PsBytes(gradientRows(3, 2, 77, 3, bgr))};
        const QImage picture = decodeThumbnail(data);
        ASSERT_EQ(picture.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) EXPECT_EQ(picture.pixel(x, y), qRgb(x, y, 77)) << x << "," << y;
        }
    }
}

TEST(DecodeThumbnail, LargeRawThumbnailsAreSampledByNearestNeighbour) {
    const PsdThumbnailData data{false, false, 300, 150, 900, PsBytes(gradientRows(300, 150, 5))};
    const QImage picture = decodeThumbnail(data);
    ASSERT_EQ(picture.size(), QSize(96, 48));
    // Column x·300/96 and row y·150/48, rounded down; columns are stored modulo 256.
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 5));
    EXPECT_EQ(picture.pixel(1, 1), qRgb(3, 3, 5));
    EXPECT_EQ(picture.pixel(50, 20), qRgb(156, 62, 5));
    EXPECT_EQ(picture.pixel(95, 47), qRgb(296 % 256, 146, 5));
}

TEST(DecodeThumbnail, InconsistentRawDataFailsWithItsReason) {
    struct Case {
        std::int64_t width, height, rowBytes;
        std::size_t dataSize;
        const char* message;
    };
    for (auto [width, height, rowBytes, dataSize, message] : {
             Case{0, 2, 6, 12, "缩略图尺寸无效"},
             Case{2, 0, 6, 12, "缩略图尺寸无效"},
             Case{2, 2, 5, 12, "缩略图尺寸无效"},
             Case{2, 2, 6, 11, "缩略图像素数据不完整"},
             Case{2, std::int64_t{1} << 40, 6, 12, "缩略图像素数据不完整"},
         }) {
        const PsdThumbnailData data{false, false, width, height, rowBytes, PsBytes(Bytes(dataSize, 1))};
        try {
            decodeThumbnail(data);
            ADD_FAILURE() << "no failure for " << message;
        } catch (const PsFormatException& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(DecodeThumbnail, JpegIsDecodedAtTheTargetSizeOfItsOwnDimensions) {
    struct Case {
        QSize natural, declared, target;
    };
    for (auto [natural, declared, target] : {
             Case{{300, 150}, {300, 150}, {96, 48}}, Case{{64, 32}, {64, 32}, {64, 32}},
             Case{{300, 150}, {4, 4}, {96, 48}},  // a resource header that disagrees is not believed
         }) {
        const Bytes jpeg = jpegOf(natural.width(), natural.height());
        const QImage picture = decodeThumbnail(
            {true, false, declared.width(), declared.height(), 3 * declared.width(), PsBytes(jpeg)});
        ASSERT_EQ(picture.size(), target);
        const QRgb middle = picture.pixel(target.width() / 2, target.height() / 2);
        EXPECT_NEAR(qRed(middle), 200, 6);
        EXPECT_NEAR(qGreen(middle), 40, 6);
        EXPECT_NEAR(qBlue(middle), 10, 6);
    }
    EXPECT_THROW(decodeThumbnail({true, false, 4, 4, 12, PsBytes(Bytes{0xFF, 0xD8, 1, 2, 3})}),
                 PsFormatException);
}

TEST_F(ThumbnailFiles, PsdAndPsbFilesGiveTheirThumbnail) {
    const Bytes resources = concat({imageResource(1005, Bytes(16, 0)), rawResource(1036, 8, 4, 9, 2)});
    for (int version : {1, 2}) {
        for (const Bytes& colorModeData : {Bytes{}, Bytes(768, 0x11)}) {
            const QImage picture = loadBytes(documentPrefix(resources, version, colorModeData));
            ASSERT_EQ(picture.size(), QSize(8, 4)) << version;
            EXPECT_EQ(picture.pixel(7, 3), qRgb(7, 3, 9));
        }
    }
    const QImage jpeg = loadBytes(documentPrefix(jpegResource(300, 150), 2));
    EXPECT_EQ(jpeg.size(), QSize(96, 48));
}

TEST_F(ThumbnailFiles, FilesWithoutAUsableThumbnailGiveNone) {
    const Bytes good = rawResource(1036, 2, 2, 1);
    Bytes notPsd = documentPrefix(good);
    notPsd[3] = 'X';
    Bytes hugeSection = documentPrefix({});
    hugeSection.resize(hugeSection.size() - 4);
    test::appendUint32(hugeSection, 0x4000001);
    hugeSection.resize(hugeSection.size() + 64, 0);
    const Bytes whole = documentPrefix(good);
    Bytes truncated = whole;
    truncated.pop_back();
    Bytes shortData = rawResource(1036, 4, 4, 1);
    shortData[11] -= 4;  // the resource's size, so that the rows end 4 bytes early
    shortData[35] -= 4;  // the payload's compressed size
    shortData.resize(shortData.size() - 4);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    for (const auto& [what, bytes] : {
             Case{"empty file", {}},
             Case{"shorter than a header", Bytes(whole.begin(), whole.begin() + 25)},
             Case{"no colour mode length", Bytes(whole.begin(), whole.begin() + 28)},
             Case{"not 8BPS", notPsd},
             Case{"empty resources section", documentPrefix({})},
             Case{"section above 64 MiB", hugeSection},
             Case{"section cut short", truncated},
             Case{"no thumbnail resource", documentPrefix(imageResource(1005, Bytes(16, 0)))},
             Case{"stray bytes after the last resource", documentPrefix(concat({good, Bytes(5, 0)}))},
             Case{"raw rows too short", documentPrefix(shortData)},
             Case{"broken JPEG",
                  documentPrefix(imageResource(1036, thumbnailPayload(1, 4, 4, 12, {0xFF, 0xD8, 0})))},
         }) {
        EXPECT_TRUE(loadBytes(bytes).isNull()) << what;
    }
    EXPECT_TRUE(ThumbnailService().load(m_dir.filePath("missing.psd")).isNull());
    EXPECT_TRUE(ThumbnailService().load(m_dir.path()).isNull());
}

TEST(ThumbnailService, RealDocumentsGiveTheirThumbnailsScaledToFit) {
    TESSALY_REQUIRE_FIXTURES();
    struct Case {
        const char* file;
        QSize size;  // invalid: the file carries no thumbnail
    };
    for (auto [file, size] : {
             Case{"pt-16bit5x5.psb", {5, 5}},
             Case{"pt-4x4_8bit_cmyk.psd", {4, 4}},
             Case{"pt-blend-and-clipping.psd", {96, 96}},
             Case{"pt-clipping-mask.psd", {96, 53}},
             Case{"pt-empty-group.psd", {64, 96}},
             Case{"pt-broken-groups.psb", {96, 80}},
             Case{"pt-0layers.psd", {}},
             Case{"pt-cactus_top.psd", {}},
             Case{"pt-transparentbg-gimp.psd", {}},
         }) {
        const QImage picture = ThumbnailService().load(QString::fromStdString(test::fixture(file).string()));
        EXPECT_EQ(picture.isNull() ? QSize() : picture.size(), size) << file;
    }
}

}  // namespace
}  // namespace tessaly
