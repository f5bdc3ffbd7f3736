#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdChannelCompression.h"
#include "psd/PsdCodec.h"
#include "psd/PsdHeader.h"
#include "psd/PsdLayerInfoEncoder.h"
#include "psd/PsdSectionWriter.h"
#include "psd/PsdTaggedBlocks.h"

namespace tessaly {

namespace {

constexpr std::size_t kMaxResourceNameLength = 255;

void validateHeader(const PsdDocument& document) {
    // Writing has no canvas area limit of its own; the dimension limits bound it.
    const std::optional<std::string> problem =
        psdHeaderProblem(document.version, document.channelCount, document.width, document.height,
                         document.depth, std::numeric_limits<std::int64_t>::max());
    if (problem) throw PsWriteException(*problem);
}

bool isAlternativeLayerInfoKey(std::string_view key) {
    return key == "Layr" || key == "Lr16" || key == "Lr32";
}

// Documents of 16 and 32 bits keep their layers in a document block; others may.
std::string_view alternativeLayerInfoKey(int depth) {
    if (depth == 16) return "Lr16";
    if (depth == 32) return "Lr32";
    return "Layr";
}

void writeHeader(PsBinaryWriter& out, const PsdDocument& document) {
    out.writeString(std::string_view("8BPS"));
    out.writeUint16(static_cast<std::uint16_t>(document.version));
    out.writeZeros(6);
    out.writeUint16(static_cast<std::uint64_t>(document.channelCount));
    out.writeUint32(static_cast<std::uint64_t>(document.height));
    out.writeUint32(static_cast<std::uint64_t>(document.width));
    out.writeUint16(static_cast<std::uint64_t>(document.depth));
    out.writeUint16(static_cast<std::uint16_t>(document.colorMode));
}

void writeImageResource(PsBinaryWriter& out, const PsdImageResource& resource) {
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
    writeCheckedLength(out, resource.data.size(), false, "image resource");
    out.writeBytes(resource.data.span());
    if (resource.data.size() % 2 != 0) out.writeUint8(0);
}

// The document blocks with the first alternative layer info block carrying `layerInfo` under
// the depth's key (keeping its signature), later ones dropped, or a new block appended.
std::vector<PsdTaggedBlock> withAlternativeLayerInfo(const std::vector<PsdTaggedBlock>& blocks,
                                                     const PsBytes& layerInfo, std::string_view key) {
    std::vector<PsdTaggedBlock> result;
    result.reserve(blocks.size() + 1);
    bool placed = false;
    for (const PsdTaggedBlock& block : blocks) {
        if (!isAlternativeLayerInfoKey(block.key)) {
            result.push_back(block);
        } else if (!placed) {
            result.push_back(PsdTaggedBlock{std::string(key), block.signature, layerInfo});
            placed = true;
        }
    }
    if (!placed) result.push_back(PsdTaggedBlock{std::string(key), "8BIM", layerInfo});
    return result;
}

std::vector<PsdTaggedBlock> withoutBlocks(const std::vector<PsdTaggedBlock>& blocks, std::string_view key) {
    std::vector<PsdTaggedBlock> result;
    std::copy_if(blocks.begin(), blocks.end(), std::back_inserter(result),
                 [key](const PsdTaggedBlock& block) { return block.key != key; });
    return result;
}

PsBytes layerInfoBytes(const PsdDocument& document) {
    PsBinaryWriter info;
    writePsdLayerInfo(info, document);
    return info.takeBytes();
}

void writeLayerAndMaskContent(PsBinaryWriter& out, const PsdDocument& document) {
    const bool large = document.isLarge();
    const std::string_view key = alternativeLayerInfoKey(document.depth);
    const bool hasAlternative = std::any_of(document.taggedBlocks.begin(), document.taggedBlocks.end(),
                                            [key](const PsdTaggedBlock& block) { return block.key == key; });
    const bool hasLayers = !document.layers.empty();
    const bool useAlternative = hasLayers && (document.depth == 16 || document.depth == 32 || hasAlternative);

    std::vector<PsdTaggedBlock> replacedBlocks;
    const std::vector<PsdTaggedBlock>* blocks = &document.taggedBlocks;
    if (useAlternative) {
        replacedBlocks = withAlternativeLayerInfo(document.taggedBlocks, layerInfoBytes(document), key);
        blocks = &replacedBlocks;
        writeCheckedLength(out, 0, large, "layer info");
    } else {
        if (hasAlternative) {
            // A stale block would bring back layers the document no longer has.
            replacedBlocks = withoutBlocks(document.taggedBlocks, key);
            blocks = &replacedBlocks;
        }
        writeLengthPrefixed(out, large, "layer info",
                            [&](PsBinaryWriter& info) { writePsdLayerInfo(info, document); });
    }
    writeCheckedLength(out, document.globalLayerMask.size(), false, "global layer mask");
    out.writeBytes(document.globalLayerMask.span());
    out.writeBytes(writePsdTaggedBlocks(*blocks, document.version).span());
}

void writeLayerAndMask(PsBinaryWriter& out, const PsdDocument& document) {
    const bool empty =
        document.layers.empty() && document.globalLayerMask.empty() && document.taggedBlocks.empty();
    if (empty) {
        out.writeLength(0, document.isLarge());
        return;
    }
    writeLengthPrefixed(out, document.isLarge(), "layer and mask information",
                        [&](PsBinaryWriter& section) { writeLayerAndMaskContent(section, document); });
}

void writeMergedImage(PsBinaryWriter& out, const PsdDocument& document) {
    out.writeUint16(static_cast<std::uint16_t>(document.mergedCompression));
    out.writeBytes(encodePsdMergedImage(document.mergedChannels, document.mergedCompression, document.depth,
                                        document.height, document.isLarge(), document.width)
                       .span());
}

}  // namespace

PsBytes PsdCodec::encode(const PsdDocument& document) {
    validateHeader(document);
    if (document.mergedChannels.size() != static_cast<std::size_t>(document.channelCount)) {
        throw PsWriteException("Document declares " + std::to_string(document.channelCount) +
                               " channels but provides " + std::to_string(document.mergedChannels.size()) +
                               " merged channels");
    }
    PsBinaryWriter out;
    writeHeader(out, document);
    writeCheckedLength(out, document.colorModeData.size(), false, "color mode data");
    out.writeBytes(document.colorModeData.span());
    writeLengthPrefixed(out, false, "image resources", [&](PsBinaryWriter& section) {
        for (const PsdImageResource& resource : document.imageResources)
            writeImageResource(section, resource);
    });
    writeLayerAndMask(out, document);
    writeMergedImage(out, document);
    return out.takeBytes();
}

}  // namespace tessaly
