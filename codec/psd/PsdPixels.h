#pragma once

#include <array>
#include <cstdint>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Straight (not premultiplied) 8-bit sRGB pixels, R G B A each, rows top to bottom.
struct PsdRgbaImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    PsBytes pixels;

    bool operator==(const PsdRgbaImage&) const = default;
};

// Layer planes to display pixels and back. Pure functions, safe from any thread.
class PsdPixels {
public:
    PsdPixels() = delete;

    // The layer's colour channels in the document's mode and depth, with alpha from the
    // transparency channel (opaque without one). Masks and extra channels are ignored.
    static PsdRgbaImage decodeLayer(const PsdDocument& document, const PsdLayer& layer);
    // Planes R, G, B and A of width x height bytes each; alpha is not applied to the colours.
    static std::array<PsBytes, 4> encodeRgb(const PsdRgbaImage& image);
};

}  // namespace tessaly
