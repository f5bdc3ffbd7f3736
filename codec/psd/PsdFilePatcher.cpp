/*
 * Patches an existing PSD or PSB file without re-encoding it. readLayout walks the header, the
 * layer and mask section, the layer records and the document-level blocks, keeping the absolute
 * positions of each length field and data range. patchPsdFile turns layer, block-removal,
 * block-append and merged-image requests into a PatchPlan: Splices, which replace input byte
 * ranges, and FieldPatches, which give length fields new values. The splices are sorted by
 * position. assemble then copies the input between them into one buffer of the final size and
 * writes each field at its position moved by the splices before it.
 */
#include "psd/PsdFilePatcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsTaggedBlockCodec.h"
#include "psd/PsdChannelCompression.h"
#include "psd/PsdTaggedBlocks.h"

namespace tessaly {

namespace {

// The smallest tagged block header: signature, key and a 4-byte length; walks stop when fewer
// bytes remain.
constexpr std::int64_t kBlockHeaderBytes = 12;
// Upper bound for a length field that is not large, used by checkedLength.
constexpr std::int64_t kMax32 = 0xFFFFFFFF;
// Rectangle, channel count, blend signature and mode, four flag bytes, extra-data length.
constexpr std::int64_t kMinRecordBytes = 34;
// Four 32-bit edges (top, left, bottom, right) open every layer record.
constexpr std::int64_t kRectangleBytes = 16;

// A half-open span [start, end) of absolute input positions.
struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// One entry of a record's channel list: the channel id and the byte length of its stored data.
struct ChannelEntry {
    std::int16_t id = 0;
    // Counts the 2-byte compression code; where the data lies is known once all records are read.
    std::int64_t length = 0;
    // Absolute position of the channel's compression code, filled in by readRecords after all
    // records are read.
    std::int64_t dataStart = 0;
};

// A layer record: where it starts, where its channel entries end, and its extra data (the
// position of its 4-byte length field, then where it starts).
struct LayerRecord {
    std::int64_t start = 0;
    std::int64_t channelsEnd = 0;
    std::vector<ChannelEntry> channels;
    std::int64_t lengthField = 0;
    std::int64_t extraStart = 0;
    std::int64_t extraLength = 0;

    // Spans from the first channel's data to the end of the last; a record's channels lie back to
    // back, so this covers all of them.
    Range channelData() const {
        if (channels.empty()) return {};
        return {channels.front().dataStart, channels.back().dataStart + channels.back().length};
    }
};

// The length field of what holds the layer records: the layer info itself, or the "Lr16",
// "Lr32" or "Layr" block that takes its place.
struct LayerInfoHolder {
    std::int64_t lengthField = 0;
    std::int64_t length = 0;
    bool largeField = false;
    // Only a block has an odd-length pad byte, and only when it fits in the section.
    bool isBlock = false;
    bool padPresent = false;

    // Where the holder's data ends, before any pad byte: a 4-byte field at 200 with length 51 ends
    // at 255.
    std::int64_t dataEnd() const { return lengthField + (largeField ? 8 : 4) + length; }
};

// A document-level tagged block as readDocumentBlocks found it; removal splices out `whole`, while
// an append extends `data` and rewrites the field at lengthField.
struct DocumentBlock {
    std::string key;
    // Absolute position of the block's length field, 8 bytes after its signature.
    std::int64_t lengthField = 0;
    bool largeField = false;
    Range data;
    // The block with its pad byte and the zero bytes that align it.
    Range whole;
};

// What a patch touches, as absolute positions in the input.
struct FileLayout {
    PsdVersion version = PsdVersion::psd;
    int channelCount = 0;
    std::int64_t height = 0;
    std::int64_t width = 0;
    // Depth picks the layer info block key and how channels and the merged image are encoded.
    int depth = 8;
    // Position of the section's length field; sectionEnd adds the field width (8 in PSB) and the
    // length, giving where the merged image starts.
    std::int64_t sectionLengthField = 0;
    std::int64_t sectionLength = 0;
    LayerInfoHolder layerInfo;
    std::vector<LayerRecord> records;
    std::vector<DocumentBlock> documentBlocks;

