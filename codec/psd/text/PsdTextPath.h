#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "psd/text/PsdTextContent.h"

namespace tessaly {

struct PsdDocument;
struct PsdTypeTool;

// A text set on a path with the type tool. The path is stored only in the document's "Txt2"
// engine data; the layer's own data shows a box in its place.
struct PsdTextPath {
    // Cubic Bezier segments (start, two control points, end) in the layer's text space, the space
    // its type tool's transform takes to the document.
    std::vector<std::array<PsdTextPoint, 4>> segments;
    // Where the text may run: a segment's index plus the curve parameter within it.
    double start = 0;
    double end = 0;
    // Set on the other side of the path, running the other way.
    bool flipped = false;

    bool operator==(const PsdTextPath&) const = default;
};

// The paths of the document's texts on a path, by their text index (a type tool's "TextIndex"),
// from the data of a "Txt2" block. Frames of other kinds are left out; data that does not parse
// gives none.
std::map<std::int64_t, PsdTextPath> decodePsdTextPaths(std::span<const std::uint8_t> txt2);
// The document's texts on a path, from its last "Txt2" block.
std::map<std::int64_t, PsdTextPath> psdTextPaths(const PsdDocument& document);
// The type tool's "TextIndex", when it is a whole number.
std::optional<std::int64_t> psdTextIndex(const PsdTypeTool& tool);

}  // namespace tessaly
