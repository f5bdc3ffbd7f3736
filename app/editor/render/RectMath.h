#pragma once

#include <algorithm>

#include <QRectF>

namespace tessaly {

// No area, whichever way its size is negative or zero (QRectF::isEmpty trusts a normalised one).
inline bool hasNoArea(const QRectF& rect) {
    return !(rect.left() < rect.right() && rect.top() < rect.bottom());
}

// Spans both rectangles, empty ones included (QRectF::united skips those).
inline QRectF spanning(const QRectF& a, const QRectF& b) {
    return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                  QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

}  // namespace tessaly
