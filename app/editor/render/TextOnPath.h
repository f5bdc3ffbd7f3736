#pragma once

#include <vector>

#include <QPointF>
#include <QRectF>

#include "psd/text/PsdTextPath.h"

namespace tessaly {

// A text's path measured by length: where a glyph goes and which way it turns at any distance
// from the path's start. A flipped path runs backwards, so its text stands on the other side.
class TextOnPath {
public:
    // The path's points times `scale` (text space to the units the text is laid out in).
    TextOnPath(const PsdTextPath& path, double scale);

    // Where the text may run, as lengths from the start.
    double start() const { return m_start; }
    double end() const { return m_end; }
    double length() const { return m_lengths.empty() ? 0 : m_lengths.back(); }

    struct Place {
        QPointF point;
        // Of the direction of travel, in radians clockwise from the x axis (y grows downwards).
        double angle = 0;
    };
    // The point `length` along the path, held to its ends.
    Place at(double length) const;
    // The point `offset` to the right of the point `length` along (below it, for a path that
    // runs to the right).
    QPointF map(double length, double offset) const;
    QRectF bounds() const;

private:
    double lengthAt(double parameter) const;

    std::vector<QPointF> m_points;
    // From the start to each point.
    std::vector<double> m_lengths;
    double m_start = 0;
    double m_end = 0;
};

}  // namespace tessaly
