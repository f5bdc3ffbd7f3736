#include "editor/services/EditedMergedImage.h"

#include <QImage>

#include "editor/services/PngExport.h"
#include "psd/PsdDocument.h"

namespace tessaly {

namespace {

constexpr int kColourChannels = 3;

}  // namespace

std::vector<PsBytes> mergedImagePlanes(const PsdDocument& document, const QImage& composite) {
    const QImage picture = composite.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) throw PngExportException(QStringLiteral("读取渲染结果像素失败。"));
    const auto width = static_cast<std::size_t>(picture.width());
    const auto height = static_cast<std::size_t>(picture.height());
    const bool alpha = document.hasMergedAlpha && document.channelCount > kColourChannels;
    const int drawn = kColourChannels + (alpha ? 1 : 0);
    std::vector<PsByteBuffer> planes;
    for (int c = 0; c < drawn; ++c) planes.emplace_back(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(static_cast<int>(y)));
        const std::size_t at = y * width;
        for (std::size_t x = 0; x < width; ++x) {
            const QRgb pixel = row[x];
            // Premultiplied colour over white: c·a + 255·(1 − a) = premultiplied c + 255 − a.
            const int white = 255 - qAlpha(pixel);
            planes[0].data()[at + x] = static_cast<std::uint8_t>(qRed(pixel) + white);
            planes[1].data()[at + x] = static_cast<std::uint8_t>(qGreen(pixel) + white);
            planes[2].data()[at + x] = static_cast<std::uint8_t>(qBlue(pixel) + white);
            if (alpha) planes[3].data()[at + x] = static_cast<std::uint8_t>(qAlpha(pixel));
        }
    }
    std::vector<PsBytes> result;
    for (PsByteBuffer& plane : planes) result.push_back(plane.freeze());
    for (int c = drawn; c < document.channelCount; ++c) {
        const auto index = static_cast<std::size_t>(c);
        if (index < document.mergedChannels.size()) {
            result.push_back(document.mergedChannels[index]);
        } else {
            // The file's own planes did not decode; an empty alpha or spot channel stands in.
            result.push_back(PsByteBuffer::zeroed(width * height).freeze());
        }
    }
    return result;
}

}  // namespace tessaly
