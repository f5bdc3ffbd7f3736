#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/PsExceptions.h"
#include "primitives/PsTaggedBlockCodec.h"
#include "psd/PsdCodec.h"
#include "psd/PsdFileAssembler.h"
#include "psd/PsdHeader.h"
#include "psd/PsdLayerInfoEncoder.h"
#include "psd/PsdPlaneEncoder.h"
#include "psd/PsdTaggedBlocks.h"

namespace tessaly {

namespace {

constexpr std::size_t kMaxResourceNameLength = 255;

void validateHeader(const PsdDocument& document) {
    // Writing has no canvas area limit of its own; the dimension limits bound it.
    const std::optional<PsdHeaderProblem> problem =
        psdHeaderProblem(document.version, document.channelCount, document.width, document.height,
                         document.depth, std::numeric_limits<std::int64_t>::max());
    if (problem) throw PsWriteException(problem->message);
    // No merged planes at all: a white merged image is written in their place.
    if (!document.mergedChannels.empty() &&
        document.mergedChannels.size() != static_cast<std::size_t>(document.channelCount)) {
        throw PsWriteException("Document declares " + std::to_string(document.channelCount) +
                               " channels but provides " + std::to_string(document.mergedChannels.size()) +
                               " merged channels");
    }
}

void writeHeader(PsdFileAssembler& out, const PsdDocument& document) {
    out.writeString("8BPS");
    out.writeUint16(static_cast<std::uint16_t>(document.version));
    out.writeZeros(6);
    out.writeUint16(static_cast<std::uint64_t>(document.channelCount));
    out.writeUint32(static_cast<std::uint64_t>(document.height));
    out.writeUint32(static_cast<std::uint64_t>(document.width));
    out.writeUint16(static_cast<std::uint64_t>(document.depth));
    out.writeUint16(static_cast<std::uint16_t>(document.colorMode));
}

void writeImageResource(PsdFileAssembler& out, const PsdImageResource& resource) {
    if (resource.signature.size() != 4) {
        throw PsWriteException("image-resource signature must contain exactly four one-byte characters");
    }
    out.writeString(resource.signature);
    out.writeUint16(resource.id);
    const std::string_view name = std::string_view(resource.name).substr(0, kMaxResourceNameLength);
    out.writeUint8(name.size());
    out.writeString(name);
    // The name field, length byte included, has even length.
    if (name.size() % 2 == 0) out.writeUint8(0);
    out.writeLength(resource.data.size(), false, "image resource");
    out.writeBytes(resource.data);
    if (resource.data.size() % 2 != 0) out.writeUint8(0);
}

bool isLayerInfoBlockKey(std::string_view key) {
    return key == "Layr" || key == "Lr16" || key == "Lr32";
}

// The key of the document block that carries the layer info at this depth.
std::string_view layerInfoBlockKey(int depth) {
    if (depth == 16) return "Lr16";
    if (depth == 32) return "Lr32";
    return "Layr";
}

// Photoshop pads each document-level block to a multiple of 4 bytes without counting the
// padding, and readers such as psd-tools skip to that boundary: without it they lose every
// block after the first whose length is not a multiple of 4.
std::int64_t documentBlockPadding(std::uint64_t dataLength) {
    const std::uint64_t padded = dataLength + dataLength % 2;
    return static_cast<std::int64_t>((4 - padded % 4) % 4);
}

void writeDocumentBlocks(PsdFileAssembler& out, std::span<const PsdTaggedBlock> blocks, PsdVersion version) {
    for (const PsdTaggedBlock& block : blocks) {
        out.writeBytes(writePsdTaggedBlocks({block}, version));
        out.writeZeros(documentBlockPadding(block.data.size()));
    }
}

template <typename Drop>
std::vector<PsdTaggedBlock> blocksWithout(std::span<const PsdTaggedBlock> blocks, Drop drop) {
    std::vector<PsdTaggedBlock> kept;
    std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(kept),
                 [&drop](const PsdTaggedBlock& block) { return !drop(block); });
    return kept;
}

// The document blocks with the layer info in a block of the depth's key: in place of the first
// "Layr", "Lr16" or "Lr32" block (keeping its signature), the later ones dropped, or appended.
// The layer info is written straight into the file rather than built as block data first.
void writeBlocksWithLayerInfo(PsdFileAssembler& out, const PsdDocument& document,
                              const PsdEncodedPlanes& planes) {
    const std::vector<PsdTaggedBlock>& blocks = document.taggedBlocks;
    const auto first = std::find_if(blocks.begin(), blocks.end(), [](const PsdTaggedBlock& block) {
        return isLayerInfoBlockKey(block.key);
    });
    const std::string signature = first == blocks.end() ? "8BIM" : first->signature;
    const std::string key(layerInfoBlockKey(document.depth));
    writeDocumentBlocks(out, {blocks.begin(), first}, document.version);

    PsTaggedBlockCodec::requireFourCharacters(signature, "Tagged-block signature");
    out.writeString(signature);
    out.writeString(key);
    const bool longLength = hasPsdLongTaggedBlockLength(document.version, signature, key);
    const std::int64_t dataStart = out.length() + (longLength ? 8 : 4);
    out.writeLengthPrefixed(longLength, "Tagged block " + key,
                            [&] { writePsdLayerInfo(out, document, planes.channels); });
    // The layer info has even length, so it never needs the odd-length pad byte.
    out.writeZeros(documentBlockPadding(static_cast<std::uint64_t>(out.length() - dataStart)));

    if (first == blocks.end()) return;
    const auto isLayerInfo = [](const PsdTaggedBlock& block) { return isLayerInfoBlockKey(block.key); };
    writeDocumentBlocks(out, blocksWithout({first + 1, blocks.end()}, isLayerInfo), document.version);
}

void writeLayerAndMaskContent(PsdFileAssembler& out, const PsdDocument& document,
                              const PsdEncodedPlanes& planes) {
    const bool large = document.isLarge();
    const std::string_view key = layerInfoBlockKey(document.depth);
    const bool hasBlock = std::any_of(document.taggedBlocks.begin(), document.taggedBlocks.end(),
                                      [key](const PsdTaggedBlock& block) { return block.key == key; });
    if (!document.layers.empty() && (document.depth == 16 || document.depth == 32 || hasBlock)) {
        out.writeLength(0, large, "layer info");
        out.writeLength(document.globalLayerMask.size(), false, "global layer mask");
        out.writeBytes(document.globalLayerMask);
        writeBlocksWithLayerInfo(out, document, planes);
        return;
    }
    out.writeLengthPrefixed(large, "layer info", [&] { writePsdLayerInfo(out, document, planes.channels); });
    out.writeLength(document.globalLayerMask.size(), false, "global layer mask");
    out.writeBytes(document.globalLayerMask);
    // Here there are no layers: a block of the depth's key would bring back stale ones.
    const auto isStale = [key](const PsdTaggedBlock& block) { return block.key == key; };
    writeDocumentBlocks(out, blocksWithout(document.taggedBlocks, isStale), document.version);
}

}  // namespace

PsBytes PsdCodec::encode(const PsdDocument& document) {
    validateHeader(document);
    const PsdEncodedPlanes planes = encodePsdPlanes(document);
    PsdFileAssembler out;
    writeHeader(out, document);
    out.writeLength(document.colorModeData.size(), false, "color mode data");
    out.writeBytes(document.colorModeData);
    out.writeLengthPrefixed(false, "image resources", [&] {
        for (const PsdImageResource& resource : document.imageResources) writeImageResource(out, resource);
    });
    const bool empty =
        document.layers.empty() && document.globalLayerMask.empty() && document.taggedBlocks.empty();
    if (empty) {
        out.writeLength(0, document.isLarge(), "layer and mask information");
    } else {
        out.writeLengthPrefixed(document.isLarge(), "layer and mask information",
                                [&] { writeLayerAndMaskContent(out, document, planes); });
    }
    out.writeUint16(static_cast<std::uint16_t>(document.mergedCompression));
    out.writeBytes(planes.merged.stored());
    return out.finish();
}

}  // namespace tessaly
