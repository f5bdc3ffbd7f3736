#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// One pattern of the document's pattern blocks ("Patt", "Pat2", "Pat3"), as 8-bit planes.
struct PsdPattern {
    // The unique id that pattern overlays and strokes name it by ("Idnt").
    std::string id;
    PsdColorMode mode = PsdColorMode::rgb;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // One plane per colour channel of the mode, then the transparency when the pattern has one.
    std::vector<PsBytes> planes;
};

// The patterns of a document's pattern blocks. Patterns of modes other than RGB and grey, of
// other depths than 8 bits, or that do not read are left out; a fault in one pattern leaves the
// others.
std::vector<PsdPattern> readPsdPatterns(const PsdDocument& document);

}  // namespace tessaly
