#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <stdexcept>

#include <QImage>
#include <QString>

namespace tessaly {

// A picture that could not be imported; `message` is the sentence to show.
class ImageImportException : public std::runtime_error {
public:
    explicit ImageImportException(const QString& message, std::exception_ptr cause = nullptr);
    const QString& message() const { return m_message; }
    // The decoder's error, when there was one.
    std::exception_ptr cause() const { return m_cause; }

private:
    QString m_message;
    std::exception_ptr m_cause;
};

// Decodes the first frame of a PNG, JPEG, WebP, BMP or GIF file, turned upright by its
// orientation tag, as a premultiplied ARGB32 picture ready to draw. Throws
// ImageImportException "图片内容为空。" for no bytes, and
// "无法解码该图片（支持 PNG/JPEG/WebP/BMP/GIF）：" followed by the decoder's reason otherwise.
QImage decodeImageBytes(std::span<const std::uint8_t> bytes);

}  // namespace tessaly
