/*
 * Checks LayerRasterCache, which decodes layer pixel planes on the global thread pool into
 * premultiplied ARGB32 pictures kept per layer index. imageFor answers only with a ready picture
 * and otherwise starts a decode; ensureImage hands back a QFuture that joins any decode already
 * pending. The change callback fires once per entry that turns ready or failed, failures are
 * remembered, and dispose drops pictures and entries alike. Tests pump the event loop with
 * processEventsUntil so finished decodes can post back, then settle to show no further callbacks
 * arrive.
 */
#include <gtest/gtest.h>

#include <QThreadPool>

#include "EditorTestSupport.h"
#include "editor/psd/LayerRasterCache.h"
#include "primitives/PsPackBitsCodec.h"
#include "psd/PsdPixels.h"

namespace tessaly {
namespace {

using test::processEventsUntil;

// Members are declared document, changes, cache, so the cache is built last: its constructor reads
// document and its callback increments changes, both already initialised by then.
struct CacheFixture {
    explicit CacheFixture(std::vector<PsdLayer> layers, PsdColorMode mode = PsdColorMode::rgb)
        : document(test::documentOf(std::move(layers), mode)), cache(document, [this] { ++changes; }) {}

    // Aliasing shared_ptr: it owns a share of the whole document but points at one record, so the
    // layer stays valid for as long as the pointer lives.
    std::shared_ptr<const PsdLayer> layer(std::size_t index) const {
        return {document, &document->layers.at(index)};
    }
    // Waits for every pool worker, then pumps events for the full 50 ms because the predicate is
    // never true; the `|| true` makes the result always true, so callers can ignore it.
    bool settle() {
        QThreadPool::globalInstance()->waitForDone();
        return processEventsUntil([] { return false; }, std::chrono::milliseconds(50)) || true;
    }

