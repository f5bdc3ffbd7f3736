#pragma once

#include <optional>

#include <QRectF>
#include <QSizeF>

#include "editor/model/LayerEdit.h"

namespace tessaly {

// Which part of a replacement picture is drawn, and where.
struct ImagePlacement {
    // In picture pixels.
    QRectF source;
    // In document pixels.
    QRectF target;

    bool operator==(const ImagePlacement&) const = default;
};

// Fits a picture of `pictureSize` into `rect` by `fit` and places it by `alignment`; nothing
// when the rectangle or the picture has no area.
std::optional<ImagePlacement> placeImage(const QRectF& rect, QSizeF pictureSize, ImageFit fit,
                                         ImageAlignment alignment);

}  // namespace tessaly
