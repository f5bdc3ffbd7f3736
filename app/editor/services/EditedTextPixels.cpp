#include "editor/services/EditedTextPixels.h"

#include <algorithm>

#include "editor/model/LayerEdit.h"
#include "editor/render/RenderCanvas.h"
#include "editor/render/TextEditPainter.h"

namespace tessaly {

namespace {

// The smallest rectangle holding every pixel with some coverage; empty when there is none.
QRect inkBounds(const QImage& picture) {
    int left = picture.width();
    int right = -1;
    int top = picture.height();
    int bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int first = 0;
        while (first < picture.width() && qAlpha(row[first]) == 0) ++first;
        if (first == picture.width()) continue;
        int last = picture.width() - 1;
        while (qAlpha(row[last]) == 0) --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

}  // namespace

TextLayerPixels renderTextLayerPixels(const TextLayerEdit& edit, const QRect& documentArea) {
    // The renderer draws nothing for an edit without a target.
    if (!(edit.targetRect.width() > 0 && edit.targetRect.height() > 0)) return {};
    QRectF reach = placeTextEdit(edit).bounds();
    if (edit.clipToTarget) reach = reach.intersected(edit.targetRect);
    const QRect area = reach.toAlignedRect().intersected(documentArea);
    if (area.isEmpty()) return {};
    RenderCanvas canvas(area.size());
    canvas.translate(-area.left(), -area.top());
    if (edit.clipToTarget) canvas.clipRect(edit.targetRect);
    paintTextEdit(canvas.painter(), edit);
    const QImage drawn = canvas.finish();
    const QRect ink = inkBounds(drawn);
    if (ink.isEmpty()) return {};
    return {area.topLeft() + ink.topLeft(), drawn.copy(ink)};
}

}  // namespace tessaly
