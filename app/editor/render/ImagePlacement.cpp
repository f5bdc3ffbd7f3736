#include "editor/render/ImagePlacement.h"

#include <algorithm>

namespace tessaly {

namespace {

struct FitSizes {
    QSizeF source;
    QSizeF target;
};

// The part of the picture used and the size it is drawn at. "Wider" means the rectangle is
// wider than the picture in proportion.
FitSizes fitSizes(ImageFit fit, double w, double h, double iw, double ih) {
    const bool wider = w / h > iw / ih;
    const QSizeF whole(iw, ih);
    const QSizeF full(w, h);
    const QSizeF byHeight(iw * h / ih, h);
    const QSizeF byWidth(w, ih * w / iw);
    const QSizeF cropHeight(iw, iw * h / w);
    const QSizeF cropWidth(ih * w / h, ih);
    switch (fit) {
        case ImageFit::fill:
            return {whole, full};
        case ImageFit::contain:
            return wider ? FitSizes{whole, byHeight} : FitSizes{whole, byWidth};
        case ImageFit::cover:
            return {wider ? cropHeight : cropWidth, full};
        case ImageFit::fitWidth:
            return wider ? FitSizes{cropHeight, full} : FitSizes{whole, byWidth};
        case ImageFit::fitHeight:
            return wider ? FitSizes{whole, byHeight} : FitSizes{cropWidth, full};
        case ImageFit::none: {
            const QSizeF used(std::min(iw, w), std::min(ih, h));
            return {used, used};
        }
    }
    return {whole, full};
}

}  // namespace

std::optional<ImagePlacement> placeImage(const QRectF& rect, QSizeF pictureSize, ImageFit fit,
                                         ImageAlignment alignment) {
    const double w = rect.width();
    const double h = rect.height();
    const double iw = pictureSize.width();
    const double ih = pictureSize.height();
    if (w <= 0 || h <= 0 || iw <= 0 || ih <= 0) return std::nullopt;
    const FitSizes sizes = fitSizes(fit, w, h, iw, ih);
    // Alignment factors run from -1 (left, top) to +1 (right, bottom).
    const QPointF factors = imageAlignmentFactors(alignment);
    const double ax = (factors.x() + 1) / 2;
    const double ay = (factors.y() + 1) / 2;
    const QSizeF source = sizes.source;
    const QSizeF target = sizes.target;
    return ImagePlacement{
        QRectF(QPointF((iw - source.width()) * ax, (ih - source.height()) * ay), source),
        QRectF(QPointF(rect.x() + (w - target.width()) * ax, rect.y() + (h - target.height()) * ay), target),
    };
}

}  // namespace tessaly
