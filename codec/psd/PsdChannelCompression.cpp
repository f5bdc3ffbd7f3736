#include "psd/PsdChannelCompression.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "primitives/PsExceptions.h"
#include "primitives/PsPackBitsCodec.h"
#include "psd/PsdPrediction.h"
#include "psd/PsdZlib.h"

namespace tessaly {

namespace {

// Plane sizes from geometry; products that overflow saturate, so they exceed every limit.
struct PlaneGeometry {
    std::int64_t rowBytes = 0;
    std::uint64_t size = 0;
};

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return a * b;
}

std::int64_t clampToInt64(std::uint64_t v) {
    const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(v < max ? v : max);
}

std::string geometryText(int depth, std::int64_t width, std::int64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " at " + std::to_string(depth) + "-bit";
}

// Negative geometry is the caller's fault; E is the exception kind of the direction.
template <typename E>
PlaneGeometry planeGeometry(int depth, std::int64_t width, std::int64_t height) {
    if (depth < 0 || width < 0 || height < 0) {
        throw E("Channel geometry cannot be negative: " + geometryText(depth, width, height));
    }
    const auto bits = saturatingProduct(static_cast<std::uint64_t>(depth), static_cast<std::uint64_t>(width));
    const std::uint64_t rowBytes = bits / 8 + (bits % 8 != 0 ? 1 : 0);
    return {clampToInt64(rowBytes), saturatingProduct(rowBytes, static_cast<std::uint64_t>(height))};
}

bool exceeds(std::uint64_t size, std::int64_t limit) {
    return limit < 0 || size > static_cast<std::uint64_t>(limit);
}

// Where a plane's stored bytes begin in the file, so every fault names an absolute byte.
struct StoredPlanes {
    const PsBytes& data;
    std::int64_t offset;

    [[noreturn]] void fail(const std::string& message, std::int64_t at = 0) const {
        throw PsFormatException(message, offset + at, data);
    }
};

PlaneGeometry planeGeometry(const StoredPlanes& stored, int depth, std::int64_t width, std::int64_t height) {
    try {
        return planeGeometry<PsFormatException>(depth, width, height);
    } catch (const PsFormatException& e) {
        stored.fail(e.message());
    }
}

// Inflates into a buffer of exactly `expected` bytes; returns how many the stream produced.
std::size_t decodeZip(const StoredPlanes& stored, PsByteBuffer& output) {
    try {
        return psdZlibDecodeInto(stored.data.span(), output.span());
    } catch (const PsMalformedDataError& e) {
        stored.fail(std::string("Invalid ZIP channel data: ") + e.what());
    }
}

std::string sizeMismatch(const char* what, std::uint64_t length, std::uint64_t expected) {
    return std::string(what) + " has " + std::to_string(length) + " bytes; expected " +
           std::to_string(expected);
}

[[noreturn]] void unsupported(const StoredPlanes& stored, PsdCompression compression) {
    stored.fail("Unsupported compression method " + std::to_string(static_cast<unsigned>(compression)));
}

// The stored planes of one decompression, undone per plane when predicted.
PsBytes inflatePlanes(const StoredPlanes& stored, std::uint64_t total, bool predicted, const char* what,
                      std::uint64_t planeSize, int depth, std::int64_t width, std::int64_t height) {
    PsByteBuffer output(static_cast<std::size_t>(total));
    const std::size_t produced = decodeZip(stored, output);
    if (produced != total) stored.fail(sizeMismatch(what, produced, total));
    if (predicted && planeSize > 0) {
        try {
            for (std::uint64_t start = 0; start < total; start += planeSize) {
                undoPsdPrediction(output.span().subspan(start, planeSize), width, height, depth);
            }
        } catch (const PsFormatException& e) {
            stored.fail(e.message());
        }
    }
    return output.freeze();
}

// A raw plane must be exactly its size: a fault is where the bytes run out or where extra ones begin.
void requireRawSize(const StoredPlanes& stored, const char* what, std::uint64_t size) {
    const std::uint64_t length = stored.data.size();
    if (length != size)
        stored.fail(sizeMismatch(what, length, size), static_cast<std::int64_t>(std::min(length, size)));
}

// PackBits rows; bytes after the last row are ignored, as they are after a full row.
PsBytes decodeRleRows(const StoredPlanes& stored, std::int64_t rowBytes, std::int64_t rows, bool large) {
    return PsPackBitsCodec::decodeRowsPrefix(stored.data, rowBytes, rows, large, stored.offset).bytes;
}

// One channel's geometry, refused before anything is decoded when the plane would pass `limit`.
PlaneGeometry channelGeometry(const StoredPlanes& stored, int depth, std::int64_t width, std::int64_t height,
                              std::int64_t limit) {
    const auto geometry = planeGeometry(stored, depth, width, height);
    if (exceeds(geometry.size, limit))
        stored.fail("Decoded channel size " + std::to_string(geometry.size) +
                    " exceeds the configured limit");
    return geometry;
}

}  // namespace

PsBytes decodePsdChannel(PsdCompression compression, int depth, std::int64_t height, std::int64_t limit,
                         const PsBytes& data, bool large, std::int64_t width, std::int64_t offset) {
    const StoredPlanes stored{data, offset};
    const auto geometry = channelGeometry(stored, depth, width, height, limit);
    const std::uint64_t size = geometry.size;
    switch (compression) {
        case PsdCompression::raw:
            requireRawSize(stored, "Decoded channel", size);
            // A raw plane must not keep the whole file alive.
            return PsBytes::copyOf(data.span());
        case PsdCompression::rle:
            return decodeRleRows(stored, geometry.rowBytes, height, large);
        case PsdCompression::zip:
        case PsdCompression::zipPrediction:
            return inflatePlanes(stored, size, compression == PsdCompression::zipPrediction,
                                 "Decoded channel", size, depth, width, height);
    }
    unsupported(stored, compression);
}

