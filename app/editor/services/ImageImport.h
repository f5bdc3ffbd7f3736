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
QImage decodeImageBytes(std::span<const std::uint8_t> bytes);

}  // namespace tessaly
