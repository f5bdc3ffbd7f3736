#pragma once

#include <cstdint>
#include <span>

#include "primitives/PsBytes.h"

namespace tessaly {

// The ZIP prediction filters of PSD planes, row by row: byte differences at 8 bits, big-endian
// sample differences at 16 bits, and at 32 bits byte differences over the row split into
// four byte planes. Other depths pass unchanged; 1-bit planes cannot be predicted.

// Undoes the filter in place. A buffer that is not exactly width x height samples is left
// alone, so the caller's size check reports it.
void undoPsdPrediction(std::span<std::uint8_t> data, std::int64_t width, std::int64_t height, int depth);

// Writes the filtered plane to `out`, which has the input's size; the input is not modified.
void applyPsdPredictionInto(std::span<const std::uint8_t> plane, std::span<std::uint8_t> out,
                            std::int64_t width, std::int64_t height, int depth);
PsBytes applyPsdPrediction(std::span<const std::uint8_t> plane, std::int64_t width, std::int64_t height,
                           int depth);

}  // namespace tessaly
