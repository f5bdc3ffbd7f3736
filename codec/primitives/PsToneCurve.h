#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "primitives/PsBinaryReader.h"

namespace tessaly {

struct PsToneCurvePoint {
    std::uint16_t input = 0;
    std::uint16_t output = 0;

    bool operator==(const PsToneCurvePoint&) const = default;
};

// "PsToneCurvePoint(input: 0, output: 255)".
std::string toString(const PsToneCurvePoint& point);

// The points of one curve of a curves adjustment, in file order.
struct PsToneCurve {
    std::vector<PsToneCurvePoint> points;

    bool operator==(const PsToneCurve&) const = default;
};

class PsToneCurveCodec {
public:
    static constexpr std::int64_t maxPointCount = 65535;

    // A 16-bit point count, then the points.
    static PsToneCurve read(PsBinaryReader& reader);
    // `count` points, each stored output first, then input.
    static std::vector<PsToneCurvePoint> readPoints(PsBinaryReader& reader, std::int64_t count);
};

}  // namespace tessaly

template <>
struct std::hash<tessaly::PsToneCurvePoint> {
    std::size_t operator()(const tessaly::PsToneCurvePoint& p) const noexcept {
        return std::hash<std::uint32_t>{}(std::uint32_t{p.input} << 16 | p.output);
    }
};