    std::shared_ptr<const PsdDocument> document;
    int changes = 0;
    LayerRasterCache cache;
};

// Collects the diagnostic log while alive.
class LogCapture {
public:
    // The handler is a plain function pointer with no context, so lines go to a static list; it is
    // emptied on construction and the previous handler is restored on destruction.
    LogCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(&handle); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList& lines() const { return s_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
        s_lines.append(message);
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

TEST(LayerRasterCache, DecodesALayerOnceIntoAPremultipliedPicture) {
    CacheFixture f({test::pixelLayer(u"a", {0, 0, 3, 5})});
    // Neither call yields a picture while the decode is pending, and the second must not start
    // another one: changes ends at exactly 1.
    EXPECT_FALSE(f.cache.imageFor(0, f.layer(0)).has_value());
    EXPECT_FALSE(f.cache.imageFor(0, f.layer(0)).has_value());
    ASSERT_TRUE(processEventsUntil([&] { return f.changes > 0; }));
    f.settle();
    EXPECT_EQ(f.changes, 1);

    const std::optional<QImage> picture = f.cache.imageFor(0, f.layer(0));
    ASSERT_TRUE(picture.has_value());
    // The rectangle reads top, left, bottom, right, so {0, 0, 3, 5} is 3 rows of 5 pixels and
    // decodedBytes is 5 * 3 * 4 = 60.
    EXPECT_EQ(picture->size(), QSize(5, 3));
    EXPECT_EQ(picture->format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(picture->pixel(4, 2), qRgba(40, 80, 120, 255));
    EXPECT_EQ(f.cache.decodedBytes(), 5 * 3 * 4);
    EXPECT_FALSE(f.cache.isFailed(0));
}

TEST(LayerRasterCache, PremultipliesTranslucentPixels) {
    PsdLayer layer = test::pixelLayer(u"a", {0, 0, 1, 1});
    // Channel 0 carries alpha 128 and channel 1 full red, so premultiplying leaves 128 in both.
    layer.channels[0].data = PsBytes(std::vector<std::uint8_t>{128});  // transparency
    layer.channels[1].data = PsBytes(std::vector<std::uint8_t>{255});
    CacheFixture f({layer});
    bool done = false;
    std::optional<QImage> picture;
    f.cache.ensureImage(0, f.layer(0)).then([&](std::optional<QImage> result) {
        picture = std::move(result);
        done = true;
    });
    ASSERT_TRUE(processEventsUntil([&] { return done; }));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(qAlpha(picture->pixel(0, 0)), 128);
    EXPECT_EQ(picture->constBits()[2], 128);  // red byte, premultiplied: 255 * 128 / 255
}

TEST(LayerRasterCache, EnsureImageJoinsAPendingDecode) {
    CacheFixture f({test::pixelLayer(u"a")});
    // imageFor starts the decode; both ensureImage calls then join it, which is why one change
    // notification covers all three requests.
    f.cache.imageFor(0, f.layer(0));
    QFuture<std::optional<QImage>> first = f.cache.ensureImage(0, f.layer(0));
    QFuture<std::optional<QImage>> second = f.cache.ensureImage(0, f.layer(0));
    ASSERT_TRUE(processEventsUntil([&] { return first.isFinished() && second.isFinished(); }));
    EXPECT_EQ(f.changes, 1);
    ASSERT_TRUE(first.result().has_value());
    EXPECT_EQ(first.result()->size(), QSize(2, 2));

    // Ready entries answer at once.
    QFuture<std::optional<QImage>> ready = f.cache.ensureImage(0, f.layer(0));
    EXPECT_TRUE(ready.isFinished());
    EXPECT_TRUE(ready.result().has_value());
    f.settle();
    EXPECT_EQ(f.changes, 1);
}

TEST(LayerRasterCache, RemembersLayersThatCannotBeDecoded) {
    PsdLayer shortPlane = test::pixelLayer(u"short", {0, 0, 4, 4});
    shortPlane.channels[2].data = PsBytes(std::vector<std::uint8_t>(3, 0));
    // Layer 0 has only two colour channels in an RGB document, and layer 1 has one plane cut to 3
    // bytes where 16 are needed; each failure is logged exactly once and the first message names
    // the layer.
    CacheFixture f({test::pixelLayer(u"无色", {0, 0, 2, 2}, 2), shortPlane});
    // Installed before any decode is requested so that no failure line is missed.
    LogCapture log;

    QFuture<std::optional<QImage>> missing = f.cache.ensureImage(0, f.layer(0));
    QFuture<std::optional<QImage>> corrupt = f.cache.ensureImage(1, f.layer(1));
    ASSERT_TRUE(processEventsUntil([&] { return missing.isFinished() && corrupt.isFinished(); }));
    EXPECT_FALSE(missing.result().has_value());
    EXPECT_FALSE(corrupt.result().has_value());
    EXPECT_TRUE(f.cache.isFailed(0));
    EXPECT_TRUE(f.cache.isFailed(1));
    EXPECT_EQ(f.changes, 2);
    ASSERT_TRUE(log.lines().filter(QStringLiteral("图层「无色」像素解码失败：")).size() == 1)
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("图层缺少颜色通道")).size() == 1);

    // Never tried again.
    EXPECT_FALSE(f.cache.imageFor(0, f.layer(0)).has_value());
    // A remembered failure answers with an already finished future and starts no decode, so
    // changes stays at 2 and no bytes are counted.
    EXPECT_TRUE(f.cache.ensureImage(1, f.layer(1)).isFinished());
    f.settle();
    EXPECT_EQ(f.changes, 2);
    EXPECT_EQ(f.cache.decodedBytes(), 0);
}

TEST(LayerRasterCache, ALayerWithoutAreaIsReadyWithAnEmptyPicture) {
    // A zero-area rectangle gives a ready null QImage rather than a failure.
    CacheFixture f({test::pixelLayer(u"empty", {0, 0, 0, 0})});
    QFuture<std::optional<QImage>> result = f.cache.ensureImage(0, f.layer(0));
    ASSERT_TRUE(processEventsUntil([&] { return result.isFinished(); }));
    ASSERT_TRUE(result.result().has_value());
    EXPECT_TRUE(result.result()->isNull());
    EXPECT_FALSE(f.cache.isFailed(0));
}

TEST(LayerRasterCache, DisposeReleasesPicturesAndForgetsEntries) {
    // Layer 1 has one colour channel in RGB and fails, which lets the test show that dispose
    // forgets failures as well as pictures.
    CacheFixture f({test::pixelLayer(u"a"), test::pixelLayer(u"b", {0, 0, 2, 2}, 1)});
    f.cache.imageFor(0, f.layer(0));
    f.cache.imageFor(1, f.layer(1));
    ASSERT_TRUE(processEventsUntil([&] { return f.changes == 2; }));
    QImage held = *f.cache.imageFor(0, f.layer(0));
    // The copy shares pixel data with the cache's entry; once dispose releases that entry the copy
    // is the only owner and reports detached.
    EXPECT_FALSE(held.isDetached());  // shared with the cache

    f.cache.dispose();
    EXPECT_TRUE(held.isDetached());
    EXPECT_EQ(f.cache.decodedBytes(), 0);
    EXPECT_FALSE(f.cache.isFailed(1));

    // A new request decodes afresh.
    EXPECT_FALSE(f.cache.imageFor(0, f.layer(0)).has_value());
    ASSERT_TRUE(processEventsUntil([&] { return f.changes == 3; }));
    // Only layer 0 is decoded again, so the count is 2 * 2 * 4 = 16 bytes.
    EXPECT_EQ(f.cache.decodedBytes(), 2 * 2 * 4);
}

TEST(LayerRasterCache, ADecodeFinishingAfterDisposeIsDropped) {
    CacheFixture f({test::pixelLayer(u"a")});
    // dispose runs while this decode is still pending; its result must not be stored, so the
    // future yields nothing and no bytes are counted.
    QFuture<std::optional<QImage>> pending = f.cache.ensureImage(0, f.layer(0));
    f.cache.dispose();
    ASSERT_TRUE(processEventsUntil([&] { return pending.isFinished(); }));
    EXPECT_FALSE(pending.result().has_value());
    EXPECT_EQ(f.cache.decodedBytes(), 0);
    EXPECT_EQ(f.changes, 1);
}

TEST(LayerRasterCache, DestroyingTheCacheWithDecodesInFlightIsSafe) {
    // 512 by 512 pixels keeps the decode busy long enough to still be running when the cache
    // leaves scope.
    auto document = test::documentOf({test::pixelLayer(u"a", {0, 0, 512, 512})});
    int changes = 0;
    QFuture<std::optional<QImage>> pending;
    {
        LayerRasterCache cache(document, [&] { ++changes; });
        pending = cache.ensureImage(0, {document, &document->layers[0]});
    }
    // `changes` outlives the cache; after the workers finish and events are pumped, the callback
    // must not have run and the future must be cancelled.
    QThreadPool::globalInstance()->waitForDone();
    processEventsUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(pending.isCanceled());
}

// A layer large enough to be read in two halves at once, left in the file as PackBits rows as an
// opened document keeps it: the picture is Qt's premultiplied conversion of the decoded pixels,
// and a fault in the lower half fails the decode.
TEST(LayerRasterCache, ALargeLayerReadInTwoHalvesMatchesQtsConversion) {
    constexpr int kWidth = 4096;
    constexpr int kHeight = 2048;
    PsdDocument document;
    document.width = kWidth;
    document.height = kHeight;
    document.channelCount = 3;
    PsdLayer layer;
    // Rows, then columns: a 2048-row by 4096-column layer.
    layer.rectangle = {0, 0, kHeight, kWidth};
    // Ids -1, 0, 1, 2 are transparency and the three colour planes; each plane's values wrap
    // through the uint8 cast, and the blue mix of xor and x / 64 keeps rows and columns from
    // repeating.
    for (const std::int16_t id : {-1, 0, 1, 2}) {
        std::vector<std::uint8_t> plane(std::size_t{kWidth} * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const int v = id == -1 ? (x + y) : id == 0 ? x : id == 1 ? y : (x ^ y) + x / 64;
                plane[std::size_t{kWidth} * y + x] = static_cast<std::uint8_t>(v);
            }
        }
        PsdChannel channel;
        channel.id = id;
        channel.compression = PsdCompression::rle;
        channel.stored = PsPackBitsCodec::encodeRows(plane, kWidth, kHeight, false);
        layer.channels.push_back(std::move(channel));
    }
    // The reference is the straight RGBA decode, converted to premultiplied by Qt; the cache's own
    // path must match it pixel for pixel.
    const PsdRgbaImage rgba = PsdPixels::decodeLayer(document, layer);
    const QImage expected = QImage(rgba.pixels.data(), kWidth, kHeight, QImage::Format_RGBA8888)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const LayerRasterCache::Decoded decoded = LayerRasterCache::decode(document, layer);
    ASSERT_FALSE(decoded.error) << decoded.error->toStdString();
    EXPECT_TRUE(decoded.picture == expected);