    bool large() const { return version == PsdVersion::psb; }
    std::int64_t sectionEnd() const { return sectionLengthField + (large() ? 8 : 4) + sectionLength; }
};

// A run of input bytes [start, end) replaced by `bytes` and `zeros` zero bytes.
struct Splice {
    // assemble needs splices sorted by start and not overlapping, since it copies input only
    // forward up to each start.
    std::int64_t start = 0;
    std::int64_t end = 0;
    PsBytes bytes;
    std::int64_t zeros = 0;

    // How much the file grows from this splice: replacing 10 bytes by 7 bytes plus 1 zero gives
    // -2.
    std::int64_t change() const { return static_cast<std::int64_t>(bytes.size()) + zeros - (end - start); }
};

// A big-endian length field of the input and the value it gets.
struct FieldPatch {
    // Position in the input; assemble shifts it by the splices that end at or before it.
    std::int64_t position = 0;
    std::int64_t value = 0;
    bool large = false;
};

// Steps over up to three zero bytes that writers put before a block; true when a signature with a
// whole block header follows.
bool reachSignature(PsBinaryReader& reader) {
    // Probing a copy leaves the reader untouched unless a signature is found; then only the zeros
    // before it are skipped.
    PsBinaryReader probe = reader;
    for (std::int64_t zeros = 0; zeros <= 3 && probe.remaining() >= kBlockHeaderBytes; ++zeros) {
        // The signature is peeked through a further copy so probe still stands on the byte to test
        // for zero.
        if (isPsTaggedBlockSignature(PsBinaryReader(probe).readString(4))) {
            reader.skip(zeros);
            return true;
        }
        // A nonzero byte that starts no signature ends the search.
        if (probe.readUint8() != 0) return false;
    }
    return false;
}

// Skips a 4-byte length and that many bytes; returns false instead of throwing when either runs
// past the extra data.
bool skipLengthPrefixed(PsBinaryReader& extra) {
    if (extra.remaining() < 4) return false;
    const std::int64_t length = extra.readUint32();
    if (length > extra.remaining()) return false;
    extra.skip(length);
    return true;
}

// The length byte and the name take a multiple of 4 bytes together.
bool skipPascalName(PsBinaryReader& extra) {
    if (extra.remaining() < 1) return false;
    // Rounds the length byte plus name up to a multiple of 4, minus the byte already read: a
    // 5-character name gives (5 + 1 + 3) / 4 * 4 - 1 = 7.
    const std::int64_t rest = (extra.readUint8() + 1 + 3) / 4 * 4 - 1;
    if (rest > extra.remaining()) return false;
    extra.skip(rest);
    return true;
}

// The data of the record's last block with `key`, which is the one readers take.
std::optional<Range> findLayerBlock(const PsBytes& file, const LayerRecord& record, PsdVersion version,
                                    std::string_view key) {
    // The reader is given the absolute start, so every range found is a position in the whole
    // file.
    PsBinaryReader extra(
        file.slice(static_cast<std::size_t>(record.extraStart), static_cast<std::size_t>(record.extraLength)),
        record.extraStart);
    // The mask data, the blending ranges and the name come before the blocks; a prefix that runs
    // past the data means no block is found.
    if (!skipLengthPrefixed(extra) || !skipLengthPrefixed(extra) || !skipPascalName(extra))
        return std::nullopt;
    const PsTaggedBlockLengthRule isLarge = psdTaggedBlockLengthRule(version);
    std::optional<Range> found;
    while (extra.remaining() >= kBlockHeaderBytes && reachSignature(extra)) {
        const PsTaggedBlockHeader header = PsTaggedBlockCodec::readHeader(extra, isLarge);
        const std::int64_t length = header.length;
        // Only an overlong block with the requested key throws; an overlong block with another key
        // just ends the walk.
        if (header.key == key && length > extra.remaining()) {
            throw PsWriteException(std::string(key) + " 数据长度超出图层额外数据范围");
        }
        if (length > extra.remaining()) break;
        if (header.key == key) found = Range{extra.absoluteOffset(), extra.absoluteOffset() + length};
        // Blocks are stepped over with their even padding; the min keeps an odd final block
        // without a pad byte from skipping past the end.
        extra.skip(std::min(length + length % 2, extra.remaining()));
    }
    return found;
}

std::vector<LayerRecord> readRecords(PsBinaryReader& info, bool large) {
    if (info.remaining() == 0) return {};
    // A negative count is stored when the first alpha channel holds merged transparency; its
    // magnitude is the layer count.
    const int count = std::abs(int{info.readInt16()});
    std::vector<LayerRecord> records;
    // Capped by how many minimal records the bytes left could hold, so 340 bytes reserve at most
    // 10 whatever the count says.
    records.reserve(
        static_cast<std::size_t>(std::min<std::int64_t>(count, info.remaining() / kMinRecordBytes)));
    for (int i = 0; i < count; ++i) {
        LayerRecord& record = records.emplace_back();
        record.start = info.absoluteOffset();
        info.skip(kRectangleBytes);
        const std::int64_t channels = info.readUint16();
        // Each entry is a 2-byte id and a 4-byte length, or an 8-byte length in PSB.
        if (channels * (large ? 10 : 6) > info.remaining())
            info.fail("Layer channel entries run past the layer info");
        for (std::int64_t c = 0; c < channels; ++c) {
            ChannelEntry& entry = record.channels.emplace_back();
            entry.id = info.readInt16();
            entry.length = large ? info.readUint64() : info.readUint32();
        }
        record.channelsEnd = info.absoluteOffset();
        // Blend signature, blend mode, opacity, clipping, flags and filler.
        info.skip(12);
        record.lengthField = info.absoluteOffset();
        record.extraLength = info.readLength("layer extra data", false);
        record.extraStart = info.absoluteOffset();
        // The extra data is only skipped here; findLayerBlock parses it when a block of this
        // record is patched.
        info.skip(record.extraLength);
    }
    // The channel data follows the records in record and channel order.
    std::int64_t at = info.absoluteOffset();
    for (LayerRecord& record : records) {
        for (ChannelEntry& entry : record.channels) {
            // Lengths are checked against the end of the layer info: with data starting at 1000
            // and info ending at 1500, lengths 300 and 300 fail on the second, since only 200
            // bytes are left.
            if (entry.length < 0 || entry.length > info.baseOffset() + info.length() - at)
                throw PsFormatException("Layer channel data runs past the layer info", at);
            entry.dataStart = at;
            at += entry.length;
        }
    }
    return records;
}

// Photoshop pads document-level blocks to 4 bytes without counting the padding in the length.
void skipAlignmentZeros(PsBinaryReader& section, std::int64_t blockBytes) {
    // Pads the block, measured from its signature, to a multiple of 4: a 23-byte block is followed
    // by at most 1 zero.
    const std::int64_t padding = (4 - blockBytes % 4) % 4;
    for (std::int64_t i = 0; i < padding && section.remaining() > 0; ++i) {
        // Stops at the first nonzero byte and leaves it for the next block's signature.
        if (PsBinaryReader(section).readUint8() != 0) return;
        section.skip(1);
    }
}

// The document-level block that holds the layer records for this depth; depths other than 16 and
// 32 use "Layr".
std::string_view layerInfoBlockKey(int depth) {
    if (depth == 16) return "Lr16";
    if (depth == 32) return "Lr32";
    return "Layr";
}

// Walks the document-level blocks as the decoder does and, when the layers live in a block of the
// depth's key (16- and 32-bit documents), reads them from the last.
void readDocumentBlocks(PsBinaryReader& section, FileLayout& layout) {
    const PsTaggedBlockLengthRule isLarge = psdTaggedBlockLengthRule(layout.version);
    std::optional<PsBinaryReader> layerInfo;
    while (section.remaining() >= kBlockHeaderBytes) {
        reachSignature(section);
        if (section.remaining() < kBlockHeaderBytes) break;
        const std::int64_t start = section.absoluteOffset();
        const PsTaggedBlockHeader header = PsTaggedBlockCodec::readHeader(section, isLarge);
        // The length field follows the 4-byte signature and the 4-byte key.
        const std::int64_t lengthField = start + 8;
        const std::int64_t dataStart = section.absoluteOffset();
        // readReader bounds the block's data and moves section past it.
        PsBinaryReader data = section.readReader(header.length);
        // An odd-length block has a pad byte only when a byte is left in the section;
        // layerInfoPadSplice needs to know which.
        const bool padPresent = header.length % 2 != 0 && section.remaining() > 0;
        if (header.length % 2 != 0) section.skip(1);
        // The version's length rule decides whether this key has an 8-byte length field.
        const bool largeField = isLarge(header.signature, header.key);
        // A later block with the key replaces both the holder and the reader kept for it.
        if (header.key == layerInfoBlockKey(layout.depth)) {
            layout.layerInfo = {lengthField, header.length, largeField, true, padPresent};
            layerInfo = data;
        }
        // Alignment is counted from the signature, so `whole` covers the pad byte and the
        // alignment zeros.
        skipAlignmentZeros(section, section.absoluteOffset() - start);
        layout.documentBlocks.push_back({header.key,
                                         lengthField,
                                         largeField,
                                         {dataStart, dataStart + header.length},
                                         {start, section.absoluteOffset()}});
    }
    // Records are read only after the walk, from the last matching block.
    if (layerInfo) layout.records = readRecords(*layerInfo, layout.large());
}

FileLayout readLayout(const PsBytes& file) {
    // 26 bytes is the fixed header: signature, version, reserved bytes, channel count, height,
    // width, depth and color mode.
    if (file.size() < 26 || std::memcmp(file.data(), "8BPS", 4) != 0) {
        throw PsWriteException("不是有效的 PSD/PSB 数据");
    }
    FileLayout layout;
    PsBinaryReader reader(file);
    reader.skip(4);
    // Version 2 is PSB; any other value is handled as PSD.
    layout.version = reader.readUint16() == 2 ? PsdVersion::psb : PsdVersion::psd;
    reader.skip(6);
    layout.channelCount = reader.readUint16();
    layout.height = reader.readUint32();
    layout.width = reader.readUint32();
    layout.depth = reader.readUint16();
    reader.skip(2);
    // The color mode data and image resources are only skipped, so their bytes are copied
    // unchanged.
    reader.skip(reader.readLength("color mode data", false));
    reader.skip(reader.readLength("image resources", false));
    layout.sectionLengthField = reader.absoluteOffset();
    layout.sectionLength = reader.readLength("layer and mask information", layout.large());
    PsBinaryReader section = reader.readReader(layout.sectionLength);
    // An empty section leaves the layout with no records and no document blocks.
    if (section.remaining() == 0) return layout;

    const std::int64_t infoField = section.absoluteOffset();
    const std::int64_t infoLength = section.readLength("layer info", layout.large());
    // Layer info held in place has no pad byte of its own, and its field is 8 bytes in PSB.
    layout.layerInfo = {infoField, infoLength, layout.large(), false, false};
    PsBinaryReader info = section.readReader(infoLength);
    layout.records = readRecords(info, layout.large());
    // The global mask length is always a 4-byte field; a section too short for it goes straight to
    // the block walk.
    if (section.remaining() >= 4) section.skip(section.readLength("global layer mask", false));
    readDocumentBlocks(section, layout);
    return layout;
}

// Refuses negative values and, for 4-byte fields, values above kMax32.
std::int64_t checkedLength(std::int64_t value, bool large) {
    if (value < 0 || (!large && value > kMax32)) throw PsWriteException("长度字段超出 32 位范围");
    return value;
}

// Later patches of a layer replace earlier ones, block by block and pixels whole.
std::map<std::size_t, PsdLayerPatch> mergedLayerPatches(const FileLayout& layout,
                                                        const std::vector<PsdLayerPatch>& patches) {
    std::map<std::size_t, PsdLayerPatch> merged;
    for (const PsdLayerPatch& patch : patches) {
        if (patch.layerIndex < 0 || static_cast<std::size_t>(patch.layerIndex) >= layout.records.size()) {
            throw PsWriteException("图层下标 " + std::to_string(patch.layerIndex) + " 超出记录范围");
        }
        // operator[] creates an empty patch the first time an index appears; the map then keeps
        // layers in index order.
        PsdLayerPatch& into = merged[static_cast<std::size_t>(patch.layerIndex)];
        into.layerIndex = patch.layerIndex;
        for (const PsdBlockPatch& block : patch.blocks) {
            auto same = std::find_if(into.blocks.begin(), into.blocks.end(),
                                     [&](const PsdBlockPatch& b) { return b.key == block.key; });
            if (same != into.blocks.end()) {
                // A block key seen before keeps its place in the list but takes the newer data.
                same->data = block.data;
            } else {
                into.blocks.push_back(block);
            }
        }
        // Pixels and visibility change only when the later patch sets them.
        if (patch.pixels) into.pixels = patch.pixels;
        if (patch.visible) into.visible = patch.visible;
    }
    return merged;
}

// The new block data, padded to an even length, replaces the old data and its pad byte (when the
// record holds one); the block's own length field counts the pad byte, as Photoshop's do.
Splice blockSplice(const Range& block, const LayerRecord& record, const PsBytes& data) {
    // An old pad byte counts only inside the record's extra data: a 7-byte block ending before
    // recordEnd spans 8 bytes, and 5 new bytes become 5 plus 1 zero.
    const std::int64_t recordEnd = record.extraStart + record.extraLength;
    const bool oldPad = (block.end - block.start) % 2 != 0 && block.end < recordEnd;
    return {block.start, block.end + (oldPad ? 1 : 0), data, static_cast<std::int64_t>(data.size() % 2)};
}

// Ids -2 and -3 are the user mask channels, which keep their bytes from the file when pixels are
// replaced.
bool isUserMask(std::int16_t id) {
    return id == -2 || id == -3;
}

// The rectangle, the channel entries and the channel data of a record with new pixels.
std::vector<Splice> pixelSplices(const PsBytes& file, const FileLayout& layout, const LayerRecord& record,
                                 const PsdPixelPatch& pixels) {
    const bool large = layout.large();
    const PsdRectangle& r = pixels.rectangle;
    PsBinaryWriter rectangle;
    // Edges go in the file's order: top, left, bottom, right.
    for (std::int32_t edge : {r.top, r.left, r.bottom, r.right}) rectangle.writeInt32(edge);

    PsBinaryWriter entries;
    PsBinaryWriter data;
    std::int64_t count = 0;
    for (const PsdChannel& channel : pixels.channels) {
        if (isUserMask(channel.id)) throw PsWriteException("像素补丁不能替换用户蒙版通道");
        // Each channel is encoded with its own compression for the new rectangle's size and the
        // document depth.
        const PsBytes stored =
            encodePsdChannel(channel.compression, channel.data, layout.depth, r.height(), large, r.width());
        entries.writeInt16(channel.id);
        // The entry length counts the 2-byte compression code written before the data.
        entries.writeLength(stored.size() + 2, large);
        data.writeUint16(static_cast<std::uint16_t>(channel.compression));
        data.writeBytes(stored.span());
        ++count;
    }
    // Existing user mask channels follow the new channels, copied byte for byte with their stored
    // lengths.
    for (const ChannelEntry& kept : record.channels) {
        if (!isUserMask(kept.id)) continue;
        entries.writeInt16(kept.id);
        entries.writeLength(kept.length, large);
        data.writeBytes(file.span().subspan(static_cast<std::size_t>(kept.dataStart),
                                            static_cast<std::size_t>(kept.length)));
        ++count;
    }
    // The channel count field is 16 bits.
    if (count > 0xFFFF) throw PsWriteException("图层通道数超出 16 位范围");
    PsBinaryWriter channelList;
    channelList.writeUint16(count);
    channelList.writeBytes(entries.takeBytes().span());
    const Range oldData = record.channelData();
    // A record without channels has its (empty) data where the next record's would start.
    const std::int64_t dataAt = record.channels.empty() ? -1 : oldData.start;
    if (dataAt < 0) throw PsWriteException("没有通道的图层不能写入像素");
    // Three splices: the rectangle; the count and entries up to channelsEnd; the old channel data.
    // The first two lie in the record, the third in the data after all records.
    return {{record.start, record.start + kRectangleBytes, rectangle.takeBytes()},
            {record.start + kRectangleBytes, record.channelsEnd, channelList.takeBytes()},
            {oldData.start, oldData.end, data.takeBytes()}};
}

// Adds the change of every splice ending at or before the position: a field at 500, after a splice
// [100, 110) replaced by 15 bytes, moves to 505.
std::int64_t movedPosition(std::int64_t position, const std::vector<Splice>& splices) {
    std::int64_t moved = position;
    for (const Splice& splice : splices) {
        if (splice.end <= position) moved += splice.change();
    }
    return moved;
}

// Writes the value most significant byte first over 4 or 8 bytes.
void writeBigEndian(std::uint8_t* at, std::int64_t value, bool large) {
    const int width = large ? 8 : 4;
    for (int i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

PsBytes assemble(const PsBytes& file, const std::vector<Splice>& splices,
                 const std::vector<FieldPatch>& fields) {
    // The output size is known before copying, from the input size and every splice's change.
    std::int64_t size = static_cast<std::int64_t>(file.size());
    for (const Splice& splice : splices) size += splice.change();
    PsByteBuffer buffer(static_cast<std::size_t>(size));
    std::uint8_t* out = buffer.data();
    std::int64_t from = 0;
    for (const Splice& splice : splices) {
        // Copies the unchanged input up to the splice; a splice with start == end only inserts.
        out = std::copy(file.data() + from, file.data() + splice.start, out);
        out = std::copy(splice.bytes.span().begin(), splice.bytes.span().end(), out);
        out = std::fill_n(out, splice.zeros, std::uint8_t{0});
        from = splice.end;
    }
    std::copy(file.data() + from, file.end(), out);
    // Fields are written after copying, at moved positions, so they overwrite whatever input or
    // splice bytes landed there.
    for (const FieldPatch& field : fields) {
        writeBigEndian(buffer.data() + movedPosition(field.position, splices), field.value, field.large);
    }
    return buffer.freeze();
}

// A layer info block whose length changes parity gains or loses its pad byte; layer info in place
// stays even, as Photoshop writes it.
std::optional<Splice> layerInfoPadSplice(const LayerInfoHolder& holder, std::int64_t change) {
    // An even change keeps the parity, so no pad byte changes.
    if (change % 2 == 0) return std::nullopt;
    const std::int64_t dataEnd = holder.dataEnd();
    // Layer info in place that is even before an odd change gets a zero after its data, and its
    // own length counts it (holderChange); odd layer info made even by the change needs nothing.
    if (!holder.isBlock) {
        if (holder.length % 2 != 0) return std::nullopt;
        return Splice{dataEnd, dataEnd, {}, 1};
    }
    // An even block made odd gains a pad byte; an odd block made even loses its pad byte, if the
    // file had one.
    if (holder.length % 2 == 0) return Splice{dataEnd, dataEnd, {}, 1};
    if (holder.padPresent) return Splice{dataEnd, dataEnd + 1, {}, 0};
    return std::nullopt;
}

// The last block with the key, or nullptr; appends extend that one.
const DocumentBlock* lastDocumentBlock(const FileLayout& layout, std::string_view key) {
    const DocumentBlock* found = nullptr;
    for (const DocumentBlock& block : layout.documentBlocks) {
        if (block.key == key) found = &block;
    }
    return found;
}

// What patchPsdFile collects: splices, field values, and the byte changes of the layer info and of
// the whole layer and mask section.
struct PatchPlan {
    std::vector<Splice> splices;
    std::vector<FieldPatch> fields;
    std::int64_t layerInfoChange = 0;
    std::int64_t sectionChange = 0;
};

void planLayer(const PsBytes& file, const FileLayout& layout, const PsdLayerPatch& patch, PatchPlan& plan) {
    const LayerRecord& record = layout.records[static_cast<std::size_t>(patch.layerIndex)];
    std::int64_t extraChange = 0;
    for (const PsdBlockPatch& block : patch.blocks) {
        // Ranges come from the input file, so several patched blocks of one record are all
        // positioned against the original bytes.
        const std::optional<Range> range = findLayerBlock(file, record, layout.version, block.key);
        if (!range) {
            throw PsWriteException("图层 " + std::to_string(patch.layerIndex) + " 的额外数据中没有 " +
                                   block.key + " 块");
        }
        const Splice splice = blockSplice(*range, record, block.data);
        const auto padded = static_cast<std::int64_t>(block.data.size() + block.data.size() % 2);
        // The block's 4-byte length field sits just before its data and gets the even length: 5
        // new bytes give 6.
        plan.fields.push_back({range->start - 4, checkedLength(padded, false), false});
        extraChange += splice.change();
        plan.splices.push_back(splice);
    }
    // The record's extra-data length is rewritten only when its blocks grew or shrank.
    if (extraChange != 0)
        plan.fields.push_back(
            {record.lengthField, checkedLength(record.extraLength + extraChange, false), false});
    // The one-byte flag splice below keeps the size, so it adds nothing; pixel splices do.
    plan.layerInfoChange += extraChange;
    if (patch.visible) {
        // Blend signature, blend mode, opacity and clipping come before the flags.
        const std::int64_t flagsAt = record.channelsEnd + 10;
        // The flags byte is read from the input and only the hidden bit changes.
        const std::uint8_t flags = file.data()[flagsAt];
        const auto shown =
            static_cast<std::uint8_t>(*patch.visible ? flags & ~kPsdHiddenFlag : flags | kPsdHiddenFlag);
        PsByteBuffer byte(1);
        byte.data()[0] = shown;
        plan.splices.push_back({flagsAt, flagsAt + 1, byte.freeze()});
    }
    if (!patch.pixels) return;
    for (const Splice& splice : pixelSplices(file, layout, record, *patch.pixels)) {
        plan.layerInfoChange += splice.change();
        plan.splices.push_back(splice);
    }
}

void planDocumentAppend(const FileLayout& layout, const PsdBlockPatch& append, PatchPlan& plan) {
    // With a block of this key, the data is inserted at the end of that block's data and its
    // length field grows by the data size.
    if (const DocumentBlock* block = lastDocumentBlock(layout, append.key)) {
        const std::int64_t length =
            block->data.end - block->data.start + static_cast<std::int64_t>(append.data.size());
        plan.fields.push_back(
            {block->lengthField, checkedLength(length, block->largeField), block->largeField});
        plan.splices.push_back({block->data.end, block->data.end, append.data});
        plan.sectionChange += static_cast<std::int64_t>(append.data.size());
        return;
    }
    // With no such block, a new "8BIM" block is written at the end of the section.
    PsBinaryWriter writer;
    PsTaggedBlockCodec::write(writer, PsTaggedBlock{append.key, "8BIM", append.data},
                              psdTaggedBlockLengthRule(layout.version));
    const PsBytes bytes = writer.takeBytes();
    plan.splices.push_back({layout.sectionEnd(), layout.sectionEnd(), bytes});
    plan.sectionChange += static_cast<std::int64_t>(bytes.size());
}

// The merged image follows the layer and mask section to the end of the file; its compression
// code stays, the data after it is replaced.
void planMergedImage(const PsBytes& file, const FileLayout& layout, const std::vector<PsBytes>& planes,
                     PatchPlan& plan) {
    // The merged image starts right after the section, with a 2-byte compression code.
    const std::int64_t start = layout.sectionEnd();
    if (start + 2 > static_cast<std::int64_t>(file.size())) throw PsWriteException("文件没有合并图像数据");
    if (planes.size() != static_cast<std::size_t>(layout.channelCount)) {
        throw PsWriteException("合并图像有 " + std::to_string(layout.channelCount) + " 个通道，补丁给出 " +
                               std::to_string(planes.size()) + " 个");
    }
    // The code is read big-endian; values above zipPrediction throw.
    const auto code = static_cast<std::uint16_t>(file.data()[start] << 8 | file.data()[start + 1]);
    if (code > static_cast<std::uint16_t>(PsdCompression::zipPrediction))
        throw PsWriteException("合并图像的压缩方式 " + std::to_string(code) + " 无法写入");
    const PsBytes stored = encodePsdMergedImage(planes, static_cast<PsdCompression>(code), layout.depth,
                                                layout.height, layout.large(), layout.width);
    // The splice runs to the end of the file, so every byte after the code is replaced.
    plan.splices.push_back({start + 2, static_cast<std::int64_t>(file.size()), stored});
}

// One append per key, in the order the keys first appear.
std::vector<PsdBlockPatch> joinedAppends(const std::vector<PsdBlockPatch>& appends) {
    // A vector of pairs keeps first-appearance order; data of a repeated key is concatenated.
    std::vector<std::pair<std::string, PsBinaryWriter>> joined;
    for (const PsdBlockPatch& append : appends) {
        auto same =
            std::find_if(joined.begin(), joined.end(), [&](const auto& j) { return j.first == append.key; });
        if (same == joined.end()) same = joined.insert(joined.end(), {append.key, PsBinaryWriter()});
        same->second.writeBytes(append.data.span());
    }
    std::vector<PsdBlockPatch> out;
    for (auto& [key, writer] : joined) out.push_back({key, writer.takeBytes()});
    return out;
}

}  // namespace

PsBytes patchPsdFile(const PsBytes& file, const PsdFilePatch& patch) {
    // With nothing requested, the input is returned without being parsed.
    if (patch.layers.empty() && patch.documentAppends.empty() && patch.removedDocumentBlocks.empty() &&
        !patch.mergedPlanes)
        return file;
    const FileLayout layout = readLayout(file);
    PatchPlan plan;
    // Layers are planned in index order, one merged patch each.
    for (const auto& [record, layerPatch] : mergedLayerPatches(layout, patch.layers))
        planLayer(file, layout, layerPatch, plan);
    // Changes inside the layer info change the section by the same amount.
    plan.sectionChange += plan.layerInfoChange;
    std::int64_t holderChange = plan.layerInfoChange;
    if (const std::optional<Splice> pad = layerInfoPadSplice(layout.layerInfo, plan.layerInfoChange)) {
        plan.splices.push_back(*pad);
        plan.sectionChange += pad->change();
        // Only layer info held in place counts its pad byte in its own length; a block's pad lies
        // outside its length.
        if (!layout.layerInfo.isBlock) holderChange += pad->change();
    }
    // Every block whose key is listed is removed together with its pad and alignment zeros.
    for (const DocumentBlock& block : layout.documentBlocks) {
        if (std::find(patch.removedDocumentBlocks.begin(), patch.removedDocumentBlocks.end(), block.key) ==
            patch.removedDocumentBlocks.end())
            continue;
        plan.splices.push_back({block.whole.start, block.whole.end, {}, 0});
        plan.sectionChange -= block.whole.end - block.whole.start;
    }
    for (const PsdBlockPatch& append : joinedAppends(patch.documentAppends))
        planDocumentAppend(layout, append, plan);
    if (patch.mergedPlanes) planMergedImage(file, layout, *patch.mergedPlanes, plan);

    const bool large = layout.large();
    const LayerInfoHolder& info = layout.layerInfo;
    // The section length field is always rewritten, even when the change is zero.
    plan.fields.push_back(
        {layout.sectionLengthField, checkedLength(layout.sectionLength + plan.sectionChange, large), large});
    // The holder's field is patched only when something inside it changed.
    if (plan.layerInfoChange != 0 || holderChange != 0) {
        plan.fields.push_back(
            {info.lengthField, checkedLength(info.length + holderChange, info.largeField), info.largeField});
    }
    // An inserted pad byte comes before a block that starts where it is inserted.
    std::stable_sort(plan.splices.begin(), plan.splices.end(), [](const Splice& a, const Splice& b) {
        // Sorting on (start, end) puts an insert at p (end p) before a replacement starting at p;
        // stable sorting keeps equal splices in plan order.
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    });
    return assemble(file, plan.splices, plan.fields);
}

}  // namespace tessaly
