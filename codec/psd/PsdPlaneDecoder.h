#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

inline constexpr std::int64_t kPsdPlaneSizeLimit = 1073741824;

// The stored bytes of one layer channel, or of the whole merged image, found by the structure
// walk and decoded afterwards.
struct PsdPlaneSource {
    PsdCompression compression = PsdCompression::raw;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // 0 for a layer channel; the document's channel count for the merged image.
    int mergedChannelCount = 0;
    // False for planes that are only checked: the result is dropped as soon as it is decoded.
    bool keep = true;
    // The bytes after the 2-byte compression code.
    PsBytes data;
};

// Bytes the source decodes to (all planes of the merged image); saturates instead of overflowing.
std::int64_t psdDecodedSize(const PsdPlaneSource& source, int depth);

// Decodes every source, on all cores, into its planes (one per layer channel, one per merged
// channel), in source order. Throws std::bad_alloc before decoding anything when the planes
// together would need more than memoryBudget bytes. When several sources are malformed, the
// error of the first in source order is the one thrown.
std::vector<std::vector<PsBytes>> decodePsdPlanes(std::span<const PsdPlaneSource> sources, int depth,
                                                  bool large, std::int64_t memoryBudget);

}  // namespace tessaly
