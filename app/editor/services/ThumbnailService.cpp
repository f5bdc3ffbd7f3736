#include "editor/services/ThumbnailService.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>

#include "editor/psd/EmbeddedThumbnail.h"
#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

constexpr qint64 kHeaderSize = 26;
constexpr std::uint32_t kMaxResourcesSize = 0x4000000;  // 64 MiB

// Exactly `size` bytes at `offset`, or nothing when the file ends first.
std::optional<PsBytes> readAt(QFile& file, qint64 offset, qint64 size) {
    if (!file.seek(offset)) return std::nullopt;
    PsByteBuffer buffer(static_cast<std::size_t>(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 count = file.read(reinterpret_cast<char*>(buffer.data()) + done, size - done);
        if (count <= 0) return std::nullopt;
        done += count;
    }
    return buffer.freeze();
}

std::optional<std::uint32_t> readUint32At(QFile& file, qint64 offset) {
    const std::optional<PsBytes> bytes = readAt(file, offset, 4);
    if (!bytes) return std::nullopt;
    const PsBytes& b = *bytes;
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// The image resources section without its length field. Only the header and the colour mode
// data length are read before it; the version is not examined, so PSB reads like PSD.
std::optional<PsBytes> readImageResources(QFile& file) {
    const std::optional<PsBytes> header = readAt(file, 0, kHeaderSize);
    if (!header || std::memcmp(header->data(), "8BPS", 4) != 0) return std::nullopt;
    const std::optional<std::uint32_t> colorModeLength = readUint32At(file, kHeaderSize);
    if (!colorModeLength) return std::nullopt;
    const qint64 lengthOffset = kHeaderSize + 4 + *colorModeLength;
    const std::optional<std::uint32_t> length = readUint32At(file, lengthOffset);
    if (!length || *length == 0 || *length > kMaxResourcesSize) return std::nullopt;
    return readAt(file, lengthOffset + 4, *length);
}

QImage decodeJpeg(const PsdThumbnailData& thumbnail) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(thumbnail.data.data()),
                                              static_cast<qsizetype>(thumbnail.data.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // The JPEG's own size wins over the resource's, so a header that disagrees cannot distort it.
    const QSize natural = reader.size();
    const QSize target = natural.isValid() ? thumbnailTargetSize(natural.width(), natural.height())
                                           : thumbnailTargetSize(thumbnail.width, thumbnail.height);
    // Scaling inside the decoder skips most of the work at full size.
    if (target.isValid()) reader.setScaledSize(target);
    QImage picture = reader.read();
    if (picture.isNull()) throw PsFormatException(reader.errorString().toStdString());
    return picture;
}

QImage decodeRaw(const PsdThumbnailData& thumbnail) {
    const std::int64_t w = thumbnail.width;
    const std::int64_t h = thumbnail.height;
    const std::int64_t rowBytes = thumbnail.rowBytes;
    if (w < 1 || h < 1 || rowBytes < 3 * w) throw PsFormatException("缩略图尺寸无效");
    if (static_cast<std::int64_t>(thumbnail.data.size()) / rowBytes < h) {
        throw PsFormatException("缩略图像素数据不完整");
    }
    const QSize target = thumbnailTargetSize(w, h);
    QImage picture(target, QImage::Format_RGB32);
    const int red = thumbnail.isBgr ? 2 : 0;
    const int blue = thumbnail.isBgr ? 0 : 2;
    // Nearest neighbour: output (x, y) takes column x·w/tw of row y·h/th, rounded down.
    for (int y = 0; y < target.height(); ++y) {
        const std::uint8_t* row = thumbnail.data.data() + rowBytes * (y * h / target.height());
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < target.width(); ++x) {
            const std::uint8_t* pixel = row + 3 * (x * w / target.width());
            out[x] = qRgb(pixel[red], pixel[1], pixel[blue]);
        }
    }
    return picture;
}

}  // namespace

QImage ThumbnailService::load(const QString& path) const {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const std::optional<PsBytes> resources = readImageResources(file);
        if (!resources) return {};
        const std::optional<PsdThumbnailData> thumbnail = parseEmbeddedThumbnail(*resources);
        return thumbnail ? decodeThumbnail(*thumbnail) : QImage();
    } catch (const std::exception&) {
        // Also a PsFormatException of the pixels, or memory: the list shows its placeholder.
        return {};
    }
}

QSize thumbnailTargetSize(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return {};
    const std::int64_t longer = std::max(width, height);
    if (longer <= ThumbnailService::kMaxEdge) return QSize(int(width), int(height));
    // side · 96 / longer, rounded half up, in integers so that exact halves stay exact.
    const auto scaled = [&](std::int64_t side) {
        return int(
            std::max<std::int64_t>(1, (2 * side * ThumbnailService::kMaxEdge + longer) / (2 * longer)));
    };
    return QSize(scaled(width), scaled(height));
}

QImage decodeThumbnail(const PsdThumbnailData& thumbnail) {
    return thumbnail.isJpeg ? decodeJpeg(thumbnail) : decodeRaw(thumbnail);
}

}  // namespace tessaly
