#include "editor/services/ImageImport.h"

#include <mutex>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace tessaly {

namespace {

ImageImportException decodeFailure(const QString& reason) {
    const auto cause = std::make_exception_ptr(std::runtime_error(reason.toStdString()));
    return ImageImportException(QStringLiteral("无法解码该图片（支持 PNG/JPEG/WebP/BMP/GIF）：") + reason,
                                cause);
}

// Qt refuses, by default, pictures that take more than 128 MB decoded; a 48-megapixel photo
// already does. The raised limit still stops absurd sizes. Qt keeps one limit per process.
constexpr int kAllocationLimitMegabytes = 1024;

void raiseAllocationLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        const int limit = QImageReader::allocationLimit();  // 0 means none
        if (limit != 0 && limit < kAllocationLimitMegabytes) {
            QImageReader::setAllocationLimit(kAllocationLimitMegabytes);
        }
    });
}

}  // namespace

QImage decodeImageBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) throw ImageImportException(QStringLiteral("图片内容为空。"));
    // Reads the caller's bytes in place; the reader and its buffer go when this returns.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    raiseAllocationLimit();
    QImageReader reader(&buffer);
    // Photos from phones and cameras are stored sideways with a tag saying so.
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull()) throw decodeFailure(reader.errorString());
    picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) throw decodeFailure(QStringLiteral("not enough memory to convert the picture"));
    return picture;
}

}  // namespace tessaly
