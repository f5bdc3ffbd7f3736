#include "editor/render/WarpMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

#include <QPolygonF>

namespace tessaly {

namespace {

constexpr int kOrder = 4;
// The interior control points of a cubic that draws the parabola 4u(1 - u) through its ends.
constexpr double kBump[kOrder]{0, 4.0 / 3, 4.0 / 3, 0};
// The interior control points of a cubic that draws one period of a sine, rising first; the curve
// peaks at 0.2887 of the control value.
constexpr double kWave[kOrder]{0, 1, -1, 0};
constexpr double kWavePeak = 0.288675;

using Grid = std::array<std::array<QPointF, kOrder>, kOrder>;

// Control points of a circular arc of `span` radians around `centre`, from its left end to its
// right, bowing away from the centre: up when the centre lies below (`up`), else down.
std::array<QPointF, kOrder> arcRow(QPointF centre, double radius, double span, bool up) {
    const double sign = up ? -1 : 1;
    const auto at = [&](double angle) {
        return centre + QPointF(radius * std::sin(angle), sign * radius * std::cos(angle));
    };
    const auto tangent = [&](double angle) { return QPointF(std::cos(angle), -sign * std::sin(angle)); };
    const double handle = 4.0 / 3 * std::tan(span / 4) * radius;
    const QPointF start = at(-span / 2);
    const QPointF end = at(span / 2);
    return {start, start + tangent(-span / 2) * handle, end - tangent(span / 2) * handle, end};
}

// The style's control points over a box of `width` x `height` from (0, 0), bending along x.
// `bend` runs from -1 to 1; at 1 the shapes are as strong as Photoshop draws them at 100 %.
bool designGrid(std::string_view style, double bend, double width, double height, Grid& grid) {
    const double half = height / 2;
    for (int r = 0; r < kOrder; ++r)
        for (int c = 0; c < kOrder; ++c) grid[r][c] = QPointF(width * c / 3.0, height * r / 3.0);
    const auto eachPoint = [&](auto move) {
        for (int r = 0; r < kOrder; ++r)
            for (int c = 0; c < kOrder; ++c) move(grid[r][c], r, c);
    };
    if (style == "warpArc") {
        if (bend == 0) return true;
        // The edge nearest the circle's centre keeps its length on an arc of up to half a circle,
        // its ends level with the box's corners; the other edge spreads wider and the middle rises,
        // as in Photoshop's arc.
        const double span = std::abs(bend) * std::numbers::pi;
        const double inner = width / span;
        const bool up = bend > 0;
        const double middle = inner + half;
        const double level = inner * std::cos(span / 2);
        const QPointF centre(width / 2, up ? height + level : -level);
        for (int r = 0; r < kOrder; ++r) {
            const double above = half - height * r / 3.0;
            const auto row = arcRow(centre, up ? middle + above : middle - above, span, up);
            for (int c = 0; c < kOrder; ++c) grid[r][c] = row[static_cast<std::size_t>(c)];
        }
        return true;
    }
    // Displacements as shares of the half height (vertical) or half width (horizontal).
    const double dy = bend * half;
    const double dx = bend * width / 2;
    const double wave = bend * height / 4 / kWavePeak;
    if (style == "warpArcLower") {
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            p.ry() += kBump[c] * dy * t;
        });
    } else if (style == "warpArcUpper") {
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            p.ry() -= kBump[c] * dy * (1 - t);
        });
    } else if (style == "warpArch") {
        eachPoint([&](QPointF& p, int, int c) { p.ry() -= kBump[c] * dy; });
    } else if (style == "warpBulge") {
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            p.ry() += kBump[c] * dy * (2 * t - 1) / 2;
        });
    } else if (style == "warpShellLower") {
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            p.ry() += (1 - kBump[c]) * dy * t;
        });
    } else if (style == "warpShellUpper") {
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            p.ry() -= (1 - kBump[c]) * dy * (1 - t);
        });
    } else if (style == "warpFlag") {
        eachPoint([&](QPointF& p, int, int c) { p.ry() -= kWave[c] * wave; });
    } else if (style == "warpWave") {
        // A flag whose swell grows thinner towards the bottom edge.
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            p.ry() -= kWave[c] * wave * (1 - t / 2);
        });
    } else if (style == "warpFish") {
        // Top and bottom swell apart on one side and meet on the other.
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            p.ry() -= kWave[c] * wave * (1 - 2 * t);
        });
    } else if (style == "warpRise") {
        static constexpr double kRise[kOrder]{1, 1, -1, -1};
        eachPoint([&](QPointF& p, int, int c) { p.ry() += kRise[c] * dy; });
    } else if (style == "warpFisheye") {
        // The middle swells from the centre; the edges stay.
        eachPoint([&](QPointF& p, int r, int c) {
            if (r == 0 || r == 3 || c == 0 || c == 3) return;
            p += (p - QPointF(width / 2, half)) * bend * 0.9;
        });
    } else if (style == "warpInflate" || style == "warpSqueeze") {
        const double inward = style == "warpSqueeze" ? -1 : 1;
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            const double s = c / 3.0;
            p.ry() += kBump[c] * dy * (2 * t - 1) / 2;
            p.rx() += inward * kBump[r] * dx * (2 * s - 1) / 2;
        });
    } else if (style == "warpTwist") {
        // Turned about the centre, most in the middle, not at all at the corners.
        eachPoint([&](QPointF& p, int r, int c) {
            const double t = r / 3.0;
            const double x = 2.0 * c / 3 - 1;
            const double y = 2 * t - 1;
            const double reach = std::min(std::hypot(x, y) / std::numbers::sqrt2, 1.0);
            const double angle = bend * std::numbers::pi / 2 * (1 - reach);
            p = QPointF(width / 2 * (1 + x * std::cos(angle) - y * std::sin(angle)),
                        half * (1 + x * std::sin(angle) + y * std::cos(angle)));
        });
    } else {
        return false;
    }
    return true;
}

