#include "editor/psd/PictureMemory.h"

#include <limits>
#include <memory>
#include <new>

#include "primitives/PsBytes.h"

namespace tessaly {

namespace {

// Owned by the picture made on it, through Qt's cleanup function.
struct PictureBuffer {
    PsByteBuffer bytes;
};

void releasePictureBuffer(void* buffer) {
    const std::unique_ptr<PictureBuffer> owned(static_cast<PictureBuffer*>(buffer));
}

}  // namespace

QImage newTransparentPicture(int width, int height) {
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() / 4) return {};
    const qsizetype bytesPerLine = qsizetype{width} * 4;
    try {
        auto buffer = std::make_unique<PictureBuffer>(PictureBuffer{
            PsByteBuffer::zeroed(static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height))});
        QImage picture(buffer->bytes.data(), width, height, bytesPerLine, QImage::Format_ARGB32_Premultiplied,
                       &releasePictureBuffer, buffer.get());
        if (!picture.isNull()) buffer.release();  // the picture's cleanup owns it now
        return picture;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace tessaly
