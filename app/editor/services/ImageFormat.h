#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>

#include "primitives/PsBytes.h"

class QImage;

namespace tessaly {

// The picture formats of the export. PNG and WebP keep transparency; JPEG has none.
enum class ImageFormat { png, jpeg, webp };

// "png", "jpeg", "webp": the command line's spelling.
std::string_view imageFormatName(ImageFormat format);
// "png", "jpeg" or "jpg", "webp"; nothing for any other name.
std::optional<ImageFormat> imageFormatFromName(std::string_view name);
// ".png", ".jpg", ".webp".
QString imageFormatExtension(ImageFormat format);
// "PNG", "JPEG", "WebP".
QString imageFormatLabel(ImageFormat format);
// JPEG and WebP are lossy and take a quality; PNG is lossless.
bool imageFormatHasQuality(ImageFormat format);

inline constexpr int kDefaultImageQuality = 90;

struct ImageEncoding {
    // 1 to 100; lossy formats only.
    int quality = kDefaultImageQuality;
    // The most bytes a lossy file may take; the quality is lowered until it fits.
    std::optional<std::int64_t> maxBytes;
};

struct EncodedImage {
    ImageFormat format = ImageFormat::png;
    PsBytes bytes;
    // The quality the file was written at; 0 for PNG.
    int quality = 0;
    // The file is larger than ImageEncoding::maxBytes even at the lowest quality.
    bool overCap = false;
};

// The picture as a file of `format`. JPEG, which has no transparency, shows the picture over
// white. With a size cap, the quality is the highest from 1 to `encoding.quality` whose file
// fits, found by bisection; a file that fits at none is written at quality 1 and marked.
// Throws PngExportException when the picture cannot be encoded.
EncodedImage encodeImage(const QImage& picture, ImageFormat format, const ImageEncoding& encoding);

}  // namespace tessaly
