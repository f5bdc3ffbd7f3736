#include "editor/services/ImageFormat.h"

#include <algorithm>
#include <array>
#include <limits>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include "editor/services/PngEncoder.h"
#include "editor/services/PngExport.h"

namespace tessaly {

namespace {

struct FormatRow {
    ImageFormat format;
    std::string_view name;
    const char* extension;
    const char* label;
    // What QImageWriter calls it; none for PNG, which our own encoder writes.
    const char* writerFormat;
    // The longest edge the format can hold.
    int maxEdge;
};

constexpr std::array<FormatRow, 3> kFormats = {{
    {ImageFormat::png, "png", ".png", "PNG", nullptr, std::numeric_limits<int>::max()},
    {ImageFormat::jpeg, "jpeg", ".jpg", "JPEG", "jpeg", 65535},
    {ImageFormat::webp, "webp", ".webp", "WebP", "webp", 16383},
}};

const FormatRow& rowOf(ImageFormat format) {
    return *std::find_if(kFormats.begin(), kFormats.end(),
                         [&](const FormatRow& row) { return row.format == format; });
}

// Premultiplied colour over opaque white is the colour plus the white the alpha leaves through.
QImage flattenedOnWhite(const QImage& picture) {
    if (!picture.hasAlphaChannel()) return picture;
    QImage flat = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (flat.isNull()) throw PngExportException(QStringLiteral("读取渲染结果像素失败。"));
    for (int y = 0; y < flat.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            const QRgb p = row[x];
            const unsigned through = 255u - qAlpha(p);
            row[x] = qRgb(qRed(p) + through, qGreen(p) + through, qBlue(p) + through);
        }
    }
    flat.reinterpretAsFormat(QImage::Format_RGB32);
    return flat;
}

PsBytes writeWithQt(const QImage& picture, const FormatRow& row, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, row.writerFormat);
    writer.setQuality(quality);
    if (!writer.write(picture)) {
        throw PngExportException(
            QStringLiteral("%1 编码失败：%2").arg(QString::fromLatin1(row.label), writer.errorString()));
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    return PsBytes::copyOf({data, static_cast<std::size_t>(bytes.size())});
}

}  // namespace

std::string_view imageFormatName(ImageFormat format) {
    return rowOf(format).name;
}

std::optional<ImageFormat> imageFormatFromName(std::string_view name) {
    if (name == "jpg") return ImageFormat::jpeg;
    for (const FormatRow& row : kFormats)
        if (row.name == name) return row.format;
    return std::nullopt;
}

QString imageFormatExtension(ImageFormat format) {
    return QString::fromLatin1(rowOf(format).extension);
}

QString imageFormatLabel(ImageFormat format) {
    return QString::fromLatin1(rowOf(format).label);
}

bool imageFormatHasQuality(ImageFormat format) {
    return rowOf(format).writerFormat != nullptr;
}

EncodedImage encodeImage(const QImage& picture, ImageFormat format, const ImageEncoding& encoding) {
    const FormatRow& row = rowOf(format);
    if (!row.writerFormat) return {format, encodePng(picture), 0, false};
    if (std::max(picture.width(), picture.height()) > row.maxEdge) {
        throw PngExportException(QStringLiteral("%1 的宽高上限为 %2 px，本图为 %3 × %4 px，请降低倍率。")
                                     .arg(QString::fromLatin1(row.label))
                                     .arg(row.maxEdge)
                                     .arg(picture.width())
                                     .arg(picture.height()));
    }
    const QImage source = format == ImageFormat::jpeg ? flattenedOnWhite(picture) : picture;
    const int highest = std::clamp(encoding.quality, 1, 100);
    EncodedImage best{format, writeWithQt(source, row, highest), highest, false};
    const auto fits = [&](const PsBytes& bytes) {
        return static_cast<std::int64_t>(bytes.size()) <= *encoding.maxBytes;
    };
    if (!encoding.maxBytes || fits(best.bytes)) return best;
    // Files grow with the quality, so the highest quality that fits lies below the one that did not.
    // When none fits, the search ends having tried quality 1, which is what is written.
    int low = 1;
    int high = highest - 1;
    std::optional<EncodedImage> found;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        EncodedImage tried{format, writeWithQt(source, row, middle), middle, false};
        if (fits(tried.bytes)) {
            found = std::move(tried);
            low = middle + 1;
        } else {
            high = middle - 1;
            best = std::move(tried);
        }
    }
    if (found) return *found;
    best.overCap = true;
    return best;
}

}  // namespace tessaly
