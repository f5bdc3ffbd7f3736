#include <gtest/gtest.h>

#include <limits>
#include <new>

#include "PsdTestFile.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdPlaneDecoder.h"

namespace tessaly {
namespace {

using test::filledBytes;

PsdPlaneSource rawPlane(std::int64_t width, std::int64_t height, PsBytes data) {
    PsdPlaneSource source;
    source.width = width;
    source.height = height;
    source.data = std::move(data);
    return source;
}

TEST(PsdPlaneDecoder, DecodedSizesSaturateInsteadOfOverflowing) {
    PsdPlaneSource merged = rawPlane(10, 3, {});
    merged.mergedChannelCount = 4;
    EXPECT_EQ(psdDecodedSize(merged, 1), 4 * 3 * 2);
    EXPECT_EQ(psdDecodedSize(merged, 16), 4 * 3 * 20);
    merged.width = merged.height = 2147483647;
    EXPECT_EQ(psdDecodedSize(merged, 32), std::numeric_limits<std::int64_t>::max());
}

TEST(PsdPlaneDecoder, TotalBeyondTheBudgetIsOutOfMemory) {
    PsdPlaneSource merged = rawPlane(2, 2, filledBytes(12, 7));
    merged.mergedChannelCount = 3;
    const std::vector<PsdPlaneSource> sources = {rawPlane(4, 2, filledBytes(8, 1)), merged};
    EXPECT_THROW(decodePsdPlanes(sources, 8, false, 19), std::bad_alloc);
    const auto planes = decodePsdPlanes(sources, 8, false, 20).planes;
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0], std::vector<PsBytes>{filledBytes(8, 1)});
    EXPECT_EQ(planes[1], std::vector<PsBytes>(3, filledBytes(4, 7)));
}

TEST(PsdPlaneDecoder, PlanesOverThePlaneLimitFailWithTheirOwnMessage) {
    // 2 GiB declared: refused by the plane limit, so it does not count against the budget.
    const std::vector<PsdPlaneSource> sources = {rawPlane(65536, 32768, filledBytes(4, 0))};
    try {
        decodePsdPlanes(sources, 8, false, 1000);
        FAIL();
    } catch (const PsFormatException& e) {
        EXPECT_EQ(e.message(), "Decoded channel size 2147483648 exceeds the configured limit");
    }
}

TEST(PsdPlaneDecoder, CheckedPlanesAreDropped) {
    std::vector<PsdPlaneSource> sources = {rawPlane(1, 1, filledBytes(1, 5)),
                                           rawPlane(1, 1, filledBytes(1, 6))};
    sources[0].keep = false;
    const auto planes = decodePsdPlanes(sources, 8, false, 100).planes;
    EXPECT_TRUE(planes[0].empty());
    EXPECT_EQ(planes[1], std::vector<PsBytes>{filledBytes(1, 6)});
}

TEST(PsdPlaneDecoder, AFaultInAnOptionalSourceLeavesItEmptyAndIsReported) {
    std::vector<PsdPlaneSource> sources = {rawPlane(1, 1, filledBytes(1, 5)),
                                           rawPlane(2, 2, filledBytes(3, 6))};
    sources[1].optional = true;
    sources[1].offset = 40;
    const PsdDecodedPlanes decoded = decodePsdPlanes(sources, 8, false, 100);
    EXPECT_EQ(decoded.planes[0], std::vector<PsBytes>{filledBytes(1, 5)});
    EXPECT_FALSE(decoded.faults[0]);
    EXPECT_TRUE(decoded.planes[1].empty());
    ASSERT_TRUE(decoded.faults[1]);
    EXPECT_EQ(decoded.faults[1]->message(), "Decoded channel has 3 bytes; expected 4");
    EXPECT_EQ(decoded.faults[1]->offset(), 43) << "where the raw bytes run out";
}

// Enough data to decode on several threads; the first malformed source in order must win
// whichever thread meets a fault first.
TEST(PsdPlaneDecoder, ReportsTheFirstFaultInSourceOrder) {
    constexpr std::int64_t kSide = 512;
    std::vector<PsdPlaneSource> sources;
    for (int i = 0; i < 16; ++i) sources.push_back(rawPlane(kSide, kSide, filledBytes(kSide * kSide, 1)));
    sources[5].data = filledBytes(5, 0);
    sources[11].data = filledBytes(11, 0);
    sources[15].height = 4 * kSide;  // the largest, so it is decoded first
    sources[15].data = filledBytes(15, 0);
    for (int run = 0; run < 10; ++run) {
        try {
            decodePsdPlanes(sources, 8, false, std::numeric_limits<std::int64_t>::max());
            FAIL();
        } catch (const PsFormatException& e) {
            ASSERT_EQ(e.message(), "Decoded channel has 5 bytes; expected 262144");
        }
    }
}

}  // namespace
}  // namespace tessaly
