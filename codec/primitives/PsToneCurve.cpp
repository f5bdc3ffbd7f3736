#include "primitives/PsToneCurve.h"

namespace tessaly {

std::string toString(const PsToneCurvePoint& point) {
    return "PsToneCurvePoint(input: " + std::to_string(point.input) +
           ", output: " + std::to_string(point.output) + ")";
}

PsToneCurve PsToneCurveCodec::read(PsBinaryReader& reader) {
    const std::uint16_t count = reader.readUint16();
    return {readPoints(reader, count)};
}

std::vector<PsToneCurvePoint> PsToneCurveCodec::readPoints(PsBinaryReader& reader, std::int64_t count) {
    if (count < 0 || count > maxPointCount) {
        reader.fail("Tone curve point count " + std::to_string(count) + " exceeds the configured " +
                    std::to_string(maxPointCount) + " limit");
    }
    PsBinaryReader points = reader.readReader(4 * count);
    std::vector<PsToneCurvePoint> result(static_cast<std::size_t>(count));
    for (PsToneCurvePoint& point : result) {
        point.output = points.readUint16();
        point.input = points.readUint16();
    }
    return result;
}

}  // namespace tessaly
