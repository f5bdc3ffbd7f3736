/*
 * Validates a Photoshop 5 text block by reading it field by field with PsBinaryReader. Header
 * fields are read only to advance; face, style and line records are read into the result after
 * each count is checked against the remaining bytes; the colour and anti-alias fields are skipped
 * and everything after them is kept as raw bytes. tryDecode turns count faults into no value, and
 * psdLegacyTypeTool applies it to a layer's "tySh" block.
 */
#include "psd/text/PsdLegacyTypeTool.h"

#include "primitives/PsBinaryReader.h"
#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

// The smallest encoding of each record, for checking counts against the payload.
constexpr std::int64_t kMinFaceBytes = 15;
// Two marks, five 4-byte metrics and three flag bytes: 2 + 2 + 20 + 3 = 27. The face minimum of 15
// is the mark, font type, three empty Pascal string lengths, script and axis count: 2 + 4 + 3 + 2
// + 4.
constexpr std::int64_t kStyleBytes = 27;
constexpr std::int64_t kLineBytes = 12;

void requireFits(std::int64_t count, const PsBinaryReader& reader, std::int64_t recordBytes,
                 const char* message) {
    // Dividing avoids overflowing a product: with 40 bytes left and 15-byte records at most 2 fit,
    // so a count of 3 raises. A negative count, possible for the signed axis count, also raises.
    if (count < 0 || count > reader.remaining() / recordBytes) throw PsMalformedDataError(message);
}

std::string readPascalString(PsBinaryReader& reader) {
    // One length byte, then that many bytes, so a name holds at most 255 bytes.
    return reader.readString(reader.readUint8());
}

PsdLegacyTextFace readFace(PsBinaryReader& reader) {
    PsdLegacyTextFace face;
    face.mark = reader.readUint16();
    face.fontType = reader.readUint32();
    face.fontName = readPascalString(reader);
    face.familyName = readPascalString(reader);
    face.styleName = readPascalString(reader);
    face.script = reader.readUint16();
    const std::int32_t axisCount = reader.readInt32();
    // Each design axis takes 4 bytes; checking before resize bounds the allocation by the payload.
    requireFits(axisCount, reader, 4, "Legacy type-tool design-axis count exceeds its payload");
    face.designAxes.resize(static_cast<std::size_t>(axisCount));
    for (std::uint32_t& axis : face.designAxes) axis = reader.readUint32();
    return face;
}

PsdLegacyTextStyle readStyle(PsBinaryReader& reader) {
    PsdLegacyTextStyle style;
    style.mark = reader.readUint16();
    style.faceMark = reader.readUint16();
    style.size = reader.readUint32();
    style.tracking = reader.readUint32();
    style.kerning = reader.readUint32();
    style.leading = reader.readUint32();
    style.baseShift = reader.readUint32();
    style.autoKern = reader.readUint8();
    style.extra = reader.readUint8();
    style.rotate = reader.readUint8();
    return style;
}

PsdLegacyTextLine readLine(PsBinaryReader& reader) {
    PsdLegacyTextLine line;
    line.characterCount = reader.readUint32();
    line.orientation = reader.readUint16();
    line.alignment = reader.readUint16();
    line.actualCharacter = reader.readUint16();
    line.style = reader.readUint16();
    return line;
}

}  // namespace

PsdLegacyTypeTool PsdLegacyTypeToolCodec::decode(const PsBytes& payload) {
    PsBinaryReader reader(payload);
    PsdLegacyTypeTool tool;
    reader.readUint16();                               // version
    for (int i = 0; i < 6; ++i) reader.readFloat64();  // transform
    reader.readUint16();                               // font information version
    const std::uint16_t faceCount = reader.readUint16();
    // The check precedes the loop, so a corrupt count cannot run past what the payload could hold.
    requireFits(faceCount, reader, kMinFaceBytes, "Legacy type-tool face count exceeds its payload");
    for (std::uint16_t i = 0; i < faceCount; ++i) tool.faces.push_back(readFace(reader));

    const std::uint16_t styleCount = reader.readUint16();
    requireFits(styleCount, reader, kStyleBytes, "Legacy type-tool style count exceeds its payload");
    for (std::uint16_t i = 0; i < styleCount; ++i) tool.styles.push_back(readStyle(reader));

    // Text type, then scaling factor, character count, placement and selection.
    reader.readInt16();
    for (int i = 0; i < 6; ++i) reader.readInt32();
    const std::uint16_t lineCount = reader.readUint16();
    requireFits(lineCount, reader, kLineBytes, "Legacy type-tool line count exceeds its payload");
    for (std::uint16_t i = 0; i < lineCount; ++i) tool.lines.push_back(readLine(reader));

    // Colour space, four colour components and the anti-alias flag.
    for (int i = 0; i < 5; ++i) reader.readUint16();
    reader.readUint8();
    // The remainder is kept unparsed.
    tool.rest = reader.readBytes(reader.remaining());
    return tool;
}

std::optional<PsdLegacyTypeTool> PsdLegacyTypeToolCodec::tryDecode(const PsBytes& payload) {
    try {
        return decode(payload);
    } catch (const PsMalformedDataError&) {
        return std::nullopt;
    }
}

std::optional<PsdLegacyTypeTool> psdLegacyTypeTool(const PsdLayer& layer) {
    const PsdTaggedBlock* block = layer.taggedBlock("tySh");
    return block ? PsdLegacyTypeToolCodec::tryDecode(block->data) : std::nullopt;
}

}  // namespace tessaly
