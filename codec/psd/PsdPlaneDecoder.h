#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "primitives/PsBytes.h"
#include "primitives/PsExceptions.h"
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
    // For a plane not kept: true when it is decoded again where it is used, so that here it is only
    // walked for faults (PackBits and raw planes are not written at all).
    bool decodedLater = false;
    // True when a fault in these bytes must not fail the run: the planes are then left empty.
    bool optional = false;
    // The bytes after the 2-byte compression code, and their absolute position in the file.
    PsBytes data;
    std::int64_t offset = 0;
};

// The channel's decoded plane: its `data`, or its `stored` bytes decoded when the plane was left
// in the file. Throws PsFormatException for stored bytes that do not decode.
PsBytes psdChannelPlane(const PsdDocument& document, const PsdLayer& layer, const PsdChannel& channel);

// Bytes the source decodes to (all planes of the merged image); saturates instead of overflowing.
std::int64_t psdDecodedSize(const PsdPlaneSource& source, int depth);

struct PsdDecodedPlanes {
    // Per source, in source order: one plane per layer channel, one per merged channel.
    std::vector<std::vector<PsBytes>> planes;
    // Per source: the fault of an optional source that did not decode.
    std::vector<std::optional<PsFormatException>> faults;
};

// Decodes every source, on all cores. Throws std::bad_alloc before decoding anything when the
// planes together would need more than memoryBudget bytes. When several sources that are not
// optional are malformed, the error of the first in source order is the one thrown.
PsdDecodedPlanes decodePsdPlanes(std::span<const PsdPlaneSource> sources, int depth, bool large,
                                 std::int64_t memoryBudget);

}  // namespace tessaly
