#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tessaly {

// The most bytes deflateFilteredRows writes for `inputBytes` bytes of input.
std::size_t deflateFilteredRowsBound(std::size_t inputBytes);

// Compresses filtered PNG rows as raw deflate blocks (RFC 1951) into `out`, which has room for
// deflateFilteredRowsBound bytes; returns how many it wrote. Matches are runs of one byte and
// repeats of the pixel before (distances 1 and 4), which is what filtered RGBA rows hold; each
// block gets its own Huffman codes, or is stored when that is smaller. The output ends on a byte:
// with the final block when `last`, else with an empty stored block, so parts compressed apart
// join in order into one stream.
std::size_t deflateFilteredRows(std::span<const std::uint8_t> input, bool last, std::uint8_t* out);

}  // namespace tessaly
