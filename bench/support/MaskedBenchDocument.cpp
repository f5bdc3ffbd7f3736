/*
 * Turns a built document into one whose layers carry masks and clipping. Small big-endian writers
 * build a mask record, a raw ramp plane and a closed four-knot path block, and
 * withMasksAndClipping attaches them to layers chosen by their index.
 */
#include "support/MaskedBenchDocument.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tessaly::bench {

namespace {

// Writes the low `bytes` bytes of `value`, most significant first: 0x0102 with 2 bytes appends 01
// 02, and any higher bytes are dropped.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Sixteen bytes of edges (negative ones stored as two's complement) and the two bytes below, then
// zeros up to the 20-byte record.
PsdLayerMask maskRecord(const PsdRectangle& rect) {
    std::vector<std::uint8_t> data;
    for (std::int32_t v : {rect.top, rect.left, rect.bottom, rect.right})
        putBigEndian(data, static_cast<std::uint32_t>(v), 4);
    data.push_back(0);  // default colour
    data.push_back(0);  // flags
    data.resize(20, 0);
    return {rect, std::nullopt, PsBytes(std::move(data))};
}

// Rises from 0 at the top-left corner to 255 at the bottom-right: in a 3 x 3 layer, pixel (1,1)
// gets 255*2/4 = 127. The max keeps a 1 x 1 layer from dividing by zero.
PsBytes rampPlane(const PsdRectangle& rect) {
    const std::int64_t width = rect.width();
    const std::int64_t height = rect.height();
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(width * height));
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            plane[static_cast<std::size_t>(y * width + x)] =
                static_cast<std::uint8_t>(255 * (x + y) / std::max<std::int64_t>(1, width + height - 2));
        }
    }
    return PsBytes(std::move(plane));
}

// A closed path of four knots approximating the ellipse inside `rect`, in document fractions.
PsBytes ellipsePath(const PsdRectangle& rect, double documentWidth, double documentHeight) {
    constexpr double k = 0.5523;  // control distance of a quarter circle
    const double cx = (rect.left + rect.right) / 2.0 / documentWidth;
    const double cy = (rect.top + rect.bottom) / 2.0 / documentHeight;
    const double rx = rect.width() / 2.0 / documentWidth;
    const double ry = rect.height() / 2.0 / documentHeight;
    struct Knot {
        double x, y, beforeX, beforeY, afterX, afterY;
    };
    // The knots go right, bottom, left, top, and each has its control points a k-scaled radius
    // away along the tangent, one on either side.
    const Knot knots[] = {
        {cx + rx, cy, cx + rx, cy - k * ry, cx + rx, cy + k * ry},
        {cx, cy + ry, cx + k * rx, cy + ry, cx - k * rx, cy + ry},
        {cx - rx, cy, cx - rx, cy + k * ry, cx - rx, cy - k * ry},
        {cx, cy - ry, cx - k * rx, cy - ry, cx + k * rx, cy - ry},
    };
    std::vector<std::uint8_t> data;
    putBigEndian(data, 3, 4);
    putBigEndian(data, 0, 4);
    putBigEndian(data, 0, 2);
    putBigEndian(data, 4, 2);
    putBigEndian(data, 1, 2);
    data.resize(data.size() + 20, 0);
    const auto point = [&](double x, double y) {
        // Fractions become 8.24 fixed point, with y written before x: a centre of 0.5 is stored as
        // 8388608.
        putBigEndian(data, static_cast<std::uint32_t>(std::lround(y * (1 << 24))), 4);
        putBigEndian(data, static_cast<std::uint32_t>(std::lround(x * (1 << 24))), 4);
    };
    for (const Knot& knot : knots) {
        putBigEndian(data, 1, 2);
        point(knot.beforeX, knot.beforeY);
        point(knot.x, knot.y);
        point(knot.afterX, knot.afterY);
    }
    return PsBytes(std::move(data));
}

}  // namespace

PsdDocument withMasksAndClipping(PsdDocument document) {
    // Starting at 1 leaves the first layer untouched. A common multiple gets several features:
    // layer 12 gets both masks, and layer 60 gets all three.
    for (std::size_t i = 1; i < document.layers.size(); ++i) {
        PsdLayer& layer = document.layers[i];
        if (i % 3 == 0) {
            layer.mask = maskRecord(layer.rectangle);
            layer.channels.push_back({-2, rampPlane(layer.rectangle), PsdCompression::raw});
        }
        if (i % 4 == 0) {
            layer.taggedBlocks.push_back({"vsms", "8BIM",
                                          ellipsePath(layer.rectangle, static_cast<double>(document.width),
                                                      static_cast<double>(document.height))});
        }
        if (i % 5 == 0) layer.clipping = 1;
    }
    return document;
}

}  // namespace tessaly::bench
