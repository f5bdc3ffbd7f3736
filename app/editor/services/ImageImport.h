#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>

#include <QImage>
#include <QString>

#include "editor/model/EditorErrors.h"

namespace tessaly {

// A picture that could not be imported.
class ImageImportException : public EditorException {
public:
    using EditorException::EditorException;
};

// Decodes the first frame of a PNG, JPEG, WebP, BMP or GIF file, turned upright by its
// orientation tag, as a premultiplied ARGB32 picture ready to draw. Throws
// ImageImportException "图片内容为空。" for no bytes, and
// "无法解码该图片（支持 PNG/JPEG/WebP/BMP/GIF）：" followed by the decoder's reason otherwise.
// Refuses, naming the size, a picture of more pixels than kMaxImagePixels, and turns running
// out of memory into ImageImportException too.
QImage decodeImageBytes(std::span<const std::uint8_t> bytes);

// 16384 × 16384: a gigabyte decoded.
constexpr qint64 kMaxImagePixels = qint64(16384) * 16384;
constexpr qint64 kMaxImageFileBytes = qint64(1) << 30;

// Reads and decodes the picture file at `path`. Only a regular file is read (a device or a pipe
// never ends or never answers), and only up to kMaxImageFileBytes. Throws ImageImportException.
QImage readImageFile(const QString& path);

// What readImageFile checks before it decodes, without decoding the pixels: a regular file of at
// most kMaxImageFileBytes whose header names a size within kMaxImagePixels. Returns the picture's
// upright size; throws ImageImportException with readImageFile's messages. A file whose pixels
// are damaged behind a sound header passes, and fails when it is read.
QSize checkImageFile(const QString& path);

}  // namespace tessaly
