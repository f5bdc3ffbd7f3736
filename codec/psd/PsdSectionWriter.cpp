#include "psd/PsdSectionWriter.h"

#include <limits>
#include <string>

#include "primitives/PsExceptions.h"

namespace tessaly {

void requireLengthFits(std::uint64_t length, bool large, std::string_view label) {
    // 64-bit fields are read back as signed values, so their top bit must stay clear.
    const std::uint64_t limit = large ? std::numeric_limits<std::int64_t>::max() : 0xFFFFFFFFu;
    if (length <= limit) return;
    throw PsWriteException(std::string(label) + " length " + std::to_string(length) + " does not fit its " +
                           (large ? "64" : "32") + "-bit field");
}

void writeCheckedLength(PsBinaryWriter& writer, std::uint64_t length, bool large, std::string_view label) {
    requireLengthFits(length, large, label);
    writer.writeLength(length, large);
}

}  // namespace tessaly
