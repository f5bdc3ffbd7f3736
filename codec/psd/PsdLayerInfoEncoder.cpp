/*
 * Serialises the layer info section: a signed layer count, one record per layer, every channel's
 * compressed bytes, and even-length padding. Records and channel data are written in two passes
 * over the same layer order, so `channels` must list planes layer by layer and, within a layer,
 * channel by channel. Each record's name is written twice: as a truncated one-byte-length form and
 * as a regenerated "luni" block.
 */
#include "psd/PsdLayerInfoEncoder.h"

#include <algorithm>
#include <string>
#include <vector>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdTaggedBlocks.h"

namespace tessaly {

namespace {

// The count is a signed 16-bit field whose sign flags merged alpha.
constexpr std::size_t kMaxLayerRecords = 32767;
constexpr std::size_t kMaxLegacyNameLength = 255;

// The Pascal form of a name: at most 255 code units, those above 255 as '?'.
std::string legacyName(std::u16string_view name) {
    // A 300-unit name keeps its first 255 units; units above 0xFF become '?' instead of being cut
    // to their low byte.
    std::string legacy(std::min(name.size(), kMaxLegacyNameLength), '\0');
    std::transform(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(legacy.size()), legacy.begin(),
                   [](char16_t unit) { return unit > 0xFF ? '?' : static_cast<char>(unit); });
    return legacy;
}

void writeLegacyName(PsdFileAssembler& out, std::u16string_view name) {
    const std::string legacy = legacyName(name);
    out.writeUint8(legacy.size());
    out.writeString(legacy);
    // The field, length byte included, is padded to a multiple of 4.
    const std::size_t field = 1 + legacy.size();
    // The name "ab" gives a 3-byte field and 1 zero byte of padding; 255 units give 256 bytes and
    // no padding.
    out.writeZeros(static_cast<std::int64_t>((4 - field % 4) % 4));
}

PsdTaggedBlock unicodeNameBlock(std::u16string_view name) {
    PsBinaryWriter data;
    // The block holds a 32-bit unit count followed by the UTF-16 units, the layout the reader's
    // unicodeName expects.
    data.writeUint32(name.size());
    data.writeUint16List(name);
    return PsdTaggedBlock{"luni", "8BIM", data.takeBytes()};
}

// The record's blocks with every "luni" replaced by one regenerated from the name.
std::vector<PsdTaggedBlock> blocksWithUnicodeName(const PsdLayer& layer) {
    std::vector<PsdTaggedBlock> blocks;
    blocks.reserve(layer.taggedBlocks.size() + 1);
    std::copy_if(layer.taggedBlocks.begin(), layer.taggedBlocks.end(), std::back_inserter(blocks),
                 [](const PsdTaggedBlock& block) { return block.key != "luni"; });
    // The block is appended last, so a reader that takes the last "luni" block gets the name
    // regenerated here.
    blocks.push_back(unicodeNameBlock(layer.name));
    return blocks;
}

void writeLayerExtra(PsdFileAssembler& out, const PsdLayer& layer, PsdVersion version) {
    // A layer without a mask writes a zero length and no bytes.
    const PsBytes mask = layer.mask ? layer.mask->data : PsBytes{};
    out.writeLength(mask.size(), false, "layer mask data");
    out.writeBytes(mask);
    out.writeLength(layer.blendingRanges.size(), false, "layer blending ranges");
    out.writeBytes(layer.blendingRanges);
    writeLegacyName(out, layer.name);
    out.writeBytes(writePsdTaggedBlocks(blocksWithUnicodeName(layer), version, PsTaggedBlockPad::inLength));
}

void writeLayerRecord(PsdFileAssembler& out, const PsdLayer& layer, std::span<const PsdEncodedPlane> stored,
                      PsdVersion version) {
    // Both checks run before any byte of the record is written.
    if (layer.blendMode.size() != 4) {
        throw PsWriteException("blend mode must contain exactly four one-byte characters");
    }
    if (layer.channels.size() > 0xFFFF) {
        throw PsWriteException("Layer channel count " + std::to_string(layer.channels.size()) +
                               " does not fit its 16-bit field");
    }
    out.writeInt32(layer.rectangle.top);
    out.writeInt32(layer.rectangle.left);
    out.writeInt32(layer.rectangle.bottom);
    out.writeInt32(layer.rectangle.right);
    out.writeUint16(layer.channels.size());
    // 100 stored bytes give a length of 102; PSB files get the wide field that the reader reads
    // with readUint64.
    for (std::size_t i = 0; i < layer.channels.size(); ++i) {
        out.writeInt16(layer.channels[i].id);
        // The length counts the 2-byte compression code in front of the data.
        out.writeLength(stored[i].stored().size() + 2, version == PsdVersion::psb, "layer channel data");
    }
    out.writeString("8BIM");
    out.writeString(layer.blendMode);
    out.writeUint8(layer.opacity);
    out.writeUint8(layer.clipping);
    out.writeUint8(layer.flags);
    // This is the filler byte the reader skips after the flags.
    out.writeUint8(0);
    out.writeLengthPrefixed(false, "layer extra data", [&] { writeLayerExtra(out, layer, version); });
}

}  // namespace

void writePsdLayerInfo(PsdFileAssembler& out, const PsdDocument& document,
                       std::span<const PsdEncodedPlane> channels) {
    const std::size_t count = document.layers.size();
    if (count == 0) return;
    if (count > kMaxLayerRecords) throw PsWriteException("PSD supports at most 32767 layer records");
    // A channel that cannot be compressed fails the document before any record is written.
    for (const PsdEncodedPlane& channel : channels) channel.stored();

    const std::int64_t start = out.length();
    const auto signedCount = static_cast<std::int64_t>(count);
    // Three layers with merged alpha are stored as -3.
    out.writeInt16(document.hasMergedAlpha ? -signedCount : signedCount);
    std::span<const PsdEncodedPlane> remaining = channels;
    for (const PsdLayer& layer : document.layers) {
        // Each layer takes the next run of planes, as many as it has channels; the span must hold
        // at least the total channel count.
        writeLayerRecord(out, layer, remaining.first(layer.channels.size()), document.version);
        remaining = remaining.subspan(layer.channels.size());
    }
    auto next = channels.begin();
    for (const PsdLayer& layer : document.layers) {
        for (const PsdChannel& channel : layer.channels) {
            // The 2-byte compression code comes just before the data, as the record's length
            // counted.
            out.writeUint16(static_cast<std::uint16_t>(channel.compression));
            out.writeBytes((next++)->stored());
        }
    }
    // The length is measured from this function's first byte, so 1001 bytes of layer info get one
    // zero byte.
    if ((out.length() - start) % 2 != 0) out.writeUint8(0);
}

}  // namespace tessaly
