#include "psd/PsdTextPatcher.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsTaggedBlockCodec.h"
#include "psd/PsdDocument.h"
#include "psd/PsdTaggedBlocks.h"

namespace tessaly {

namespace {

constexpr std::string_view kTypeToolKey = "TySh";
constexpr std::string_view kDocumentTextKey = "Txt2";
constexpr std::int64_t kBlockHeaderBytes = 12;
constexpr std::int64_t kMax32 = 0xFFFFFFFF;
// Rectangle, channel count, blend signature and mode, four flag bytes, extra-data length.
constexpr std::int64_t kMinRecordBytes = 34;

struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// A layer record's extra data: the position of its 4-byte length field, then where it starts.
struct LayerExtra {
    // The record's flags byte.
    std::int64_t flagsField = 0;
    std::int64_t lengthField = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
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
};

// What a patch touches, as absolute positions in the input.
struct FileLayout {
    PsdVersion version = PsdVersion::psd;
    std::int64_t sectionLengthField = 0;
    std::int64_t sectionLength = 0;
    LayerInfoHolder layerInfo;
    std::vector<LayerExtra> records;
    // The "Txt2" blocks with the zero bytes that pad them.
    std::vector<Range> documentTexts;

    bool large() const { return version == PsdVersion::psb; }
};

// A run of input bytes [start, end) replaced by `bytes` and `zeros` zero bytes.
struct Splice {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::span<const std::uint8_t> bytes;
    std::int64_t zeros = 0;

