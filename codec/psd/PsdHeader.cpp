#include "psd/PsdHeader.h"

#include <cctype>

namespace tessaly {

namespace {

std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

std::optional<std::string> psdHeaderProblem(PsdVersion version, std::int64_t channelCount, std::int64_t width,
                                            std::int64_t height, std::int64_t depth, std::int64_t areaLimit) {
    if (channelCount < 1 || channelCount > 56) return "Channel count must be between 1 and 56";
    const std::int64_t maxDimension = version == PsdVersion::psb ? kPsbMaxDimension : kPsdMaxDimension;
    if (width < 1 || height < 1 || width > maxDimension || height > maxDimension) {
        return upperCase(psdName(version)) + " dimensions must be between 1 and " +
               std::to_string(maxDimension) + " pixels";
    }
    const std::int64_t area = width * height;
    if (area > areaLimit) {
        return "Canvas area " + std::to_string(area) + " exceeds the configured limit " +
               std::to_string(areaLimit);
    }
    if (depth != 1 && depth != 8 && depth != 16 && depth != 32) return "Depth must be 1, 8, 16, or 32 bits";
    return std::nullopt;
}

}  // namespace tessaly
