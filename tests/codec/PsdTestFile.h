#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly::test {

// Hand-built PSD/PSB files for exact edge cases. Every field is written as given, so a test can
// make any one of them wrong.

struct TestChannel {
    std::int16_t id = 0;
    std::uint16_t compression = 0;
    // The bytes after the compression code.
    PsBytes stored;
    // The length written in the record; by default 2 + stored.size().
    std::optional<std::int64_t> declaredLength;
};

struct TestLayer {
    PsdRectangle rectangle;
    std::vector<TestChannel> channels;
    std::string blendSignature = "8BIM";
    std::string blendMode = "norm";
    std::uint8_t opacity = 255;
    std::uint8_t clipping = 0;
    std::uint8_t flags = 0;
    PsBytes mask;
    PsBytes blendingRanges;
    std::string pascalName;
    std::vector<PsdTaggedBlock> taggedBlocks;
    // The tagged block area exactly as written; replaces taggedBlocks when set.
    std::optional<PsBytes> taggedBlockBytes;
};

struct TestDocument {
    PsdVersion version = PsdVersion::psd;
    std::uint16_t channelCount = 3;
    std::uint32_t width = 2;
    std::uint32_t height = 2;
    std::uint16_t depth = 8;
    std::uint16_t colorMode = 3;
    PsBytes colorModeData;
    // The content of the image resources section.
    PsBytes imageResources;
    // The content of the layer and mask information section.
    PsBytes layerAndMask;
    std::uint16_t mergedCompression = 0;
    // By default the raw zero planes of the header's geometry.
    std::optional<PsBytes> mergedData;
};

// The layer info content: count (negative for merged alpha), records, channel data, then `trailing`.
PsBytes layerInfoBytes(const std::vector<TestLayer>& layers, PsdVersion version, bool mergedAlpha = false,
                       const PsBytes& trailing = {});
// The layer and mask section content: layer info, global layer mask, tagged blocks.
PsBytes layerAndMaskBytes(const PsBytes& layerInfo, PsdVersion version, const PsBytes& globalLayerMask = {},
                          const std::vector<PsdTaggedBlock>& taggedBlocks = {});
PsBytes fileBytes(const TestDocument& document);

// A "luni" block holding the name.
PsdTaggedBlock unicodeNameBlock(std::u16string_view name);
PsBytes filledBytes(std::size_t count, std::uint8_t value);

}  // namespace tessaly::test