    std::int64_t change() const { return static_cast<std::int64_t>(bytes.size()) + zeros - (end - start); }
};

// A big-endian length field of the input and the value it gets.
struct FieldPatch {
    std::int64_t position = 0;
    std::int64_t value = 0;
    bool large = false;
};

// Steps over up to three zero bytes that writers put before a block; true when a signature with a
// whole block header follows.
bool reachSignature(PsBinaryReader& reader) {
    PsBinaryReader probe = reader;
    for (std::int64_t zeros = 0; zeros <= 3 && probe.remaining() >= kBlockHeaderBytes; ++zeros) {
        if (isPsTaggedBlockSignature(PsBinaryReader(probe).readString(4))) {
            reader.skip(zeros);
            return true;
        }
        if (probe.readUint8() != 0) return false;
    }
    return false;
}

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
    const std::int64_t rest = (extra.readUint8() + 1 + 3) / 4 * 4 - 1;
    if (rest > extra.remaining()) return false;
    extra.skip(rest);
    return true;
}

// The data of the record's last "TySh" block, which is the one readers take.
std::optional<Range> findTypeTool(const PsBytes& file, const LayerExtra& record, PsdVersion version) {
    PsBinaryReader extra(
        file.slice(static_cast<std::size_t>(record.start), static_cast<std::size_t>(record.length)),
        record.start);
    if (!skipLengthPrefixed(extra) || !skipLengthPrefixed(extra) || !skipPascalName(extra))
        return std::nullopt;
    const PsTaggedBlockLengthRule isLarge = psdTaggedBlockLengthRule(version);
    std::optional<Range> found;
    while (extra.remaining() >= kBlockHeaderBytes && reachSignature(extra)) {
        const PsTaggedBlockHeader header = PsTaggedBlockCodec::readHeader(extra, isLarge);
        const std::int64_t length = header.length;
        if (header.key == kTypeToolKey && length > extra.remaining()) {
            throw PsWriteException("TySh 数据长度超出图层额外数据范围");
        }
        if (length > extra.remaining()) break;
        if (header.key == kTypeToolKey)
            found = Range{extra.absoluteOffset(), extra.absoluteOffset() + length};
        extra.skip(std::min(length + length % 2, extra.remaining()));
    }
    return found;
}

std::vector<LayerExtra> readRecords(PsBinaryReader& info, bool large) {
    if (info.remaining() == 0) return {};
    const int count = std::abs(int{info.readInt16()});
    std::vector<LayerExtra> records;
    records.reserve(
        static_cast<std::size_t>(std::min<std::int64_t>(count, info.remaining() / kMinRecordBytes)));
    for (int i = 0; i < count; ++i) {
        LayerExtra& record = records.emplace_back();
        info.skip(16);
        const std::int64_t channels = info.readUint16();
        // Channel entries, then blend signature, blend mode, opacity, clipping, flags and filler.
        record.flagsField = info.absoluteOffset() + channels * (large ? 10 : 6) + 10;
        info.skip(channels * (large ? 10 : 6) + 12);
        record.lengthField = info.absoluteOffset();
        record.length = info.readLength("layer extra data", false);
        record.start = info.absoluteOffset();
        info.skip(record.length);
    }
    return records;
}

// Photoshop pads document-level blocks to 4 bytes without counting the padding in the length.
void skipAlignmentZeros(PsBinaryReader& section, std::int64_t blockBytes) {
    const std::int64_t padding = (4 - blockBytes % 4) % 4;
    for (std::int64_t i = 0; i < padding && section.remaining() > 0; ++i) {
        if (PsBinaryReader(section).readUint8() != 0) return;
        section.skip(1);
    }
}

std::string_view layerInfoBlockKey(int depth) {
    if (depth == 16) return "Lr16";
    if (depth == 32) return "Lr32";
    return "Layr";
}

// Walks the document-level blocks as the decoder does: notes the "Txt2" blocks and, when the
// layers live in a block of the depth's key (16- and 32-bit documents), reads them from the last.
void readDocumentBlocks(PsBinaryReader& section, int depth, FileLayout& layout) {
    const PsTaggedBlockLengthRule isLarge = psdTaggedBlockLengthRule(layout.version);
    std::optional<PsBinaryReader> layerInfo;
    while (section.remaining() >= kBlockHeaderBytes) {
        reachSignature(section);
        if (section.remaining() < kBlockHeaderBytes) break;
        const std::int64_t start = section.absoluteOffset();
        const PsTaggedBlockHeader header = PsTaggedBlockCodec::readHeader(section, isLarge);
        const std::int64_t lengthField = start + 8;
        PsBinaryReader data = section.readReader(header.length);
        const bool padPresent = header.length % 2 != 0 && section.remaining() > 0;
        if (header.length % 2 != 0) section.skip(1);
        if (header.key == layerInfoBlockKey(depth)) {
            layout.layerInfo = {lengthField, header.length, isLarge(header.signature, header.key), true,
                                padPresent};
            layerInfo = data;
        }
        if (header.key != kDocumentTextKey) continue;
        skipAlignmentZeros(section, section.absoluteOffset() - start);
        layout.documentTexts.push_back({start, section.absoluteOffset()});
    }
    if (layerInfo) layout.records = readRecords(*layerInfo, layout.large());
}

FileLayout readLayout(const PsBytes& file) {
    if (file.size() < 26 || std::memcmp(file.data(), "8BPS", 4) != 0) {
        throw PsWriteException("不是有效的 PSD/PSB 数据");
    }
    FileLayout layout;
    PsBinaryReader reader(file);
    reader.skip(4);
    layout.version = reader.readUint16() == 2 ? PsdVersion::psb : PsdVersion::psd;
    reader.skip(16);
    const int depth = reader.readUint16();
    reader.skip(2);
    reader.skip(reader.readLength("color mode data", false));
    reader.skip(reader.readLength("image resources", false));
    layout.sectionLengthField = reader.absoluteOffset();
    layout.sectionLength = reader.readLength("layer and mask information", layout.large());
    PsBinaryReader section = reader.readReader(layout.sectionLength);
    if (section.remaining() == 0) return layout;

    const std::int64_t infoField = section.absoluteOffset();
    const std::int64_t infoLength = section.readLength("layer info", layout.large());
    layout.layerInfo = {infoField, infoLength, layout.large(), false, false};
    PsBinaryReader info = section.readReader(infoLength);
    layout.records = readRecords(info, layout.large());
    if (section.remaining() >= 4) section.skip(section.readLength("global layer mask", false));
    readDocumentBlocks(section, depth, layout);
    return layout;
}

struct TypeToolPatch {
    std::size_t record = 0;
    Range block;
    std::span<const std::uint8_t> payload;
};

std::vector<TypeToolPatch> locatePatches(const PsBytes& file, const FileLayout& layout,
                                         std::span<const PsdTextPatch> patches) {
    std::vector<TypeToolPatch> located;
    for (const PsdTextPatch& patch : patches) {
        const std::string index = std::to_string(patch.layerIndex);
        if (patch.layerIndex < 0 || static_cast<std::size_t>(patch.layerIndex) >= layout.records.size()) {
            throw PsWriteException("图层下标 " + index + " 超出记录范围");
        }
        const auto record = static_cast<std::size_t>(patch.layerIndex);
        const auto same =
            std::find_if(located.begin(), located.end(), [&](auto& p) { return p.record == record; });
        if (same != located.end()) {
            same->payload = patch.payload.span();
            continue;
        }
        const std::optional<Range> block = findTypeTool(file, layout.records[record], layout.version);
        if (!block) throw PsWriteException("图层 " + index + " 的额外数据中没有 TySh 块");
        located.push_back({record, *block, patch.payload.span()});
    }
    return located;
}

std::int64_t checkedLength(std::int64_t value, bool large) {
    if (value < 0 || (!large && value > kMax32)) throw PsWriteException("长度字段超出 32 位范围");
    return value;
}

// The new block data, padded to an even length, replaces the old data and its pad byte (when the
// record holds one); the block's own length field gets the unpadded length.
Splice typeToolSplice(const TypeToolPatch& patch, const LayerExtra& record) {
    const std::int64_t recordEnd = record.start + record.length;
    const bool oldPad = (patch.block.end - patch.block.start) % 2 != 0 && patch.block.end < recordEnd;
    return {patch.block.start, patch.block.end + (oldPad ? 1 : 0), patch.payload,
            static_cast<std::int64_t>(patch.payload.size() % 2)};
}

std::int64_t movedPosition(std::int64_t position, const std::vector<Splice>& splices) {
    std::int64_t moved = position;
    for (const Splice& splice : splices) {
        if (splice.end <= position) moved += splice.change();
    }
    return moved;
}

void writeBigEndian(std::uint8_t* at, std::int64_t value, bool large) {
    const int width = large ? 8 : 4;
    for (int i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

// A byte of the input and the value it gets.
struct BytePatch {
    std::int64_t position = 0;
    std::uint8_t value = 0;
};

PsBytes assemble(const PsBytes& file, const std::vector<Splice>& splices,
                 const std::vector<FieldPatch>& fields, const std::vector<BytePatch>& bytes) {
    std::int64_t size = static_cast<std::int64_t>(file.size());
    for (const Splice& splice : splices) size += splice.change();
    PsByteBuffer buffer(static_cast<std::size_t>(size));
    std::uint8_t* out = buffer.data();
    std::int64_t from = 0;
    for (const Splice& splice : splices) {
        out = std::copy(file.data() + from, file.data() + splice.start, out);
        out = std::copy(splice.bytes.begin(), splice.bytes.end(), out);
        out = std::fill_n(out, splice.zeros, std::uint8_t{0});
        from = splice.end;
    }
    std::copy(file.data() + from, file.end(), out);
    for (const FieldPatch& field : fields) {
        writeBigEndian(buffer.data() + movedPosition(field.position, splices), field.value, field.large);
    }
    for (const BytePatch& patch : bytes) buffer.data()[movedPosition(patch.position, splices)] = patch.value;
    return buffer.freeze();
}

// A layer info block whose length changes parity gains or loses its pad byte.
std::optional<Splice> padSplice(const LayerInfoHolder& holder, std::int64_t change) {
    if (!holder.isBlock || change % 2 == 0) return std::nullopt;
    const std::int64_t dataEnd = holder.lengthField + (holder.largeField ? 8 : 4) + holder.length;
    if (holder.length % 2 == 0) return Splice{dataEnd, dataEnd, {}, 1};
    if (holder.padPresent) return Splice{dataEnd, dataEnd + 1, {}, 0};
    return std::nullopt;
}

std::vector<BytePatch> visibilityBytes(const PsBytes& file, const FileLayout& layout,
                                       std::span<const PsdVisibilityPatch> visibility) {
    std::vector<BytePatch> bytes;
    for (const PsdVisibilityPatch& patch : visibility) {
        if (patch.layerIndex < 0 || static_cast<std::size_t>(patch.layerIndex) >= layout.records.size()) {
            throw PsWriteException("图层下标 " + std::to_string(patch.layerIndex) + " 超出记录范围");
        }
        const std::int64_t at = layout.records[static_cast<std::size_t>(patch.layerIndex)].flagsField;
        const std::uint8_t flags = file.data()[at];
        bytes.push_back({at, static_cast<std::uint8_t>(patch.visible ? flags & ~kPsdHiddenFlag
                                                                     : flags | kPsdHiddenFlag)});
    }
    return bytes;
}

}  // namespace

PsBytes patchPsdTextLayers(const PsBytes& file, std::span<const PsdTextPatch> patches) {
    return patchPsdLayers(file, patches, {});
}

PsBytes patchPsdLayers(const PsBytes& file, std::span<const PsdTextPatch> patches,
                       std::span<const PsdVisibilityPatch> visibility) {
    if (patches.empty() && visibility.empty()) return file;
    const FileLayout layout = readLayout(file);
    const std::vector<TypeToolPatch> located = locatePatches(file, layout, patches);
    const std::vector<BytePatch> flags = visibilityBytes(file, layout, visibility);

    std::vector<Splice> splices;
    std::vector<FieldPatch> fields;
    std::int64_t layerInfoChange = 0;
    for (const TypeToolPatch& patch : located) {
        const LayerExtra& record = layout.records[patch.record];
        const Splice splice = typeToolSplice(patch, record);
        const auto payloadLength = static_cast<std::int64_t>(patch.payload.size());
        fields.push_back({patch.block.start - 4, checkedLength(payloadLength, false), false});
        fields.push_back({record.lengthField, checkedLength(record.length + splice.change(), false), false});
        layerInfoChange += splice.change();
        splices.push_back(splice);
    }
    std::int64_t sectionChange = layerInfoChange;
    if (const std::optional<Splice> pad = padSplice(layout.layerInfo, layerInfoChange)) {
        splices.push_back(*pad);
        sectionChange += pad->change();
    }
    for (const Range& text : layout.documentTexts) {
        if (located.empty()) break;
        splices.push_back({text.start, text.end, {}, 0});
        sectionChange -= text.end - text.start;
    }
    const bool large = layout.large();
    const LayerInfoHolder& info = layout.layerInfo;
    fields.push_back(
        {layout.sectionLengthField, checkedLength(layout.sectionLength + sectionChange, large), large});
    fields.push_back(
        {info.lengthField, checkedLength(info.length + layerInfoChange, info.largeField), info.largeField});
    // An inserted pad byte comes before a block that starts where it is inserted.
    std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    });
    return assemble(file, splices, fields, flags);
}

}  // namespace tessaly
