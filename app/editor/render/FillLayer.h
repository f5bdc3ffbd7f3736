#pragma once

#include <optional>

#include <QColor>
#include <QRectF>

#include "primitives/PsDescriptor.h"
#include "psd/PsdDocument.h"

namespace tessaly {

class RenderCanvas;

// A number item of a descriptor (double, unit float or integer), or nothing.
std::optional<double> descriptorNumber(const PsDescriptor& descriptor, std::string_view key);
// descriptorNumber, or `fallback` where the key is missing.
double descriptorNumberOr(const PsDescriptor& descriptor, std::string_view key, double fallback);
// A unit value (0 to 1, clamped) as an 8-bit level.
int unitByte(double unit);

// The colour of a descriptor colour object ("RGBC", "HSBC", "Grsc", "CMYC", "LbCl"), or nothing.
std::optional<QColor> descriptorColor(const PsDescriptor& color);

// Paints a solid colour or gradient fill layer from its settings over `area` (document pixels).
// False, and nothing painted, for pattern fills, noise gradients and settings that do not read.
bool paintFillLayer(RenderCanvas& canvas, const PsdDocument& document, const PsdLayer& layer,
                    const QRectF& area);

}  // namespace tessaly
