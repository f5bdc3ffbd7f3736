/*
 * Decodes action descriptors into PsDescriptor trees and encodes them back, through two private
 * walkers. Decoder reads a descriptor's name, class identifier and item count, then for each item
 * reads a key and hands off to typedValue, which switches on the four-byte type code; the object,
 * array and list cases recurse back into descriptor or list with a deeper depth. One Decoder
 * carries a single running value count for the whole tree, so the limits in
 * PsDescriptorDecodeOptions apply to the entire decode rather than to each branch. Encoder writes
 * the same fields in the same order: the type code from PsDescriptorValue::type(), then a payload
 * overload chosen by std::visit. The compact flags decide whether each identifier is written
 * behind a zero length or behind its real length.
 */
#include "primitives/PsDescriptorCodec.h"

#include <algorithm>
#include <limits>

#include "primitives/PsBinaryWriter.h"

namespace tessaly {

namespace {

// Packs the first character into the high byte, the order fourCcText undoes, so the case labels
// can be compared with the integer read from the stream.
constexpr std::uint32_t fourCc(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
           std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

// Rebuilds the four characters only to name an unknown type code in the error message.
std::string fourCcText(std::uint32_t code) {
    return {char(code >> 24), char(code >> 16 & 0xFF), char(code >> 8 & 0xFF), char(code & 0xFF)};
}

// The smallest encodings, used to bound reservations by the bytes that remain: a descriptor
// item is a key (4-byte length and at least one byte), a type code and a one-byte boolean; a
// list element is a type code and a one-byte boolean.
constexpr std::int64_t minItemBytes = 10;
constexpr std::int64_t minElementBytes = 5;

// An identifier's text together with whether it arrived in the zero-length compact form; the flag
// is copied into the tree so the encoder can reproduce that form.
struct Identifier {
    std::string text;
    bool compact = false;
};

class Decoder {
public:
    Decoder(PsBinaryReader& reader, const PsDescriptorDecodeOptions& options)
        : m_reader(reader), m_options(options) {}

    // Reads name, class identifier, item count, then each key and typed value in that order.
    // Top-level calls pass depth 0, and nested objects pass one more than their parent.
    PsDescriptor descriptor(int depth) {
        checkDepth(depth);
        PsDescriptor d;
        d.name = unicodeString();
        Identifier classId = identifier();
        d.classId = std::move(classId.text);
        d.classIdCompact = classId.compact;
        const std::uint32_t count = m_reader.readUint32();
        // The count is charged against the limit before any storage is reserved, so a huge
        // declared count fails here instead of allocating.
        addToValueCount(count);
        // The reservation is capped by the bytes that remain, so a lying count costs at most one
        // slot per ten remaining bytes; the reads in the loop still fail once the input runs out.
        d.items.reserve(reservation(count, minItemBytes));
        for (std::uint32_t i = 0; i < count; ++i) {
            Identifier key = identifier();
            PsDescriptorValue value = typedValue(depth);
            d.items.push_back({std::move(key.text), std::move(value), key.compact});
        }
        return d;
    }

private:
    // With the default maxDepth of 64, a descriptor or list reached at depth 65 fails, while one
    // at depth 64 is still accepted.
    void checkDepth(int depth) const {
        if (depth > m_options.maxDepth) {
            m_reader.fail("Action Descriptor depth " + std::to_string(depth) + " exceeds the configured " +
                          std::to_string(m_options.maxDepth) + " limit");
        }
    }

    void addToValueCount(std::int64_t count) {
        // The count arrives as uint32, so it is never negative here. Comparing against
        // maxValueCount minus the running total avoids overflow in the sum. For example, with a
        // limit of 1,000,000 and 999,990 already counted, a count of 20 fails because 20 > 10.
        if (count < 0 || count > m_options.maxValueCount - m_valueCount) {
            m_reader.fail("Action Descriptor value count exceeds the configured " +
                          std::to_string(m_options.maxValueCount) + " limit");
        }
        m_valueCount += count;
    }

    std::size_t reservation(std::uint32_t count, std::int64_t minBytes) const {
        // For example, with 4,000,000,000 declared items, 100 bytes left and minBytes 10, this
        // reserves 10 slots.
        return static_cast<std::size_t>(std::min<std::int64_t>(count, m_reader.remaining() / minBytes));
    }

    std::u16string unicodeString() {
        const std::uint32_t count = m_reader.readUint32();
        // Checked before the string is allocated, so the declared count can never be larger than
        // the bytes that are actually present.
        if (m_reader.remaining() / 2 < count) m_reader.fail("Truncated descriptor Unicode string");
        const PsBytes units = m_reader.readView(2 * std::int64_t{count});
        std::u16string text(count, u'\0');
        const std::uint8_t* p = units.data();
        // Units are stored high byte first: the bytes 0x00 0x41 become u'A'.
        for (std::uint32_t i = 0; i < count; ++i) text[i] = char16_t(p[2 * i] << 8 | p[2 * i + 1]);
        return text;
    }

    // A zero length announces the compact form: exactly four characters follow.
    Identifier identifier() {
        const std::uint32_t length = m_reader.readUint32();
        // Only the zero length selects the four-byte form; any other length is read literally,
        // including lengths of 4.
        if (length == 0) return {m_reader.readString(4), true};
        return {m_reader.readString(length), false};
    }

    PsBytes lengthPrefixed(const char* label) { return m_reader.readView(m_reader.readLength(label, false)); }

    PsDescriptorValue typedValue(int depth) {
        // The offset is taken before the code is read, so an unsupported-type error points at the
        // type code itself.
        const std::int64_t offset = m_reader.absoluteOffset();
        const std::uint32_t code = m_reader.readUint32();
        switch (code) {
            case fourCc("bool"):
                return PsBooleanValue{m_reader.readUint8() != 0};
            case fourCc("long"):
                return PsIntegerValue{m_reader.readInt32()};
            case fourCc("comp"):
                return PsLargeIntegerValue{m_reader.readInt64()};
            case fourCc("doub"):
                return PsDoubleValue{m_reader.readFloat64()};
            case fourCc("UntF"):
                return unitFloat();
            case fourCc("UnFl"):
                return unitFloats();
            case fourCc("TEXT"):
                return PsStringValue{unicodeString()};
            case fourCc("enum"):
                return enumerated();
            case fourCc("Objc"):
                return PsObjectValue{descriptor(depth + 1), false};
            case fourCc("GlbO"):
                return PsObjectValue{descriptor(depth + 1), true};
            case fourCc("ObAr"):
                return objectArray(depth);
            case fourCc("VlLs"):
                return PsListValue{list(depth)};
            case fourCc("obj "):
                return PsReferenceValue{list(depth)};
            case fourCc("prop"):
                return property();
            case fourCc("Clss"):
                return referenceClass();
            case fourCc("Enmr"):
                return enumeratedReference();
            case fourCc("rele"):
                return offsetValue();
            case fourCc("Idnt"):
                return PsIdentifierValue{m_reader.readInt32()};
            case fourCc("indx"):
                return PsIndexValue{m_reader.readInt32()};
            case fourCc("name"):
                return nameValue();
            case fourCc("tdta"):
                return PsRawValue{lengthPrefixed("descriptor raw data")};
            case fourCc("alis"):
                return PsAliasValue{lengthPrefixed("descriptor alias")};
            case fourCc("Pth "):
                return PsPathValue{lengthPrefixed("descriptor path")};
            case fourCc("type"):
                return classValue(false);
            case fourCc("GlbC"):
                return classValue(true);
        }
        // Every known code returns from inside the switch, so reaching this line means the code is
        // unknown.
        throw PsFormatException("Unsupported action-descriptor type \"" + fourCcText(code) + "\"", offset,
                                m_reader.bytes());
    }

    // The list itself is checked at its own depth, and its elements are decoded one level deeper,
    // so nested lists or references keep adding to the depth.
    std::vector<PsDescriptorValue> list(int depth) {
        checkDepth(depth);
        const std::uint32_t count = m_reader.readUint32();
        addToValueCount(count);
        std::vector<PsDescriptorValue> values;
        values.reserve(reservation(count, minElementBytes));
        for (std::uint32_t i = 0; i < count; ++i) values.push_back(typedValue(depth + 1));
        return values;
    }

    PsUnitFloatValue unitFloat() {
        std::string unit = m_reader.readString(4);
        return {std::move(unit), m_reader.readFloat64()};
    }

    PsUnitFloatsValue unitFloats() {
        // The unit's four bytes come before the count, matching the order the encoder writes them.
        PsUnitFloatsValue v{m_reader.readString(4), {}};
        const std::uint32_t count = m_reader.readUint32();
        addToValueCount(count);
        // Each element is an eight-byte double, so the reservation is bounded by the remaining
        // bytes divided by 8.
        v.values.reserve(reservation(count, 8));
        for (std::uint32_t i = 0; i < count; ++i) v.values.push_back(m_reader.readFloat64());
        return v;
    }

    // The declared count is charged against the value limit and stored as read, but only one
    // descriptor follows it in the stream.
    PsObjectArrayValue objectArray(int depth) {
        const std::uint32_t count = m_reader.readUint32();
        addToValueCount(count);
        return {count, descriptor(depth + 1)};
    }

    PsEnumeratedValue enumerated() {
        Identifier type = identifier();
        Identifier value = identifier();
        return {std::move(type.text), std::move(value.text), type.compact, value.compact};
    }

    PsPropertyValue property() {
        std::u16string name = unicodeString();
        Identifier classId = identifier();
        Identifier key = identifier();
        return {std::move(name), std::move(classId.text), std::move(key.text), classId.compact, key.compact};
    }

    PsReferenceClassValue referenceClass() {
        std::u16string name = unicodeString();
        Identifier classId = identifier();
        return {std::move(name), std::move(classId.text), classId.compact};
    }

    PsEnumeratedReferenceValue enumeratedReference() {
        std::u16string name = unicodeString();
        Identifier classId = identifier();
        Identifier type = identifier();
        Identifier value = identifier();
        return {std::move(name),       std::move(classId.text), std::move(type.text),
                std::move(value.text), classId.compact,         type.compact,
                value.compact};
    }

    PsOffsetValue offsetValue() {
        std::u16string name = unicodeString();
        Identifier classId = identifier();
        // The offset is kept as the raw unsigned value; it is not checked against anything.
        const std::uint32_t offset = m_reader.readUint32();
        return {std::move(name), std::move(classId.text), offset, classId.compact};
    }

    PsNameValue nameValue() {
        std::u16string name = unicodeString();
        Identifier classId = identifier();
        std::u16string value = unicodeString();
        return {std::move(name), std::move(classId.text), std::move(value), classId.compact};
    }

    PsClassValue classValue(bool global) {
        std::u16string name = unicodeString();
        Identifier classId = identifier();
        return {std::move(name), std::move(classId.text), global, classId.compact};
    }

    PsBinaryReader& m_reader;
    const PsDescriptorDecodeOptions& m_options;
    std::int64_t m_valueCount = 0;
};

class Encoder {
public:
    explicit Encoder(PsBinaryWriter& writer) : m_writer(writer) {}

    // Fields are written in exactly the order Decoder::descriptor reads them, so an unchanged tree
    // re-encodes to the same bytes.
    void descriptor(const PsDescriptor& d) {
        unicodeString(d.name);
        identifier(d.classId, d.classIdCompact);
        count(d.items.size());
        for (const PsDescriptorItem& item : d.items) {
            identifier(item.key, item.keyCompact);
            typedValue(item.value);
        }
    }

    void typedValue(const PsDescriptorValue& value) {
        m_writer.writeString(value.type());
        // Overload resolution on the alternative's type picks the payload writer; every
        // alternative of Kind has a matching overload, or this does not compile.
        std::visit([this](const auto& kind) { payload(kind); }, value.kind());
    }

private:
    void count(std::size_t n) {
        // A size of 4,294,967,296 or more cannot fit the four-byte field, so it is rejected rather
        // than truncated.
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            throw PsWriteException("A descriptor count or length exceeds 4294967295");
        }
        m_writer.writeUint32(n);
    }

    void unicodeString(const std::u16string& text) {
        count(text.size());
        m_writer.writeUint16List(text);
    }

    void identifier(const std::string& text, bool compact) {
        // An empty identifier would be written as a zero length, which the decoder would read as
        // the compact form and then consume four bytes that are not there.
        if (text.empty()) {
            throw PsWriteException(
                "A descriptor identifier cannot be empty; use \"null\" for an absent identifier");
        }
        // The compact flag is honoured only for exactly four characters; a five-character
        // identifier marked compact is still written behind its length.
        if (compact && text.size() == 4) {
            m_writer.writeUint32(0);
        } else {
            count(text.size());
        }
        m_writer.writeString(text);
    }

    void unit(const std::string& text) {
        // The decoder always reads exactly four bytes for a unit, so any other length would shift
        // every field after it.
        if (text.size() != 4) throw PsWriteException("descriptor unit must contain four one-byte characters");
        m_writer.writeString(text);
    }

    void bytes(const PsBytes& data) {
        count(data.size());
        m_writer.writeBytes(data.span());
    }

    void values(const std::vector<PsDescriptorValue>& values) {
        count(values.size());
        for (const PsDescriptorValue& v : values) typedValue(v);
    }

    void payload(const PsBooleanValue& v) { m_writer.writeUint8(v.value ? 1 : 0); }
    void payload(const PsIntegerValue& v) { m_writer.writeInt32(v.value); }
    // The cast keeps the two's-complement bit pattern, so -1 is written as all ones.
    void payload(const PsLargeIntegerValue& v) { m_writer.writeUint64(static_cast<std::uint64_t>(v.value)); }
    void payload(const PsDoubleValue& v) { m_writer.writeFloat64(v.value); }
    void payload(const PsStringValue& v) { unicodeString(v.value); }
    void payload(const PsObjectValue& v) { descriptor(v.descriptor); }
    void payload(const PsListValue& v) { values(v.values); }
    void payload(const PsReferenceValue& v) { values(v.values); }
    void payload(const PsIdentifierValue& v) { m_writer.writeInt32(v.value); }
    void payload(const PsIndexValue& v) { m_writer.writeInt32(v.value); }
    void payload(const PsRawValue& v) { bytes(v.data); }
    void payload(const PsAliasValue& v) { bytes(v.data); }
    void payload(const PsPathValue& v) { bytes(v.data); }

    void payload(const PsUnitFloatValue& v) {
        unit(v.unit);
        m_writer.writeFloat64(v.value);
    }

    void payload(const PsUnitFloatsValue& v) {
        unit(v.unit);
        count(v.values.size());
        for (double x : v.values) m_writer.writeFloat64(x);
    }

    void payload(const PsEnumeratedValue& v) {
        identifier(v.typeId, v.typeIdCompact);
        identifier(v.valueId, v.valueIdCompact);
    }

    void payload(const PsObjectArrayValue& v) {
        // The stored count is written as is, not derived from the descriptor, which preserves
        // whatever count was decoded.
        m_writer.writeUint32(v.count);
        descriptor(v.descriptor);
    }

    void payload(const PsPropertyValue& v) {
        unicodeString(v.name);
        identifier(v.classId, v.classIdCompact);
        identifier(v.keyId, v.keyIdCompact);
    }

    void payload(const PsReferenceClassValue& v) {
        unicodeString(v.name);
        identifier(v.classId, v.classIdCompact);
    }

    void payload(const PsEnumeratedReferenceValue& v) {
        unicodeString(v.name);
        identifier(v.classId, v.classIdCompact);
        identifier(v.typeId, v.typeIdCompact);
        identifier(v.valueId, v.valueIdCompact);
    }

    void payload(const PsOffsetValue& v) {
        unicodeString(v.name);
        identifier(v.classId, v.classIdCompact);
        m_writer.writeUint32(v.offset);
    }

    void payload(const PsNameValue& v) {
        unicodeString(v.name);
        identifier(v.classId, v.classIdCompact);
        unicodeString(v.value);
    }

    void payload(const PsClassValue& v) {
        unicodeString(v.name);
        identifier(v.classId, v.classIdCompact);
    }

    PsBinaryWriter& m_writer;
};

}  // namespace

PsDescriptor PsDescriptorCodec::decodeReader(PsBinaryReader& reader,
                                             const PsDescriptorDecodeOptions& options) {
    // Work on a copy so that a failed decode leaves the caller's reader where it was.
    PsBinaryReader cursor = reader;
    PsDescriptor descriptor = Decoder(cursor, options).descriptor(0);
    // The caller's reader is advanced only after the whole tree has decoded, since any failure
    // throws before this line runs.
    reader = std::move(cursor);
    return descriptor;
}

PsDescriptorPrefix PsDescriptorCodec::decodePrefix(const PsBytes& bytes,
                                                   const PsDescriptorDecodeOptions& options) {
    PsBinaryReader reader(bytes, 0);
    PsDescriptor descriptor = decodeReader(reader, options);
    // The reader's position after decoding is what PsDescriptorPrefix reports as the number of
    // bytes the descriptor occupies.
    return {reader.position(), std::move(descriptor)};
}

PsBytes PsDescriptorCodec::encode(const PsDescriptor& descriptor) {
    PsBinaryWriter writer;
    // Encoding always starts with a fresh writer, so the returned bytes hold exactly one
    // descriptor.
    Encoder(writer).descriptor(descriptor);
    return writer.takeBytes();
}

}  // namespace tessaly
