#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QRgb>

#include "primitives/PsToneCurve.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Rewrites a row of opaque pixels with an adjustment's colour change.
using ColorMapping = std::function<void(QRgb* row, int count)>;

// The colour change of an adjustment layer when the renderer applies its kind (levels, curves,
// hue/saturation, brightness/contrast, invert, exposure) and its settings read; else nothing.
std::optional<ColorMapping> adjustmentMapping(const PsdLayer& layer);

// A natural cubic spline through points of 0 to 255 each, as Photoshop draws its curves and
// the contours of layer effects.
std::array<std::uint8_t, 256> toneCurveTable(std::vector<PsToneCurvePoint> points);

}  // namespace tessaly
