/*
 * Reads and writes a layer's "TySh" type-tool block. The block holds a version, a six-number
 * transform, the text descriptor and the warp descriptor (each after its versions), four bounds,
 * and trailing bytes kept as they are; encode writes these back in the same order. The accessors
 * read the text, engine data, orientation, gridding and anti-alias from the text descriptor, and
 * content() passes them to PsdTextEngine::decode. withText splices new text into "Txt " and the
 * engine data and keeps the styles. withContent rewrites the text, gridding, orientation,
 * anti-alias and engine data outright, and sets the warp's "warpRotate". psdWithTypeTool puts the
 * encoded block back into a layer.
 */
#include "psd/text/PsdTypeTool.h"

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsDescriptorCodec.h"
#include "primitives/PsExceptions.h"
#include "psd/text/PsdTextCodes.h"
#include "psd/text/PsdTextEngine.h"

namespace tessaly {

namespace {

constexpr std::string_view kTypeToolKey = "TySh";
// A block under this key is dropped whenever psdWithTypeTool writes a new "TySh".
constexpr std::string_view kLegacyTypeToolKey = "tySh";

// The descriptor at the reader's position; its faults are reported under `label`.
PsDescriptor readDescriptor(PsBinaryReader& reader, const char* label) {
    // The descriptor's length is known only once it is decoded, so the rest of the payload is
    // passed and prefix.length says how far to skip.
    const PsBytes rest = reader.bytes().slice(static_cast<std::size_t>(reader.position()),
                                              static_cast<std::size_t>(reader.remaining()));
    try {
        PsDescriptorPrefix prefix = PsDescriptorCodec::decodePrefix(rest);
        reader.skip(prefix.length);
        return std::move(prefix.descriptor);
    } catch (const PsMalformedDataError& e) {
        // The label goes before the message so that the error names which descriptor failed.
        throw PsMalformedDataError(label + std::string(e.what()));
    }
}

bool isEnumeration(const PsDescriptor& descriptor, std::string_view key, std::string_view value) {
    const auto* enumerated = descriptor.valueAs<PsEnumeratedValue>(key);
    return enumerated && enumerated->valueId == value;
}

PsEnumeratedValue enumeration(std::string_view type, std::string_view value) {
    return {std::string(type), std::string(value), true, true};
}

// The descriptor's "Txt " ends with one U+0000.
PsStringValue descriptorText(const std::u16string& text) {
    return {text + u'\0'};
}

PsEnumeratedValue orientationValue(PsdTextOrientation orientation) {
    return enumeration("Ornt", orientation == PsdTextOrientation::vertical ? "Vrtc" : "Hrzn");
}

}  // namespace

std::u16string PsdTypeTool::text() const {
    const auto* string = textDescriptor.valueAs<PsStringValue>("Txt ");
    if (!string) return {};
    std::u16string text = string->value;
    // Only one trailing U+0000 is removed, the one descriptorText adds.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

std::optional<PsBytes> PsdTypeTool::engineData() const {
    const auto* raw = textDescriptor.valueAs<PsRawValue>("EngineData");
    return raw ? std::optional(raw->data) : std::nullopt;
}

PsdTextOrientation PsdTypeTool::orientation() const {
    // Any value other than "Vrtc", including a missing one, reads as horizontal.
    return isEnumeration(textDescriptor, "Ornt", "Vrtc") ? PsdTextOrientation::vertical
                                                         : PsdTextOrientation::horizontal;
}

PsdTextGridding PsdTypeTool::gridding() const {
    // Only "Rnd " reads as round; anything else, or nothing, is none.
    return isEnumeration(textDescriptor, "textGridding", "Rnd ") ? PsdTextGridding::round
                                                                 : PsdTextGridding::none;
}

std::optional<PsdTextAntiAlias> PsdTypeTool::antiAlias() const {
    return tryDecodeDescriptorAntiAlias(textDescriptor.value("AntA"));
}

PsdTextContent PsdTypeTool::content() const {
    // With no descriptor setting, sharp becomes the fallback that decode uses.
    const std::optional<PsdTextAntiAlias> descriptorAntiAlias = antiAlias();
    return PsdTextEngine::decode(engineData(), descriptorAntiAlias,
                                 descriptorAntiAlias.value_or(PsdTextAntiAlias::sharp), text(), gridding(),
                                 orientation());
}

PsdTypeTool PsdTypeTool::withText(std::u16string_view newText) const {
    // The text is normalised once, so "Txt " and the engine data hold the same line breaks.
    const std::u16string text = withPsdLineBreaks(newText);
    PsdTypeTool tool = *this;
    tool.textDescriptor = textDescriptor.withValue("Txt ", descriptorText(text));
    // Without engine data, only "Txt " changes. A malformed "/Text" string raises from replaceText
    // out of this call.
    if (const std::optional<PsBytes> engine = engineData()) {
        tool.textDescriptor = tool.textDescriptor.withValue(
            "EngineData", PsRawValue{PsdTextEngine::replaceText(*engine, text)});
    }
    return tool;
}

PsdTypeTool PsdTypeTool::withContent(const PsdTextContent& content) const {
    const bool round = content.gridding == PsdTextGridding::round;
    PsdTypeTool tool = *this;
    tool.textDescriptor =
        textDescriptor.withValue("Txt ", descriptorText(withPsdLineBreaks(content.text)))
            .withValue("textGridding", enumeration("textGridding", round ? "Rnd " : "None"))
            .withValue("Ornt", orientationValue(content.orientation))
            .withValue("AntA", enumeration("Annt", psdDescriptorAntiAliasValue(content.antiAlias)))
            .withValue("EngineData", PsRawValue{PsdTextEngine::encode(content)});
    // The warp's rotation follows the new orientation.
    tool.warpDescriptor = warpDescriptor.withValue("warpRotate", orientationValue(content.orientation));
    return tool;
}

// Fields are read in the order encode writes them; tryDecode turns a PsMalformedDataError into
// nullopt.
PsdTypeTool PsdTypeToolCodec::decode(const PsBytes& payload) {
    PsBinaryReader reader(payload);
    PsdTypeTool tool;
    tool.version = reader.readUint16();
    PsdTextTransform& t = tool.transform;
    // The order is xx, xy, yx, yy, tx, ty, the same in encode.
    for (double* field : {&t.xx, &t.xy, &t.yx, &t.yy, &t.tx, &t.ty}) *field = reader.readFloat64();
    tool.textVersion = reader.readUint16();
    tool.textDescriptorVersion = reader.readUint32();
    tool.textDescriptor = readDescriptor(reader, "Invalid TySh text descriptor: ");
    tool.warpVersion = reader.readUint16();
    tool.warpDescriptorVersion = reader.readUint32();
    tool.warpDescriptor = readDescriptor(reader, "Invalid TySh warp descriptor: ");
    PsdTextBounds& b = tool.bounds;
    // The bounds are 32-bit floats held as doubles; encode writes them back at 32 bits.
    for (double* field : {&b.left, &b.top, &b.right, &b.bottom}) *field = reader.readFloat32();
    // Whatever follows the bounds is kept whole, so encode can write it back unchanged.
    tool.trailing = reader.readBytes(reader.remaining());
    return tool;
}

std::optional<PsdTypeTool> PsdTypeToolCodec::tryDecode(const PsBytes& payload) {
    try {
        return decode(payload);
    } catch (const PsMalformedDataError&) {
        return std::nullopt;
    }
}

PsBytes PsdTypeToolCodec::encode(const PsdTypeTool& tool) {
    PsBinaryWriter writer;
    writer.writeUint16(tool.version);
    const PsdTextTransform& t = tool.transform;
    for (double field : {t.xx, t.xy, t.yx, t.yy, t.tx, t.ty}) writer.writeFloat64(field);
    writer.writeUint16(tool.textVersion);
    writer.writeUint32(tool.textDescriptorVersion);
    writer.writeBytes(PsDescriptorCodec::encode(tool.textDescriptor).span());
    writer.writeUint16(tool.warpVersion);
    writer.writeUint32(tool.warpDescriptorVersion);
    writer.writeBytes(PsDescriptorCodec::encode(tool.warpDescriptor).span());
    const PsdTextBounds& b = tool.bounds;
    for (double field : {b.left, b.top, b.right, b.bottom}) writer.writeFloat32(field);
    writer.writeBytes(tool.trailing.span());
    return writer.takeBytes();
}

// A missing or non-enumerated value gives nullopt; an enumerated one is mapped by
// psdAntiAliasFromDescriptorValue.
std::optional<PsdTextAntiAlias> tryDecodeDescriptorAntiAlias(const PsDescriptorValue* value) {
    const auto* enumerated = value ? value->as<PsEnumeratedValue>() : nullptr;
    return enumerated ? psdAntiAliasFromDescriptorValue(enumerated->valueId) : std::nullopt;
}

std::optional<PsdTypeTool> psdTypeTool(const PsdLayer& layer) {
    const PsdTaggedBlock* block = layer.taggedBlock(kTypeToolKey);
    // A block that fails to decode reads as a layer without a type tool.
    return block ? PsdTypeToolCodec::tryDecode(block->data) : std::nullopt;
}

// The new block takes the place of the first "TySh"; later "TySh" blocks and every "tySh" are
// dropped. So [A, tySh, TySh, B, TySh] becomes [A, new TySh, B]. A layer without a "TySh" gets the
// block appended.
PsdLayer psdWithTypeTool(const PsdLayer& layer, const PsdTypeTool& tool) {
    std::vector<PsdTaggedBlock> blocks;
    blocks.reserve(layer.taggedBlocks.size() + 1);
    bool placed = false;
    for (const PsdTaggedBlock& block : layer.taggedBlocks) {
        if (block.key == kLegacyTypeToolKey || (block.key == kTypeToolKey && placed)) continue;
        if (block.key != kTypeToolKey) {
            blocks.push_back(block);
            continue;
        }
        blocks.push_back({std::string(kTypeToolKey), "8BIM", PsdTypeToolCodec::encode(tool)});
        placed = true;
    }
    if (!placed) blocks.push_back({std::string(kTypeToolKey), "8BIM", PsdTypeToolCodec::encode(tool)});
    PsdLayer result = layer;
    result.taggedBlocks = std::move(blocks);
    return result;
}

}  // namespace tessaly
