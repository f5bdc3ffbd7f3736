#include "psd/PsdChannelCompression.h"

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

// Inflates into a buffer of exactly `expected` bytes; returns how many the stream produced.
std::size_t decodeZip(const PsBytes& data, PsByteBuffer& output) {
    try {
        return psdZlibDecodeInto(data.span(), output.span());
    } catch (const PsMalformedDataError& e) {
        throw PsFormatException(std::string("Invalid ZIP channel data: ") + e.what());
    }
}

std::string sizeMismatch(const char* what, std::uint64_t length, std::uint64_t expected) {
    return std::string(what) + " has " + std::to_string(length) + " bytes; expected " +
           std::to_string(expected);
}

[[noreturn]] void unsupported(PsdCompression compression) {
    throw PsFormatException("Unsupported compression method " +
                            std::to_string(static_cast<unsigned>(compression)));
}

// The stored planes of one decompression, undone per plane when predicted.
PsBytes inflatePlanes(const PsBytes& data, std::uint64_t total, bool predicted, const char* what,
                      std::uint64_t planeSize, int depth, std::int64_t width, std::int64_t height) {
    PsByteBuffer output(static_cast<std::size_t>(total));
    const std::size_t produced = decodeZip(data, output);
    if (produced != total) throw PsFormatException(sizeMismatch(what, produced, total));
    if (predicted && planeSize > 0) {
        for (std::uint64_t start = 0; start < total; start += planeSize) {
            undoPsdPrediction(output.span().subspan(start, planeSize), width, height, depth);
        }
    }
    return output.freeze();
}

}  // namespace

PsBytes decodePsdChannel(PsdCompression compression, int depth, std::int64_t height, std::int64_t limit,
                         const PsBytes& data, bool large, std::int64_t width) {
    const auto geometry = planeGeometry<PsFormatException>(depth, width, height);
    const std::uint64_t size = geometry.size;
    if (exceeds(size, limit)) {
        throw PsFormatException("Decoded channel size " + std::to_string(size) +
                                " exceeds the configured limit");
    }
    PsBytes plane;
    switch (compression) {
        case PsdCompression::raw:
            plane = data;
            break;
        case PsdCompression::rle:
            plane = PsPackBitsCodec::decodeRows(data, geometry.rowBytes, height, large);
            break;
        case PsdCompression::zip:
        case PsdCompression::zipPrediction:
            plane = inflatePlanes(data, size, compression == PsdCompression::zipPrediction, "Decoded channel",
                                  size, depth, width, height);
            break;
        default:
            unsupported(compression);
    }
    if (plane.size() != size) throw PsFormatException(sizeMismatch("Decoded channel", plane.size(), size));
    // A raw plane must not keep the whole file alive.
    return compression == PsdCompression::raw ? PsBytes::copyOf(plane.span()) : plane;
}

std::vector<PsBytes> decodePsdMergedImage(int channelCount, PsdCompression compression, int depth,
                                          std::int64_t height, std::int64_t limit, const PsBytes& data,
                                          bool large, std::int64_t width) {
    const auto geometry = planeGeometry<PsFormatException>(depth, width, height);
    if (channelCount < 0) throw PsFormatException("Channel count cannot be negative");
    const std::uint64_t planeSize = geometry.size;
    const std::uint64_t total = saturatingProduct(planeSize, static_cast<std::uint64_t>(channelCount));
    if (exceeds(total, limit)) {
        throw PsFormatException("Decoded merged image size " + std::to_string(total) +
                                " exceeds the configured limit");
    }
    PsBytes all;
    switch (compression) {
        case PsdCompression::raw:
            all = data;
            break;
        case PsdCompression::rle:
            // One count table covers the rows of all planes in channel order.
            all = PsPackBitsCodec::decodeRows(data, geometry.rowBytes,
                                              clampToInt64(saturatingProduct(channelCount, height)), large);
            break;
        case PsdCompression::zip:
        case PsdCompression::zipPrediction:
            all = inflatePlanes(data, total, compression == PsdCompression::zipPrediction,
                                "Decoded merged image", planeSize, depth, width, height);
            break;
        default:
            unsupported(compression);
    }
    if (all.size() != total) throw PsFormatException(sizeMismatch("Decoded merged image", all.size(), total));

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
