#include <gtest/gtest.h>

#include <unordered_set>

#include "primitives/PsToneCurve.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::bytesOf;

TEST(PsToneCurveCodec, ReadsTheCountAndPairsStoredOutputFirst) {
    PsBinaryReader reader(bytesOf({0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0xAA}));
    const PsToneCurve curve = PsToneCurveCodec::read(reader);
    EXPECT_EQ(curve.points, (std::vector<PsToneCurvePoint>{{0, 0}, {255, 255}}));
    EXPECT_EQ(reader.remaining(), 1);

    PsBinaryReader pair(bytesOf({0x00, 0x80, 0x00, 0x40}));
    EXPECT_EQ(PsToneCurveCodec::readPoints(pair, 1), (std::vector<PsToneCurvePoint>{{64, 128}}));
}

TEST(PsToneCurveCodec, RejectsCountsOutsideTheLimitAndTruncatedPoints) {
    struct Case {
        std::int64_t count;
        std::string message;
    };
    const std::vector<Case> cases = {
        {-1, "Tone curve point count -1 exceeds the configured 65535 limit"},
        {65536, "Tone curve point count 65536 exceeds the configured 65535 limit"},
        {2, "Unexpected end of file: need 8 bytes, have 6"},
    };
    for (const Case& c : cases) {
        PsBinaryReader reader(bytesOf({0, 0, 0, 1, 0, 2, 0, 3}), 40);
        reader.skip(2);
        try {
            PsToneCurveCodec::readPoints(reader, c.count);
            ADD_FAILURE() << c.message;
        } catch (const PsFormatException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.offset(), 42);
        }
    }
}

TEST(PsToneCurvePoint, PrintsAndHashesByBothValues) {
    EXPECT_EQ(toString(PsToneCurvePoint{12, 200}), "PsToneCurvePoint(input: 12, output: 200)");
    const std::unordered_set<PsToneCurvePoint> points = {{1, 2}, {2, 1}, {1, 2}};
    EXPECT_EQ(points.size(), 2u);
}

}  // namespace
}  // namespace tessaly