    // The last row of the red channel made of no-op headers only: it decodes to nothing.
    PsdChannel& red = layer.channels[1];
    std::vector<std::uint8_t> damaged(red.stored.begin(), red.stored.end());
    // rowIndex locates each row's bytes in the stored stream; only the last row, which lies in the
    // lower half, is overwritten.
    const PsPackBitsCodec::Row last = PsPackBitsCodec::rowIndex(red.stored, kWidth, kHeight, false).back();
    for (std::size_t i = last.start; i < last.start + last.count; ++i) damaged[i] = 0x80;
    red.stored = PsBytes(std::move(damaged));
    const LayerRasterCache::Decoded failed = LayerRasterCache::decode(document, layer);
    ASSERT_TRUE(failed.error);
    EXPECT_TRUE(failed.error->contains(QStringLiteral("PackBits"))) << failed.error->toStdString();
}

TEST(LayerRasterCache, DecodesManyLayersEachOnce) {
    std::vector<PsdLayer> layers;
    // Rectangle {0, 0, 16, i + 1} gives 16 rows of i + 1 pixels, so the total is 64 * (1 + ... +
    // 24) = 19200 bytes.
    for (int i = 0; i < 24; ++i) layers.push_back(test::pixelLayer(u"l", {0, 0, 16, i + 1}));
    CacheFixture f(layers);
    // Three rounds of requests for all 24 layers must still yield one decode and one notification
    // per layer.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < layers.size(); ++i)
            f.cache.imageFor(static_cast<std::int64_t>(i), f.layer(i));
    }
    ASSERT_TRUE(processEventsUntil([&] { return f.changes == 24; }));
    f.settle();
    EXPECT_EQ(f.changes, 24);
    std::int64_t expected = 0;
    for (int i = 0; i < 24; ++i) expected += 16 * (i + 1) * 4;
    EXPECT_EQ(f.cache.decodedBytes(), expected);
}

}  // namespace
}  // namespace tessaly
