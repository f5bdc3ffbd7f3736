#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "psd/PsdDocument.h"

namespace tessaly {

inline constexpr std::int64_t kPsdMaxDimension = 30000;
inline constexpr std::int64_t kPsbMaxDimension = 300000;
inline constexpr std::int64_t kPsdDecodeAreaLimit = 100000000;

struct PsdHeaderProblem {
    std::string message;
    // The header field that breaks the rule: its offset in the file.
    std::int64_t offset = 0;
};

// The first header rule the values break, or nothing when all hold. Decoding and encoding share
// the rules; each passes its own area limit and exception type.
std::optional<PsdHeaderProblem> psdHeaderProblem(PsdVersion version, std::int64_t channelCount,
                                                 std::int64_t width, std::int64_t height, std::int64_t depth,
                                                 std::int64_t areaLimit);

}  // namespace tessaly
