#pragma once

#include <cstdint>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBytes.h"
#include "primitives/PsDescriptor.h"

namespace tessaly {

// Limits that bound a hostile descriptor: recursion depth, and the total of all item, list and
// array counts of one top-level decode (checked before anything is allocated for them).
struct PsDescriptorDecodeOptions {
    int maxDepth = 64;
    std::int64_t maxValueCount = 1'000'000;
};

struct PsDescriptorPrefix {
    std::int64_t length = 0;  // bytes the descriptor occupies
    PsDescriptor descriptor;
};

// Decodes action descriptors into trees and encodes trees back to the exact byte form they
// came from. Faults are PsFormatException (decoding) and PsWriteException (encoding).
class PsDescriptorCodec {
public:
    // Decodes one descriptor at the reader's position and leaves the reader after it.
    static PsDescriptor decodeReader(PsBinaryReader& reader, const PsDescriptorDecodeOptions& options = {});
    // Decodes one descriptor from the start of `bytes`; what follows it is the caller's business.
    static PsDescriptorPrefix decodePrefix(const PsBytes& bytes,
                                           const PsDescriptorDecodeOptions& options = {});
    static PsBytes encode(const PsDescriptor& descriptor);
};

}  // namespace tessaly
