#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Planes of layer channels and of the merged image, decompressed from their stored form
// (the bytes after the 2-byte compression code) and compressed back. Every decoded size
// is computed from the geometry, checked against `limit` before anything is allocated,
// and then required to match exactly. PackBits rows may be followed by bytes that are ignored.
// `offset` is the absolute position of `data` in the file: faults name the byte where they are.

PsBytes decodePsdChannel(PsdCompression compression, int depth, std::int64_t height, std::int64_t limit,
                         const PsBytes& data, bool large, std::int64_t width, std::int64_t offset = 0);

// Fails exactly where decodePsdChannel would, writing no plane for raw and PackBits data.
void checkPsdChannel(PsdCompression compression, int depth, std::int64_t height, std::int64_t limit,
                     const PsBytes& data, bool large, std::int64_t width, std::int64_t offset = 0);

std::vector<PsBytes> decodePsdMergedImage(int channelCount, PsdCompression compression, int depth,
                                          std::int64_t height, std::int64_t limit, const PsBytes& data,
                                          bool large, std::int64_t width, std::int64_t offset = 0);

PsBytes encodePsdChannel(PsdCompression compression, const PsBytes& plane, int depth, std::int64_t height,
                         bool large, std::int64_t width);

PsBytes encodePsdMergedImage(std::span<const PsBytes> planes, PsdCompression compression, int depth,
                             std::int64_t height, bool large, std::int64_t width);

// zlib-format streams (RFC 1950). Decoding never produces more than maxOutputBytes.
PsBytes psdZlibDecode(std::span<const std::uint8_t> data, std::size_t maxOutputBytes);
PsBytes psdZlibEncode(std::span<const std::uint8_t> data);

}  // namespace tessaly
