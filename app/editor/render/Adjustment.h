#pragma once

#include <functional>
#include <optional>

#include <QRgb>

#include "psd/PsdDocument.h"

namespace tessaly {

// Rewrites a row of opaque pixels with an adjustment's colour change.
using ColorMapping = std::function<void(QRgb* row, int count)>;

// The colour change of an adjustment layer when the renderer applies its kind (levels, curves,
// hue/saturation, brightness/contrast, invert, exposure) and its settings read; else nothing.
std::optional<ColorMapping> adjustmentMapping(const PsdLayer& layer);

}  // namespace tessaly
