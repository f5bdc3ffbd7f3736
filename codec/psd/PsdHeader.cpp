/*
 * Checks PSD or PSB header values and reports the first rule they break, with a message and the
 * file offset of the field to blame. The checks run in a fixed order (channels, dimensions, area,
 * depth), so a header with several faults reports only the earliest.
 */
#include "psd/PsdHeader.h"

#include <cctype>

namespace tessaly {

namespace {

// Each char is cast to unsigned char first, because std::toupper accepts only unsigned char values
// or EOF.
std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

std::optional<PsdHeaderProblem> psdHeaderProblem(PsdVersion version, std::int64_t channelCount,
                                                 std::int64_t width, std::int64_t height, std::int64_t depth,
                                                 std::int64_t areaLimit) {
    constexpr std::int64_t kChannelsField = 12, kHeightField = 14, kWidthField = 18, kDepthField = 22;
    if (channelCount < 1 || channelCount > 56)
        return PsdHeaderProblem{"Channel count must be between 1 and 56", kChannelsField};
    const std::int64_t maxDimension = version == PsdVersion::psb ? kPsbMaxDimension : kPsdMaxDimension;
    const bool heightFits = height >= 1 && height <= maxDimension;
    // Height is tested first, so it is the field blamed when both sides are out of range; a PSD
    // width of 40000 with height 100 blames the width field.
    if (!heightFits || width < 1 || width > maxDimension) {
        return PsdHeaderProblem{upperCase(psdName(version)) + " dimensions must be between 1 and " +
                                    std::to_string(maxDimension) + " pixels",
                                heightFits ? kWidthField : kHeightField};
    }
    // Both sides are at most 300000 here, so the product fits in int64; 20000 by 6000 gives
    // 120000000.
    const std::int64_t area = width * height;
    if (area > areaLimit) {
        return PsdHeaderProblem{"Canvas area " + std::to_string(area) + " exceeds the configured limit " +
                                    std::to_string(areaLimit),
                                kHeightField};
    }
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32)
        return PsdHeaderProblem{"Depth must be 1, 8, 16, or 32 bits", kDepthField};
    return std::nullopt;
}

}  // namespace tessaly