// Horizontal distortion makes one side taller than the other, vertical distortion one edge wider.
void distort(Grid& grid, double width, double height, double horizontal, double vertical) {
    for (auto& row : grid) {
        for (QPointF& p : row) {
            const double s = p.x() / width - 0.5;
            const double t = p.y() / height - 0.5;
            p = QPointF(width / 2 + (p.x() - width / 2) * (1 + vertical * t),
                        height / 2 + (p.y() - height / 2) * (1 + horizontal * s));
        }
    }
}

// Bernstein weights of degree n at t, into `weights` (n + 1 of them).
void bernstein(int n, double t, std::vector<double>& weights) {
    weights.assign(static_cast<std::size_t>(n + 1), 0.0);
    weights[0] = 1.0;
    for (int k = 1; k <= n; ++k) {
        double carried = 0.0;
        for (int i = 0; i < k; ++i) {
            const double w = weights[static_cast<std::size_t>(i)];
            weights[static_cast<std::size_t>(i)] = carried + (1 - t) * w;
            carried = t * w;
        }
        weights[static_cast<std::size_t>(k)] = carried;
    }
}

}  // namespace

std::vector<PsdPoint> namedWarpMesh(const PsdPlacedWarp& warp) {
    const auto& b = warp.bounds;
    const double width = b[2] - b[0];
    const double height = b[3] - b[1];
    if (!(width > 0 && height > 0) || warp.style == "warpCustom") return {};
    // A vertical warp is the horizontal one on the box turned on its side.
    const double along = warp.vertical ? height : width;
    const double across = warp.vertical ? width : height;
    Grid grid;
    if (!designGrid(warp.style, warp.value / 100, along, across, grid)) return {};
    distort(grid, along, across, warp.horizontalDistortion / 100, warp.verticalDistortion / 100);
    std::vector<PsdPoint> mesh(kOrder * kOrder);
    for (int r = 0; r < kOrder; ++r) {
        for (int c = 0; c < kOrder; ++c) {
            const QPointF p = grid[r][c];
            if (warp.vertical)
                mesh[static_cast<std::size_t>(c * kOrder + r)] = {b[0] + p.y(), b[1] + p.x()};
            else
                mesh[static_cast<std::size_t>(r * kOrder + c)] = {b[0] + p.x(), b[1] + p.y()};
        }
    }
    return mesh;
}

std::optional<PsdPlacedWarp> drawableWarp(const PsdPlacedWarp& warp) {
    const auto& b = warp.bounds;
    if (warp.isIdentity() || !(b[2] > b[0] && b[3] > b[1])) return std::nullopt;
    PsdPlacedWarp out = warp;
    if (out.mesh.empty()) {
        out.mesh = namedWarpMesh(warp);
        out.uOrder = kOrder;
        out.vOrder = kOrder;
    }
    if (out.mesh.size() != static_cast<std::size_t>(out.uOrder * out.vOrder) || out.mesh.empty())
        return std::nullopt;
    return out;
}

QPointF warpPoint(const PsdPlacedWarp& warp, QPointF point) {
    const auto& b = warp.bounds;
    const double u = (point.x() - b[0]) / (b[2] - b[0]);
    const double v = (point.y() - b[1]) / (b[3] - b[1]);
    thread_local std::vector<double> wu;
    thread_local std::vector<double> wv;
    bernstein(warp.uOrder - 1, u, wu);
    bernstein(warp.vOrder - 1, v, wv);
    QPointF out;
    for (int row = 0; row < warp.vOrder; ++row) {
        for (int column = 0; column < warp.uOrder; ++column) {
            const PsdPoint& p = warp.mesh[static_cast<std::size_t>(row * warp.uOrder + column)];
            out += QPointF(p.x, p.y) *
                   (wu[static_cast<std::size_t>(column)] * wv[static_cast<std::size_t>(row)]);
        }
    }
    return out;
}

QPainterPath mappedPath(const QPainterPath& path, const std::function<QPointF(QPointF)>& map, qreal step) {
    QPainterPath out;
    out.setFillRule(path.fillRule());
    step = std::max(step, 1e-3);
    for (const QPolygonF& polygon : path.toSubpathPolygons()) {
        if (polygon.isEmpty()) continue;
        out.moveTo(map(polygon.front()));
        for (qsizetype i = 1; i < polygon.size(); ++i) {
            const QPointF from = polygon[i - 1];
            const QPointF to = polygon[i];
            const QPointF delta = to - from;
            const int pieces =
                std::clamp(static_cast<int>(std::ceil(std::hypot(delta.x(), delta.y()) / step)), 1, 4096);
            for (int k = 1; k <= pieces; ++k)
                out.lineTo(map(from + delta * (static_cast<double>(k) / pieces)));
        }
        out.closeSubpath();
    }
    return out;
}

}  // namespace tessaly
