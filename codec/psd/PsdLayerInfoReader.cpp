/*
 * Parses the layer info section into layers and plane sources. readPsdLayerInfo reads the signed
 * count and every record, then walks the channel data in the same layer and channel order, using
 * the lengths each record stored. A record's name comes from its last usable "luni" block when
 * there is one, and otherwise from its one-byte-length name. Bytes left after the channel data
 * must all be zero.
 */
#include "psd/PsdLayerInfoReader.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "primitives/PsExceptions.h"
#include "primitives/PsText.h"
#include "psd/PsdCodeLookup.h"
#include "psd/PsdTaggedBlocks.h"

namespace tessaly {

namespace {

constexpr int kMaxLayerCount = 20000;
constexpr std::int64_t kMinMaskDataBytes = 18;
// With a real (vector-combined) user mask, its flags, background and rectangle follow the first
// 18 bytes at a fixed place; the mask parameters, when flag bit 4 says so, come after them.
constexpr std::int64_t kRealMaskRecordBytes = 36;
constexpr std::int64_t kRealRectangleOffset = 20;
constexpr std::int64_t kTrailingBytesShown = 16;

// The channel lengths are held apart from the layer because only the second pass, which reads
// channel data, needs them.
struct LayerRecord {
    PsdLayer layer;
    std::vector<std::int64_t> channelLengths;
};

PsdRectangle readRectangle(PsBinaryReader& reader) {
    PsdRectangle r;
    r.top = reader.readInt32();
    r.left = reader.readInt32();
    r.bottom = reader.readInt32();
    r.right = reader.readInt32();
    return r;
}

std::optional<PsdLayerMask> readMask(PsBinaryReader& extra) {
    // A zero length means no mask; lengths from 1 to 17 fail.
    const std::int64_t length = extra.readLength("layer mask data", false);
    if (length == 0) return std::nullopt;
    if (length < kMinMaskDataBytes) extra.fail("Layer mask data is shorter than 18 bytes");
    PsdLayerMask mask;
    const std::int64_t start = extra.absoluteOffset();
    mask.data = extra.readBytes(length);
    // The mask reader starts at the data's absolute offset, so its faults name file positions.
    PsBinaryReader record(mask.data, start);
    mask.rectangle = readRectangle(record);
    if (length >= kRealMaskRecordBytes) {
        // After the 16-byte rectangle this skips 20 - 16 = 4 bytes; a length of at least 36 leaves
        // the 16 bytes the second rectangle needs.
        record.skip(kRealRectangleOffset - record.position());
        mask.realRectangle = readRectangle(record);
    }
    return mask;
}

// The name field is padded so that it ends on a multiple of 4 from its length byte.
std::u16string readPascalName(PsBinaryReader& extra) {
    const std::int64_t start = extra.position();
    const std::uint8_t length = extra.readUint8();
    std::u16string name = latin1ToUtf16(extra.readString(length));
    // A length byte of 3 gives a 4-byte field and no padding; a length of 0 gives 1 byte plus 3
    // bytes of padding.
    extra.skip((4 - (extra.position() - start) % 4) % 4);
    return name;
}

// The last "luni" block of at least 4 bytes: a count of UTF-16 units, then the units.
std::optional<std::u16string> unicodeName(const std::vector<PsdTaggedBlock>& blocks,
                                          const std::vector<std::int64_t>& offsets) {
    // The loop walks backwards so the last match wins; blocks under 4 bytes are passed over rather
    // than rejected.
    for (std::size_t i = blocks.size(); i-- > 0;) {
        const PsdTaggedBlock* block = &blocks[i];
        if (block->key != "luni" || block->data.size() < 4) continue;
        PsBinaryReader reader(block->data, offsets[i]);
        const std::int64_t count = reader.readUint32();
        // The check comes before the allocation, so a large count in a short block fails.
        if (reader.remaining() < 2 * count) reader.fail("Truncated Unicode layer name");
        std::u16string name(static_cast<std::size_t>(count), u'\0');
        for (char16_t& unit : name) unit = reader.readUint16();
        return name;
    }
    return std::nullopt;
}

void readExtraData(PsBinaryReader& reader, PsdVersion version, PsdLayer& layer) {
    const std::int64_t length = reader.readLength("layer extra data", false);
    // The sub-reader is bounded, so the mask, name and tagged blocks cannot read past the extra
    // data's length.
    PsBinaryReader extra = reader.readReader(length);
    layer.mask = readMask(extra);
    layer.blendingRanges = extra.readBytes(extra.readLength("layer blending ranges", false));
    std::u16string pascalName = readPascalName(extra);
    std::vector<std::int64_t> offsets;
    layer.taggedBlocks = readPsdTaggedBlocks(extra, version, &offsets);
    std::optional<std::u16string> unicode = unicodeName(layer.taggedBlocks, offsets);
    layer.name = unicode ? std::move(*unicode) : std::move(pascalName);
}

LayerRecord readLayerRecord(PsBinaryReader& reader, PsdVersion version) {
    LayerRecord record;
    PsdLayer& layer = record.layer;
    layer.rectangle = readRectangle(reader);
    const std::uint16_t channelCount = reader.readUint16();
    for (std::uint16_t i = 0; i < channelCount; ++i) {
        PsdChannel channel;
        channel.id = reader.readInt16();
        layer.channels.push_back(std::move(channel));
        // PSB stores each channel length in 8 bytes, PSD in 4.
        record.channelLengths.push_back(version == PsdVersion::psb ? reader.readUint64()
                                                                   : reader.readUint32());
    }
    const std::int64_t signatureOffset = reader.absoluteOffset();
    if (reader.readString(4) != "8BIM") {
        throw PsFormatException("Invalid layer blend-mode signature", signatureOffset, reader.bytes());
    }
    layer.blendMode = reader.readString(4);
    layer.opacity = reader.readUint8();
    layer.clipping = reader.readUint8();
    layer.flags = reader.readUint8();
    reader.skip(1);
    readExtraData(reader, version, layer);
    return record;
}

PsdPlaneSource readChannelData(PsBinaryReader& reader, const PsdLayer& layer, PsdChannel& channel,
                               std::int64_t length) {
    // The length must cover at least the 2-byte compression code.
    if (length < 2) reader.fail("Layer channel length is smaller than its compression marker");
    PsBinaryReader data = reader.readReader(length);
    channel.compression = readPsdCode(data, "layer channel compression", psdCompressionFromCode);
    const PsdRectangle rectangle = layer.channelRectangle(channel.id);
    PsdPlaneSource source;
    source.compression = channel.compression;
    source.width = rectangle.width();
    source.height = rectangle.height();
    // The plane's offset is taken after the compression code, where its compressed bytes begin.
    source.offset = data.absoluteOffset();
    source.data = data.readView(data.remaining());
    return source;
}

std::string hexBytes(const PsBytes& bytes, std::int64_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::int64_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        // Each byte becomes two lowercase hex digits, high nibble first.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

// Writers pad the layer info with zero bytes; anything else there means a broken record.
void requireZeroPadding(PsBinaryReader& reader) {
    const std::int64_t offset = reader.absoluteOffset();
    const std::int64_t count = reader.remaining();
    const PsBytes rest = reader.readView(count);
    if (std::all_of(rest.begin(), rest.end(), [](std::uint8_t b) { return b == 0; })) return;
    // The message shows at most the first 16 bytes.
    throw PsFormatException("Unexpected " + std::to_string(count) + " bytes at the end of layer info: " +
                                hexBytes(rest, std::min(count, kTrailingBytesShown)),
                            offset, reader.bytes());
}

}  // namespace

PsdLayerInfo readPsdLayerInfo(PsBinaryReader& reader, PsdVersion version) {
    PsdLayerInfo info;
    if (reader.remaining() == 0) return info;
    const std::int64_t countOffset = reader.absoluteOffset();
    const std::int16_t storedCount = reader.readInt16();
    info.hasMergedAlpha = storedCount < 0;
    // The count is widened to int before abs: a stored -3 means 3 layers with merged alpha, and
    // -32768 becomes 32768, which exceeds the limit.
    const int count = std::abs(int{storedCount});
    if (count > kMaxLayerCount) {
        throw PsFormatException("Layer count " + std::to_string(count) + " exceeds the configured limit",
                                countOffset, reader.bytes());
    }
    std::vector<LayerRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    // All records come before any channel data in the file, so every record is read before the
    // second loop.
    for (int i = 0; i < count; ++i) records.push_back(readLayerRecord(reader, version));

    info.layers.reserve(records.size());
    for (LayerRecord& record : records) {
        PsdLayer& layer = record.layer;
        for (std::size_t c = 0; c < layer.channels.size(); ++c) {
            // Channel data follows in record order and, within a record, in listed channel order;
            // reading each plane also sets its channel's compression.
            info.planes.push_back(
                readChannelData(reader, layer, layer.channels[c], record.channelLengths[c]));
        }
        info.layers.push_back(std::move(layer));
    }
    if (reader.remaining() > 0) requireZeroPadding(reader);
    return info;
}

}  // namespace tessaly
