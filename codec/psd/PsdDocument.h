#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/PsBytes.h"
#include "primitives/PsTaggedBlock.h"

namespace tessaly {

enum class PsdVersion : std::uint16_t { psd = 1, psb = 2 };
enum class PsdColorMode : std::uint16_t {
    bitmap = 0,
    grayscale = 1,
    indexed = 2,
    rgb = 3,
    cmyk = 4,
    multichannel = 7,
    duotone = 8,
    lab = 9
};
enum class PsdCompression : std::uint16_t { raw = 0, rle = 1, zip = 2, zipPrediction = 3 };
enum class PsdSectionType : std::uint32_t {
    other = 0,
    openFolder = 1,
    closedFolder = 2,
    boundingDivider = 3
};

// Each enumeration has one table of (value, name) in declaration order, used for lookups by
// code (first match wins), for names and for encoding.
std::string_view psdName(PsdVersion v);
std::string_view psdName(PsdColorMode v);
std::string_view psdName(PsdCompression v);
std::string_view psdName(PsdSectionType v);
std::optional<PsdVersion> psdVersionFromCode(std::uint32_t code);
std::optional<PsdColorMode> psdColorModeFromCode(std::uint32_t code);
std::optional<PsdCompression> psdCompressionFromCode(std::uint32_t code);
std::optional<PsdSectionType> psdSectionTypeFromCode(std::uint32_t code);

// Colour channels (ids 0..n-1) of the colour mode: 3 for RGB and Lab, 4 for CMYK, else 1.
int baseChannelCount(PsdColorMode mode);

// Bytes per row of a plane: 1-bit rows are padded to whole bytes.
constexpr std::int64_t psdRowBytes(int depth, std::int64_t width) {
    return (depth * width + 7) / 8;
}

struct PsdRectangle {
    std::int32_t top = 0;
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;

    // Clamped to 0..2147483647; every consumer that sizes pixel data uses these.
    std::int64_t width() const;
    std::int64_t height() const;

    bool operator==(const PsdRectangle&) const = default;
};

struct PsdChannel {
    // 0.. colour channels, -1 transparency, -2 user mask, -3 real user mask.
    std::int16_t id = 0;
    // The decoded plane at the document depth, sized by the channel rectangle rule; empty
    // when the plane was left in the file (see `stored`).
    PsBytes data;
    PsdCompression compression = PsdCompression::rle;
    // The bytes after the compression code as the file stores them, for a plane decoded where
    // it is used instead of kept (PsdCodec::decodeDeferringLayerPlanes, psdChannelPlane).
    PsBytes stored;

    bool operator==(const PsdChannel&) const = default;
};

struct PsdLayerMask {
    PsdRectangle rectangle;
    std::optional<PsdRectangle> realRectangle;
    // The whole mask record as read; written back unchanged.
    PsBytes data;

    bool operator==(const PsdLayerMask&) const = default;
};

using PsdTaggedBlock = PsTaggedBlock;

struct PsdImageResource {
    std::uint16_t id = 0;
    std::string name;  // Pascal name, one Latin-1 character per byte
    std::string signature = "8BIM";
    PsBytes data;

    bool operator==(const PsdImageResource&) const = default;
};

// The bit of a layer record's flags that hides the layer.
inline constexpr std::uint8_t kPsdHiddenFlag = 0x02;

struct PsdLayer {
    PsdRectangle rectangle;
    std::u16string name;
    std::vector<PsdChannel> channels;
    std::string blendMode = "norm";
    std::uint8_t opacity = 255;
    std::uint8_t clipping = 0;
    std::uint8_t flags = 0;
    std::optional<PsdLayerMask> mask;
    PsBytes blendingRanges;
    std::vector<PsdTaggedBlock> taggedBlocks;

    // The first channel with this id, or null.
    const PsdChannel* channel(std::int16_t id) const;
    // The last block with this key, or null: a later duplicate wins everywhere.
    const PsdTaggedBlock* taggedBlock(std::string_view key) const;
    // From "lsct", else "lsdk"; anything unreadable is `other`.
    PsdSectionType sectionType() const;
    // The rectangle that sizes the plane of channel `id`.
    PsdRectangle channelRectangle(std::int16_t id) const;

    bool operator==(const PsdLayer&) const = default;
};

struct PsdDocument {
    PsdVersion version = PsdVersion::psd;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int channelCount = 0;
    int depth = 8;
    PsdColorMode colorMode = PsdColorMode::rgb;
    PsBytes colorModeData;
    std::vector<PsdImageResource> imageResources;
    // File order: the first layer is the bottom of the stack.
    std::vector<PsdLayer> layers;
    // Empty when the file's merged image is missing or does not decode; mergedImageFault says why.
    std::vector<PsBytes> mergedChannels;
    PsdCompression mergedCompression = PsdCompression::raw;
    std::optional<std::string> mergedImageFault;
    bool hasMergedAlpha = false;
    PsBytes globalLayerMask;
    std::vector<PsdTaggedBlock> taggedBlocks;

    bool isLarge() const { return version == PsdVersion::psb; }

    bool operator==(const PsdDocument&) const = default;
};

}  // namespace tessaly
