#include "editor/services/StraightRgba.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <QImage>

#include "editor/services/PngExport.h"

namespace tessaly {

namespace {

// Rows are converted a strip at a time, so no second picture of the full size is ever made.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;

void copyRows(const QImage& from, int firstRow, int rowCount, std::uint8_t* out) {
    const std::size_t rowBytes = static_cast<std::size_t>(from.width()) * 4;
    for (int y = 0; y < rowCount; ++y)
        std::memcpy(out + y * rowBytes, from.constScanLine(firstRow + y), rowBytes);
}

}  // namespace

bool readStraightRgbaRows(const QImage& picture, int firstRow, int rowCount, std::uint8_t* out) {
    if (picture.format() == QImage::Format_RGBA8888) {
        copyRows(picture, firstRow, rowCount, out);
        return true;
    }
    // A read-only view of the strip, then Qt's own conversion (unpremultiplying where needed).
    QImage strip(picture.constScanLine(firstRow), picture.width(), rowCount, picture.bytesPerLine(),
                 picture.format());
    if (picture.colorCount() > 0) strip.setColorTable(picture.colorTable());
    const QImage converted = strip.convertToFormat(QImage::Format_RGBA8888);
    if (converted.isNull()) return false;
    copyRows(converted, 0, rowCount, out);
    return true;
}

PsdRgbaImage imageToStraightRgba(const QImage& picture) {
    const QString failure = QStringLiteral("读取渲染结果像素失败。");
    if (picture.isNull()) throw PngExportException(failure);
    const int width = picture.width();
    const int height = picture.height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    try {
        PsByteBuffer pixels(rowBytes * static_cast<std::size_t>(height));
        const int stripRows = static_cast<int>(std::max<std::size_t>(1, kStripBytes / rowBytes));
        for (int y = 0; y < height; y += stripRows) {
            const int rows = std::min(stripRows, height - y);
            if (!readStraightRgbaRows(picture, y, rows, pixels.data() + y * rowBytes)) {
                throw PngExportException(failure);
            }
        }
        return PsdRgbaImage{width, height, pixels.freeze()};
    } catch (const std::bad_alloc&) {
        throw PngExportException(failure, std::current_exception());
    }
}

}  // namespace tessaly
