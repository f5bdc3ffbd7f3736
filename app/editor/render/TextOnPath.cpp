/*
 * Samples a chain of cubic Bézier segments into a scaled polyline, keeps the running arc length at
 * each sample, and turns the path's start and end curve parameters into lengths along it. `at`
 * then finds the point and direction at any length, and `map` moves a point sideways off the path
 * from there. A flipped path reverses the samples and mirrors its start and end parameters.
 */
#include "editor/render/TextOnPath.h"

#include <algorithm>
#include <cmath>

#include <QPolygonF>

namespace tessaly {

namespace {

// Points taken along each segment, evenly in its curve parameter.
constexpr int kSamples = 64;

// Bernstein form: t = 0 gives s[0] and t = 1 gives s[3].
QPointF cubic(const std::array<PsdTextPoint, 4>& s, double t) {
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return QPointF(a * s[0].x + b * s[1].x + c * s[2].x + d * s[3].x,
                   a * s[0].y + b * s[1].y + c * s[2].y + d * s[3].y);
}

}  // namespace

TextOnPath::TextOnPath(const PsdTextPath& path, double scale) {
    for (const auto& segment : path.segments) {
        // After the first segment, sample 0 is skipped, so each segment adds kSamples points and
        // sample index / kSamples equals the path parameter, which lengthAt relies on.
        for (int i = m_points.empty() ? 0 : 1; i <= kSamples; ++i)
            m_points.push_back(cubic(segment, static_cast<double>(i) / kSamples) * scale);
    }
    double start = path.start;
    double end = path.end;
    if (path.flipped) {
        std::reverse(m_points.begin(), m_points.end());
        const auto count = static_cast<double>(path.segments.size());
        // Parameters count from the other end: with 3 segments, start 0.5 and end 2 become 1 and
        // 2.5.
        start = count - path.end;
        end = count - path.start;
    }
    m_lengths.reserve(m_points.size());
    double total = 0;
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        if (i > 0)
            total += std::hypot(m_points[i].x() - m_points[i - 1].x(), m_points[i].y() - m_points[i - 1].y());
        m_lengths.push_back(total);
    }
    m_start = lengthAt(start);
    // Keeps the usable span from going negative.
    m_end = std::max(m_start, lengthAt(end));
}

double TextOnPath::lengthAt(double parameter) const {
    if (m_points.size() < 2) return 0;
    // Sample i lies at parameter i / kSamples: a segment's index and its curve parameter.
    const double position = std::clamp(parameter * kSamples, 0.0, static_cast<double>(m_points.size() - 1));
    const auto i = static_cast<std::size_t>(std::floor(position));
    if (i + 1 >= m_points.size()) return m_lengths.back();
    const double f = position - static_cast<double>(i);
    return m_lengths[i] + (m_lengths[i + 1] - m_lengths[i]) * f;
}

TextOnPath::Place TextOnPath::at(double length) const {
    if (m_points.empty()) return {};
    if (m_points.size() == 1) return {m_points.front(), 0};
    length = std::clamp(length, 0.0, m_lengths.back());
    auto upper = std::upper_bound(m_lengths.begin(), m_lengths.end(), length);
    std::size_t i =
        upper == m_lengths.end() ? m_lengths.size() - 1 : static_cast<std::size_t>(upper - m_lengths.begin());
    // At least 1 so a previous sample exists; length 0 lands on the first piece.
    i = std::max<std::size_t>(i, 1);
    // Past zero-length steps, so the direction is that of a real piece.
    std::size_t from = i - 1;
    while (from > 0 && m_lengths[i] - m_lengths[from] <= 0) --from;
    const QPointF a = m_points[from];
    const QPointF b = m_points[i];
    const double span = m_lengths[i] - m_lengths[from];
    const double f = span > 0 ? (length - m_lengths[from]) / span : 0;
    return {a + (b - a) * f, std::atan2(b.y() - a.y(), b.x() - a.x())};
}

QPointF TextOnPath::map(double length, double offset) const {
    const Place place = at(length);
    // Normal is the direction turned a quarter: at angle 0, a positive offset moves toward +y.
    return place.point + QPointF(-std::sin(place.angle), std::cos(place.angle)) * offset;
}

QRectF TextOnPath::bounds() const {
    return QPolygonF(QList<QPointF>(m_points.begin(), m_points.end())).boundingRect();
}

}  // namespace tessaly
