#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaly {

// Filters one row of 8-bit RGBA (four bytes per pixel) for a PNG image: writes the filter type
// byte and the filtered bytes to out[0 .. rowBytes]. Picks, of None, Sub, Up, Average and Paeth,
// the filter whose output has the smallest sum of absolute values read as signed bytes.
// `previous` is the row above; for the first row pass a row of zeros.
void filterRgbaRow(const std::uint8_t* row, const std::uint8_t* previous, std::size_t rowBytes,
                   std::uint8_t* out);

}  // namespace tessaly
