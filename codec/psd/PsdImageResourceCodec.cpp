/*
 * Decodes an image resource payload into one of the PsdImageResourceData kinds, chosen by its
 * numeric id. readKind first handles the id ranges and the two id tables, and readSingleId
 * switches on the remaining ids, with unknown ids falling back to a raw copy. Most kinds only walk
 * their layout, so a short or malformed payload fails in the reader. decode then requires every
 * byte to be consumed, and tryDecode turns any failure into the raw payload.
 */
#include "psd/PsdImageResourceCodec.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsDescriptorCodec.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsText.h"

namespace tessaly {

namespace {

constexpr std::array binaryMetadataIds = {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1018, 1019, 1020,
                                          1021, 1022, 1023, 1028, 1029, 1030, 1035, 1038, 1043, 1052,
                                          1058, 1059, 1061, 1066, 1067, 1070, 1071, 1073, 1084, 1085,
                                          7000, 7001, 7002, 7003, 7004, 7005, 7006, 8000};
constexpr std::array descriptorIds = {1065, 1074, 1075, 1076, 1078, 1080, 1082, 1083, 1088, 3000};

template <std::size_t n>
bool contains(const std::array<int, n>& ids, int id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Field by field, so that a short payload fails at the field it cuts.
void skipFields(PsBinaryReader& r, std::initializer_list<std::int64_t> sizes) {
    for (std::int64_t size : sizes) r.skip(size);
}

PsBytes rest(PsBinaryReader& r) {
    return r.readView(r.remaining());
}

// Faults of whole-layout length checks name the first byte of the items.
void requireMultiple(const PsBinaryReader& r, std::int64_t size, const std::string& message) {
    // An empty remainder passes, so an empty payload counts as zero records.
    if (r.remaining() % size != 0) r.fail(message);
}

void requireItems(const PsBinaryReader& r, std::uint32_t count, std::int64_t size,
                  const std::string& message) {
    // Dividing instead of multiplying count by size cannot overflow; 3 items of 5 bytes with 14
    // bytes remaining gives 14 / 5 = 2 < 3, which fails.
    if (r.remaining() / size < count) r.fail(message);
}

std::u16string unicodeString(PsBinaryReader& r) {
    const std::uint32_t count = r.readUint32();
    // The check comes before the allocation, so a huge count in a short payload fails instead of
    // building a large string.
    requireItems(r, count, 2, "Truncated image-resource Unicode string");
    std::u16string text(count, u'\0');
    for (char16_t& unit : text) unit = r.readUint16();
    return text;
}

PsdThumbnailResource thumbnail(PsBinaryReader& r, std::uint16_t id) {
    PsdThumbnailResource t{id};
    t.format = r.readUint32();
    t.width = r.readUint32();
    t.height = r.readUint32();
    t.widthBytes = r.readUint32();
    r.skip(4);  // total size
    // Only the compressed size bounds the data; any bytes after it fail decode's end check.
    const std::uint32_t compressedSize = r.readUint32();
    skipFields(r, {2, 2});  // bits per pixel, planes
    t.data = r.readView(compressedSize);
    return t;
}

PsdDescriptorImageResource descriptorResource(PsBinaryReader& r) {
    const std::uint32_t version = r.readUint32();
    PsDescriptor descriptor = PsDescriptorCodec::decodeReader(r);
    // Whatever follows the descriptor is kept as trailing bytes, so nothing remains for decode's
    // end check.
    return {version, std::move(descriptor), rest(r)};
}

// Versions 7 and 8 hold a descriptor; older slice layouts are kept as they are.
PsdImageResourceData slices(PsBinaryReader& r) {
    // A payload under 4 bytes gets version 0, so it is kept whole like every version other than 7
    // and 8.
    const std::uint32_t version = r.remaining() >= 4 ? r.readUint32() : 0;
    if (version != 7 && version != 8) {
        // Consuming the rest lets decode's end check pass for the kept layout.
        r.skip(r.remaining());
        return PsdBinaryMetadataResource{r.bytes()};
    }
    const std::uint32_t descriptorVersion = r.readUint32();
    PsDescriptor descriptor = PsDescriptorCodec::decodeReader(r);
    return PsdSlicesResource{version, descriptorVersion, std::move(descriptor), rest(r)};
}

PsdGridAndGuides gridAndGuides(PsBinaryReader& r) {
    skipFields(r, {4, 4, 4});  // version, horizontal and vertical grid
    const std::uint32_t count = r.readUint32();
    // Two guides, for example, need 10 bytes after the count.
    requireItems(r, count, 5, "Truncated grid-and-guides resource");
    r.skip(5 * std::int64_t{count});  // location, direction
    return {};
}

PsdIntegerListImageResource layerSelection(PsBinaryReader& r) {
    const std::uint16_t count = r.readUint16();
    requireItems(r, count, 4, "Truncated layer-selection id list");
    r.skip(4 * std::int64_t{count});
    return {};
}

PsdUrlList urlList(PsBinaryReader& r) {
    const std::uint32_t count = r.readUint32();
    // The count is not checked up front; a short payload fails at the first entry field that runs
    // past its end.
    for (std::uint32_t i = 0; i < count; ++i) {
        skipFields(r, {4, 4});  // id, reserved
        unicodeString(r);
    }
    return {};
}

PsdVersionInfo versionInfo(PsBinaryReader& r) {
    skipFields(r, {4, 1});  // version, has real merged data
    unicodeString(r);       // writer name
    unicodeString(r);       // reader name
    r.skip(4);              // file version
    return {};
}

PsdDisplayInfo displayInfo(PsBinaryReader& r) {
    r.skip(4);  // version
    requireMultiple(r, 13, "Display-info resource length is not divisible by 13");
    r.skip(r.remaining());
    return {};
}

PsdStringListImageResource pascalStrings(PsBinaryReader& r) {
    while (r.remaining() > 0) r.skip(r.readUint8());
    return {};
}

PsdStringListImageResource unicodeStrings(PsBinaryReader& r) {
    while (r.remaining() > 0) unicodeString(r);
    return {};
}

PsdPrintFlags printFlags(PsBinaryReader& r) {
    r.skip(8);
    // The payload may be 8 or 9 bytes long; anything longer fails decode's end check.
    if (r.remaining() > 0) r.skip(1);
    return {};
}

// Reads a layout of fixed-size fields, whose values nothing uses, and classifies the resource as T.
template <class T>
T fields(PsBinaryReader& r, std::initializer_list<std::int64_t> sizes) {
    skipFields(r, sizes);
    return {};
}

// Divides the payload into whole records of `size` bytes and classifies it as T.
template <class T>
T records(PsBinaryReader& r, std::int64_t size, const std::string& message) {
    requireMultiple(r, size, message);
    r.skip(r.remaining());
    return {};
}

PsdImageResourceData readSingleId(PsBinaryReader& r, std::uint16_t id) {
    switch (id) {
        case 1005:
            // The sizes 4, 2, 2, 4, 2, 2 walk 16 bytes, so only a 16-byte payload decodes; a
            // shorter one fails at the cut field and a longer one at the end check.
            return fields<PsdResolutionInfo>(r, {4, 2, 2, 4, 2, 2});
        case 1006:
            return pascalStrings(r);
        case 1010:
            return fields<PsdImageResourceColor>(r, {2, 2, 2, 2, 2});
        case 1011:
            return printFlags(r);
        case 1012:
        case 1013:
        case 1014:
            // Records are 18 bytes each, so a 36-byte payload decodes and a 30-byte one fails.
            return records<PsdHalftoneScreens>(r, 18,
                                               "Halftone-screen resource length is not divisible by 18");
        case 1015:
        case 1016:
        case 1017:
            return records<PsdTransferFunctions>(r, 28,
                                                 "Transfer-function resource length is not divisible by 28");
        case 1024:
        case 1046:
        case 1047:
            return fields<PsdShortImageResource>(r, {2});
        case 1026:
            return records<PsdIntegerListImageResource>(r, 2, "Integer-list length is not divisible by 2");
        case 1032:
            return gridAndGuides(r);
        case 1033:
        case 1036:
            return thumbnail(r, id);
        case 1034:
        case 1040:
        case 1041:
        case 1042:
            return fields<PsdByteImageResource>(r, {1});
        case 1037:
        case 1044:
        case 1049:
            return fields<PsdIntegerImageResource>(r, {4});
        case 1045:
            return unicodeStrings(r);
        case 1050:
            return slices(r);
        case 1051:
        case 1086:
        case 1087:
            return PsdTextImageResource{unicodeString(r)};
        case 1053:
            return records<PsdIntegerListImageResource>(r, 4, "Integer-list length is not divisible by 4");
        case 1054:
            return urlList(r);
        case 1057:
            return versionInfo(r);
        case 1062:
            return fields<PsdPrintScale>(r, {2, 4, 4, 4});
        case 1064:
            return fields<PsdPixelAspectRatio>(r, {4, 8});
        case 1069:
            return layerSelection(r);
        case 1072:
            // The payload is kept whole, with no layout check.
            return PsdByteListImageResource{rest(r)};
        case 1077:
            return displayInfo(r);
        case 10000:
            return fields<PsdPrintFlagsInfo>(r, {2, 1, 1, 4, 2});
        default:
            // An id that nothing above matches keeps its whole payload as raw data, which also
            // consumes it.
            return PsdRawImageResource{rest(r)};
    }
}

PsdImageResourceData readKind(PsBinaryReader& r, std::uint16_t id) {
    // These ids are checked before the id tables and the switch, so they never reach readSingleId.
    if (id == 1025 || (id >= 2000 && id <= 2997))
        return PsdPathImageResource{PsVectorPathCodec::decode(rest(r))};
    if (id == 1039) return PsdIccProfileResource{rest(r)};
    if (id == 1060) {
        const PsBytes text = rest(r);
        // The payload is read as UTF-8 text and stored as UTF-16.
        return PsdTextImageResource{utf8ToUtf16({reinterpret_cast<const char*>(text.data()), text.size()})};
    }
    if (contains(binaryMetadataIds, id)) return PsdBinaryMetadataResource{rest(r)};
    if (contains(descriptorIds, id)) return descriptorResource(r);
    return readSingleId(r, id);
}

}  // namespace

PsdImageResourceData PsdImageResourceCodec::decode(const PsBytes& data, std::uint16_t id) {
    PsBinaryReader reader(data, 0);
    PsdImageResourceData result = readKind(reader, id);
    // The failure is raised here rather than in readKind, so it catches payloads whose layout
    // ended early; the message names the id.
    if (reader.remaining() != 0) reader.fail("Unexpected bytes after image resource " + std::to_string(id));
    return result;
}

PsdImageResourceData PsdImageResourceCodec::tryDecode(const PsBytes& data, std::uint16_t id) {
    try {
        return decode(data, id);
    } catch (const std::exception&) {
        return PsdRawImageResource{data};
    }
}

}  // namespace tessaly
