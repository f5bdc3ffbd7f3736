#include "editor/color/DocumentPlanes.h"

#include <array>
#include <stdexcept>
#include <string_view>

#include "editor/color/DocumentColor.h"

namespace tessaly {

namespace {

// Widens 8-bit samples in place to big-endian 16-bit ones, last first: v x 257 maps 255 to 65535.
void widen(std::uint8_t* plane, std::size_t count) {
    // Runs last first because sample i moves to bytes 2i and 2i+1, which a forward walk would
    // write over before reading. Example: 0xAB becomes 0xABAB, i.e. 171 x 257.
    for (std::size_t i = count; i-- > 0;) {
        const std::uint8_t v = plane[i];
        plane[2 * i] = v;
        plane[2 * i + 1] = v;
    }
}

}  // namespace

// Accepts RGB, grey and CMYK at 8 or 16 bits. Anything else gets a message naming the mode or the
// depth; nullopt means writable.
std::optional<QString> pixelWriteRefusal(const PsdDocument& document) {
    const PsdColorMode mode = document.colorMode;
    if (mode != PsdColorMode::rgb && mode != PsdColorMode::grayscale && mode != PsdColorMode::cmyk) {
        const std::string_view name = psdName(mode);
        return QStringLiteral(
                   "只有 RGB、灰度和 CMYK 文档可以同时更新图层光栅与合并预览，此文档的颜色模式为 %1。")
            .arg(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    if (document.depth != 8 && document.depth != 16) {
        return QStringLiteral("%1 位文档不能同时更新图层光栅与合并预览：只支持 8 位和 16 位文档。")
            .arg(document.depth);
    }
    return std::nullopt;
}

std::vector<PsBytes> documentPlanes(const QImage& picture, const PsdDocument& document) {
    if (pixelWriteRefusal(document))
        throw std::invalid_argument("the document's mode or depth takes no new pixels");
    const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    // A null result from a non-null picture is taken as an allocation failure.
    if (straight.isNull() && !picture.isNull()) throw std::bad_alloc();
    const auto width = static_cast<std::size_t>(straight.width());
    const auto height = static_cast<std::size_t>(straight.height());
    const int colours = baseChannelCount(document.colorMode);
    const std::size_t bytes = document.depth / 8;
    std::vector<PsByteBuffer> planes;
    // One plane per colour channel plus a last alpha plane, each sized for the full depth.
    for (int c = 0; c <= colours; ++c) planes.emplace_back(width * height * bytes);
    const std::shared_ptr<const DocumentColor> color = DocumentColor::of(document);
    for (std::size_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(straight.constScanLine(static_cast<int>(y)));
        std::array<std::uint8_t*, 4> channels{};
        for (int c = 0; c < colours; ++c) channels[c] = planes[c].data() + y * width;
        // Row y of each colour plane starts at y x width, the 8-bit layout that widen later
        // expands.
        color->toDocumentSamples(row, width, channels.data());
        std::uint8_t* alpha = planes[colours].data() + y * width;
        for (std::size_t x = 0; x < width; ++x) alpha[x] = static_cast<std::uint8_t>(qAlpha(row[x]));
    }
    std::vector<PsBytes> result;
    for (PsByteBuffer& plane : planes) {
        // Rows were written 8 bits deep at the start of the plane.
        if (bytes == 2) widen(plane.data(), width * height);
        result.push_back(plane.freeze());
    }
    return result;
}

}  // namespace tessaly
