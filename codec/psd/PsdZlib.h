#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tessaly {

// Inflates a zlib stream into `output` and returns the bytes produced, at most output.size().
// Bad data and a stream that would produce more throw PsMalformedDataError with the reason;
// a decompressor that cannot be allocated throws std::bad_alloc. Safe to call from any thread.
std::size_t psdZlibDecodeInto(std::span<const std::uint8_t> data, std::span<std::uint8_t> output);

}  // namespace tessaly