void checkPsdChannel(PsdCompression compression, int depth, std::int64_t height, std::int64_t limit,
                     const PsBytes& data, bool large, std::int64_t width, std::int64_t offset) {
    if (compression != PsdCompression::rle && compression != PsdCompression::raw) {
        decodePsdChannel(compression, depth, height, limit, data, large, width, offset);
        return;
    }
    const StoredPlanes stored{data, offset};
    const auto geometry = channelGeometry(stored, depth, width, height, limit);
    if (compression == PsdCompression::raw) {
        requireRawSize(stored, "Decoded channel", geometry.size);
    } else {
        PsPackBitsCodec::checkRows(data, geometry.rowBytes, height, large, offset);
    }
}

std::vector<PsBytes> decodePsdMergedImage(int channelCount, PsdCompression compression, int depth,
                                          std::int64_t height, std::int64_t limit, const PsBytes& data,
                                          bool large, std::int64_t width, std::int64_t offset) {
    const StoredPlanes stored{data, offset};
    const auto geometry = planeGeometry(stored, depth, width, height);
    if (channelCount < 0) stored.fail("Channel count cannot be negative");
    const std::uint64_t planeSize = geometry.size;
    const std::uint64_t total = saturatingProduct(planeSize, static_cast<std::uint64_t>(channelCount));
    if (exceeds(total, limit)) {
        stored.fail("Decoded merged image size " + std::to_string(total) + " exceeds the configured limit");
    }
    PsBytes all;
    switch (compression) {
        case PsdCompression::raw:
            requireRawSize(stored, "Decoded merged image", total);
            all = data;
            break;
        case PsdCompression::rle:
            // One count table covers the rows of all planes in channel order.
            all = decodeRleRows(stored, geometry.rowBytes,
                                clampToInt64(saturatingProduct(channelCount, height)), large);
            break;
        case PsdCompression::zip:
        case PsdCompression::zipPrediction:
            all = inflatePlanes(stored, total, compression == PsdCompression::zipPrediction,
                                "Decoded merged image", planeSize, depth, width, height);
            break;
        default:
            unsupported(stored, compression);
    }

    std::vector<PsBytes> planes;
    planes.reserve(static_cast<std::size_t>(channelCount));
    for (int c = 0; c < channelCount; ++c) {
        PsBytes plane =
            all.slice(static_cast<std::size_t>(c * planeSize), static_cast<std::size_t>(planeSize));
        // Raw planes are copied out of the file; decoded planes share the one buffer made for them.
        planes.push_back(compression == PsdCompression::raw ? PsBytes::copyOf(plane.span())
                                                            : std::move(plane));
    }
    return planes;
}

PsBytes encodePsdChannel(PsdCompression compression, const PsBytes& plane, int depth, std::int64_t height,
                         bool large, std::int64_t width) {
    const auto geometry = planeGeometry<PsWriteException>(depth, width, height);
    if (plane.size() != geometry.size) {
        throw PsWriteException("Channel has " + std::to_string(plane.size()) + " bytes; " +
                               geometryText(depth, width, height) + " requires " +
                               std::to_string(geometry.size));
    }
    switch (compression) {
        case PsdCompression::raw:
            return plane;
        case PsdCompression::rle:
            return PsPackBitsCodec::encodeRows(plane.span(), geometry.rowBytes, height, large);
        case PsdCompression::zip:
            return psdZlibEncode(plane.span());
        case PsdCompression::zipPrediction:
            return psdZlibEncode(applyPsdPrediction(plane.span(), width, height, depth).span());
    }
    throw PsWriteException("Unsupported compression method " +
                           std::to_string(static_cast<unsigned>(compression)));
}

PsBytes encodePsdMergedImage(std::span<const PsBytes> planes, PsdCompression compression, int depth,
                             std::int64_t height, bool large, std::int64_t width) {
    const auto geometry = planeGeometry<PsWriteException>(depth, width, height);
    for (const PsBytes& plane : planes) {
        if (plane.size() != geometry.size) {
            throw PsWriteException("Merged channel has " + std::to_string(plane.size()) +
                                   " bytes; expected " + std::to_string(geometry.size));
        }
    }
    const auto planeSize = static_cast<std::size_t>(geometry.size);
    PsByteBuffer joined(planeSize * planes.size());
    for (std::size_t c = 0; c < planes.size(); ++c) {
        const auto target = joined.span().subspan(c * planeSize, planeSize);
        if (compression == PsdCompression::zipPrediction) {
            applyPsdPredictionInto(planes[c].span(), target, width, height, depth);
        } else if (planeSize > 0) {
            std::memcpy(target.data(), planes[c].data(), planes[c].size());
        }
    }
    PsBytes all = joined.freeze();
    switch (compression) {
        case PsdCompression::raw:
            return all;
        case PsdCompression::rle:
            return PsPackBitsCodec::encodeRows(all.span(), geometry.rowBytes,
                                               clampToInt64(saturatingProduct(height, planes.size())), large);
        case PsdCompression::zip:
        case PsdCompression::zipPrediction:
            return psdZlibEncode(all.span());
    }
    throw PsWriteException("Unsupported compression method " +
                           std::to_string(static_cast<unsigned>(compression)));
}

}  // namespace tessaly
