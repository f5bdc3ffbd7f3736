/*
 * Reads and rewrites the placement of a smart object or placed layer. That placement sits either
 * in a "SoLd"/"SoLE" block (signature, two version words, then a descriptor) or in a "PlLd" block
 * (signature, version, id, settings, eight doubles of corners, then a warp descriptor). Decoding
 * pulls the corners, optional perspective corners, size and warp into PsdPlacedLayer, using
 * helpers that accept any numeric descriptor value. Encoding re-reads the same block and swaps in
 * a PsdPlacedUpdate, keeping each stored value's kind and every untouched entry, then writes it
 * back with the old version words and padding. isIdentity, isPerspective and isDrawablePlacement
 * then judge a decoded placement.
 */
#include "psd/PsdPlacedLayer.h"

#include <algorithm>
#include <cmath>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsDescriptorCodec.h"
#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

// Smart-object keys are tried in this order, and both before the "PlLd" key.
constexpr std::string_view kSmartObjectKeys[] = {"SoLd", "SoLE"};
constexpr std::string_view kPlacedKey = "PlLd";
// Four-byte signatures opening each block's data; data starting otherwise is refused with
// PsFormatException.
constexpr std::string_view kSmartObjectSignature = "soLD";
constexpr std::string_view kPlacedSignature = "plcL";
// Placed layer types: 0 unknown, 1 vector, 2 raster, 3 image stack.
constexpr std::uint32_t kRasterType = 2;
// Mesh points are stored as doubles; a control point closer than this to the unwarped grid is on it.
constexpr double kIdentityTolerance = 1e-6;

// Reads any of the three numeric descriptor kinds as a double; a null pointer or a value of
// another kind gives nothing, so each caller picks its own default through value_or.
std::optional<double> numberOf(const PsDescriptorValue* value) {
    if (!value) return std::nullopt;
    if (const auto* d = value->as<PsDoubleValue>()) return d->value;
    if (const auto* u = value->as<PsUnitFloatValue>()) return u->value;
    if (const auto* i = value->as<PsIntegerValue>()) return i->value;
    return std::nullopt;
}

// The same kind of value as `old`, holding `number`.
PsDescriptorValue withNumber(const PsDescriptorValue* old, double number) {
    if (old) {
        if (const auto* u = old->as<PsUnitFloatValue>()) return PsUnitFloatValue{u->unit, number};
        // A unit float keeps its unit; an integer slot is rounded to nearest with halves away from
        // zero, so 3.6 becomes 4 and -2.5 becomes -3; a missing or other slot gets a double.
        if (old->as<PsIntegerValue>()) return PsIntegerValue{static_cast<std::int32_t>(std::lround(number))};
    }
    return PsDoubleValue{number};
}

// Narrows UTF-16 text to ASCII: it stops at the first NUL, so a trailing terminator is dropped,
// and writes '?' for any unit from 0x80 up.
std::string asciiOf(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit == 0) break;
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return out;
}

// A quad is a list of exactly eight numbers, x then y for each corner in PsdQuad order; any other
// length, or any non-numeric entry, yields nothing.
std::optional<PsdQuad> quadOf(const PsDescriptorValue* value) {
    const auto* list = value ? value->as<PsListValue>() : nullptr;
    if (!list || list->values.size() != 8) return std::nullopt;
    PsdQuad quad;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto x = numberOf(&list->values[2 * i]);
        const auto y = numberOf(&list->values[2 * i + 1]);
        if (!x || !y) return std::nullopt;
        quad[i] = {*x, *y};
    }
    return quad;
}

// Builds the eight-entry list for `quad`; when the old list also has eight entries each new entry
// keeps its old entry's kind, otherwise every entry is a double.
PsDescriptorValue quadValue(const PsDescriptorValue* old, const PsdQuad& quad) {
    const auto* list = old ? old->as<PsListValue>() : nullptr;
    PsListValue out;
    for (std::size_t i = 0; i < 8; ++i) {
        const PsdPoint& p = quad[i / 2];
        const PsDescriptorValue* was = list && list->values.size() == 8 ? &list->values[i] : nullptr;
        out.values.push_back(withNumber(was, i % 2 == 0 ? p.x : p.y));
    }
    return out;
}

// The nested descriptor under `key`, or null when the key is absent or holds no object.
const PsDescriptor* objectOf(const PsDescriptor& descriptor, std::string_view key) {
    const auto* object = descriptor.valueAs<PsObjectValue>(key);
    return object ? &object->descriptor : nullptr;
}

// "meshPoints": an object array whose "Hrzn" and "Vrtc" lists hold the x and y of every point.
std::vector<PsdPoint> meshOf(const PsDescriptor& warp) {
    const PsDescriptor* envelope = objectOf(warp, "customEnvelopeWarp");
    const auto* points = envelope ? envelope->valueAs<PsObjectArrayValue>("meshPoints") : nullptr;
    if (!points) return {};
    const auto* xs = points->descriptor.valueAs<PsUnitFloatsValue>("Hrzn");
    const auto* ys = points->descriptor.valueAs<PsUnitFloatsValue>("Vrtc");
    // Without both coordinate lists, of equal length, the mesh is reported empty rather than
    // partial.
    if (!xs || !ys || xs->values.size() != ys->values.size()) return {};
    std::vector<PsdPoint> mesh;
    for (std::size_t i = 0; i < xs->values.size(); ++i) mesh.push_back({xs->values[i], ys->values[i]});
    return mesh;
}

}  // namespace

// Absent entries leave the defaults: empty style, zero percentages and bounds, orders of 4 and an
// empty mesh.
PsdPlacedWarp decodePsdWarp(const PsDescriptor& warp) {
    PsdPlacedWarp out;
    if (const auto* style = warp.valueAs<PsEnumeratedValue>("warpStyle")) out.style = style->valueId;
    const auto percent = [&](std::string_view key) {
        const double value = numberOf(warp.value(key)).value_or(0);
        // Missing or non-finite percentages become 0 and others are clamped, so 150 reads as 100
        // and -250 as -100.
        return std::isfinite(value) ? std::clamp(value, -100.0, 100.0) : 0.0;
    };
    out.value = percent("warpValue");
    out.horizontalDistortion = percent("warpPerspective");
    out.verticalDistortion = percent("warpPerspectiveOther");
    // Stays false unless "warpRotate" is present and names "Vrtc".
    if (const auto* rotate = warp.valueAs<PsEnumeratedValue>("warpRotate"))
        out.vertical = rotate->valueId == "Vrtc";
    if (const PsDescriptor* bounds = objectOf(warp, "bounds")) {
        out.bounds = {
            numberOf(bounds->value("Left")).value_or(0), numberOf(bounds->value("Top ")).value_or(0),
            numberOf(bounds->value("Rght")).value_or(0), numberOf(bounds->value("Btom")).value_or(0)};
    }
    // Orders are truncated to int; a missing order counts as 4.
    out.uOrder = static_cast<int>(numberOf(warp.value("uOrder")).value_or(4));
    out.vOrder = static_cast<int>(numberOf(warp.value("vOrder")).value_or(4));
    out.mesh = meshOf(warp);
    // A mesh is kept only when its point count matches the grid: orders 4 and 4 need exactly 16
    // points, and orders outside 2..64 drop any mesh, which isIdentity then reads as no change.
    const bool meshFits = out.uOrder >= 2 && out.vOrder >= 2 && out.uOrder <= 64 && out.vOrder <= 64 &&
                          out.mesh.size() == static_cast<std::size_t>(out.uOrder * out.vOrder);
    if (!meshFits) out.mesh.clear();
    return out;
}

namespace {

// Copies `warp` with only the bounds and the mesh points replaced; style, bend, distortions and
// orders keep their stored values.
PsDescriptor withWarp(const PsDescriptor& warp, const PsdPlacedWarp& update) {
    PsDescriptor out = warp;
    // Bounds are written only where the descriptor already has a "bounds" object, each side
    // keeping its stored value kind.
    if (const PsDescriptor* bounds = objectOf(warp, "bounds")) {
        PsDescriptor b = *bounds;
        b = b.withValue("Left", withNumber(bounds->value("Left"), update.bounds[0]));
        b = b.withValue("Top ", withNumber(bounds->value("Top "), update.bounds[1]));
        b = b.withValue("Rght", withNumber(bounds->value("Rght"), update.bounds[2]));
        b = b.withValue("Btom", withNumber(bounds->value("Btom"), update.bounds[3]));
        out = out.withValue("bounds", PsObjectValue{b, warp.valueAs<PsObjectValue>("bounds")->global});
    }
    const auto* envelopeValue = warp.valueAs<PsObjectValue>("customEnvelopeWarp");
    // An empty update mesh, or a warp with no custom envelope or no mesh points, leaves the stored
    // mesh as it was.
    if (!envelopeValue || update.mesh.empty()) return out;
    PsDescriptor envelope = envelopeValue->descriptor;
    const auto* points = envelope.valueAs<PsObjectArrayValue>("meshPoints");
    if (!points) return out;
    PsObjectArrayValue newPoints = *points;
    const auto* xs = points->descriptor.valueAs<PsUnitFloatsValue>("Hrzn");
    const auto* ys = points->descriptor.valueAs<PsUnitFloatsValue>("Vrtc");
    // New lists keep the stored units; a missing list is given "#Pxl".
    PsUnitFloatsValue newXs{xs ? xs->unit : "#Pxl", {}};
    PsUnitFloatsValue newYs{ys ? ys->unit : "#Pxl", {}};
    for (const PsdPoint& p : update.mesh) {
        newXs.values.push_back(p.x);
        newYs.values.push_back(p.y);
    }
    newPoints.descriptor = newPoints.descriptor.withValue("Hrzn", newXs).withValue("Vrtc", newYs);
    envelope = envelope.withValue("meshPoints", newPoints);
    return out.withValue("customEnvelopeWarp", PsObjectValue{envelope, envelopeValue->global});
}

// The two version words are kept only to be written back unchanged.
struct SmartObjectData {
    std::uint32_t version = 0;
    std::uint32_t descriptorVersion = 0;
    PsDescriptor descriptor;
};

// Bytes after the descriptor are not read, so trailing padding does not matter here.
SmartObjectData readSmartObjectData(const PsBytes& data) {
    PsBinaryReader reader(data);
    if (reader.readString(4) != kSmartObjectSignature)
        throw PsFormatException("Unsupported smart-object data signature", 0, data);
    SmartObjectData out;
    out.version = reader.readUint32();
    out.descriptorVersion = reader.readUint32();
    out.descriptor = PsDescriptorCodec::decodeReader(reader);
    return out;
}

// Throws when "Trnf" is missing or is not eight numbers, since corners are the one value a
// placement cannot do without.
PsdPlacedLayer placedFromSmartObject(const PsBytes& data) {
    const PsDescriptor descriptor = readSmartObjectData(data).descriptor;
    PsdPlacedLayer placed;
    // Without "Idnt" the id stays empty.
    if (const auto* id = descriptor.valueAs<PsStringValue>("Idnt")) placed.uniqueId = asciiOf(id->value);
    const std::optional<PsdQuad> corners = quadOf(descriptor.value("Trnf"));
    if (!corners) throw PsFormatException("Smart-object data lacks its transform \"Trnf\"", 0, data);
    placed.corners = *corners;
    const std::optional<PsdQuad> perspective = quadOf(descriptor.value("nonAffineTransform"));
    // Perspective corners equal to the affine ones are dropped, so placement() falls back to
    // `corners`.
    if (perspective && *perspective != *corners) placed.perspectiveCorners = perspective;
    if (const PsDescriptor* warp = objectOf(descriptor, "warp")) placed.warp = decodePsdWarp(*warp);
    if (const PsDescriptor* size = objectOf(descriptor, "Sz  ")) {
        placed.width = numberOf(size->value("Wdth")).value_or(0);
        placed.height = numberOf(size->value("Hght")).value_or(0);
    }
    // A missing or non-positive size falls back to the warp bounds: bounds 0, 0, 640, 480 give 640
    // x 480; without a warp the size stays as read, possibly 0.
    if ((placed.width <= 0 || placed.height <= 0) && placed.warp) {
        placed.width = placed.warp->bounds[2] - placed.warp->bounds[0];
        placed.height = placed.warp->bounds[3] - placed.warp->bounds[1];
    }
    return placed;
}

// Fields in file order.
struct PlacedLayerData {
    std::uint32_t version = 0;
    std::string uniqueId;
    // Page, total pages, anti-aliasing and layer type.
    std::array<std::uint32_t, 4> settings{};
    // Four corners as x, y pairs in PsdQuad order.
    std::array<double, 8> transform{};
    std::uint32_t warpVersion = 0;
    std::uint32_t descriptorVersion = 0;
    PsDescriptor warp;
};

PlacedLayerData readPlacedLayerData(const PsBytes& data) {
    PsBinaryReader reader(data);
    if (reader.readString(4) != kPlacedSignature)
        throw PsFormatException("Unsupported placed-layer data signature", 0, data);
    PlacedLayerData out;
    out.version = reader.readUint32();
    // The id is length-prefixed by a single byte, so it holds at most 255 bytes.
    out.uniqueId = reader.readString(reader.readUint8());
    for (std::uint32_t& setting : out.settings) setting = reader.readUint32();
    for (double& value : out.transform) value = reader.readFloat64();
    out.warpVersion = reader.readUint32();
    out.descriptorVersion = reader.readUint32();
    out.warp = PsDescriptorCodec::decodeReader(reader);
    return out;
}

// This block has one corner set and no size entry, so there are no perspective corners and the
// size always comes from the warp bounds.
PsdPlacedLayer placedFromPlacedLayer(const PsBytes& data) {
    const PlacedLayerData read = readPlacedLayerData(data);
    PsdPlacedLayer placed;
    placed.uniqueId = read.uniqueId;
    for (std::size_t i = 0; i < 4; ++i)
        placed.corners[i] = {read.transform[2 * i], read.transform[2 * i + 1]};
    placed.warp = decodePsdWarp(read.warp);
    placed.width = placed.warp->bounds[2] - placed.warp->bounds[0];
    placed.height = placed.warp->bounds[3] - placed.warp->bounds[1];
    return placed;
}

// Photoshop pads these blocks to a multiple of 4 bytes; a block that was padded stays padded.
PsBytes paddedLike(const PsBytes& old, PsBinaryWriter& writer) {
    // A writer at length 37 gets 3 zero bytes to reach 40, one at 40 gets none; an old block whose
    // size was not a multiple of 4 is written without padding.
    if (old.size() % 4 == 0) writer.writeZeros((4 - writer.length() % 4) % 4);
    return writer.takeBytes();
}

// Widens each char to one UTF-16 unit and appends a NUL when the stored id ended with one.
std::u16string utf16Of(std::string_view ascii, bool withNul) {
    std::u16string out(ascii.begin(), ascii.end());
    if (withNul) out.push_back(u'\0');
    return out;
}

}  // namespace

bool PsdPlacedWarp::isIdentity() const {
    // An empty or "warpNone" style is identity whatever its numbers; other named styles are judged
    // by their bend and distortions alone.
    if (style.empty() || style == "warpNone") return true;
    if (style != "warpCustom") return value == 0 && horizontalDistortion == 0 && verticalDistortion == 0;
    if (mesh.empty()) return true;
    const double width = bounds[2] - bounds[0];
    const double height = bounds[3] - bounds[1];
    for (int row = 0; row < vOrder; ++row) {
        for (int column = 0; column < uOrder; ++column) {
            const PsdPoint& p = mesh[static_cast<std::size_t>(row * uOrder + column)];
            // Grid point (row, column) lies at the same fraction of the bounds: with bounds 0, 0,
            // 90, 60 and orders of 4, column 2 sits at x = 60 and row 1 at y = 20.
            const double x = bounds[0] + width * column / (uOrder - 1);
            const double y = bounds[1] + height * row / (vOrder - 1);
            // Any control point more than kIdentityTolerance off its grid point in x or y makes
            // the warp a real one.
            if (std::abs(p.x - x) > kIdentityTolerance || std::abs(p.y - y) > kIdentityTolerance)
                return false;
        }
    }
    return true;
}

bool PsdPlacedLayer::isPerspective() const {
    // Judges placement(), so kept perspective corners decide over the affine ones.
    const PsdQuad& q = placement();
    // A parallelogram's diagonals share their midpoint.
    const double scale = std::max({std::abs(q[2].x - q[0].x), std::abs(q[2].y - q[0].y), 1.0});
    return std::abs(q[0].x + q[2].x - q[1].x - q[3].x) > kIdentityTolerance * scale ||
           std::abs(q[0].y + q[2].y - q[1].y - q[3].y) > kIdentityTolerance * scale;
}

bool isDrawablePlacement(const PsdPlacedLayer& placed) {
    const auto fits = [](double value) {
        return std::isfinite(value) && std::abs(value) <= kMaxPlacedCoordinate;
    };
    const auto pointFits = [&](const PsdPoint& p) { return fits(p.x) && fits(p.y); };
    if (!fits(placed.width) || !fits(placed.height)) return false;
    if (!std::all_of(placed.corners.begin(), placed.corners.end(), pointFits)) return false;
    if (placed.perspectiveCorners &&
        !std::all_of(placed.perspectiveCorners->begin(), placed.perspectiveCorners->end(), pointFits))
        return false;
    // Without a warp, size and corners alone decide.
    if (!placed.warp) return true;
    return fits(placed.warp->value) &&
           std::all_of(placed.warp->bounds.begin(), placed.warp->bounds.end(), fits) &&
           std::all_of(placed.warp->mesh.begin(), placed.warp->mesh.end(), pointFits);
}

std::optional<PsdPlacedLayer> decodePsdPlacedLayer(const PsdLayer& layer) {
    for (std::string_view key : kSmartObjectKeys) {
        // The first smart-object key found decides and its decoding errors propagate; "PlLd" is
        // read only when neither is present.
        if (const PsdTaggedBlock* block = layer.taggedBlock(key)) return placedFromSmartObject(block->data);
    }
    if (const PsdTaggedBlock* block = layer.taggedBlock(kPlacedKey))
        return placedFromPlacedLayer(block->data);
    return std::nullopt;
}

std::optional<PsdPlacedLayer> tryDecodePsdPlacedLayer(const PsdLayer& layer) {
    try {
        return decodePsdPlacedLayer(layer);
    } catch (const PsFormatException&) {
        return std::nullopt;
    }
}

// Re-decodes the stored block and edits only entries already present, except "Trnf", which is
// always written.
PsBytes encodePsdSmartObjectData(const PsBytes& soLd, const PsdPlacedUpdate& update) {
    const SmartObjectData read = readSmartObjectData(soLd);
    PsDescriptor d = read.descriptor;
    if (const auto* id = d.valueAs<PsStringValue>("Idnt")) {
        // The rewritten id ends with a NUL exactly when the stored one did.
        const bool withNul = !id->value.empty() && id->value.back() == u'\0';
        d = d.withValue("Idnt", PsStringValue{utf16Of(update.uniqueId, withNul)});
    }
    d = d.withValue("Trnf", quadValue(d.value("Trnf"), update.corners));
    // Written only where the block has this entry; without update perspective corners it gets the
    // affine ones, so both entries match.
    if (d.value("nonAffineTransform")) {
        d = d.withValue("nonAffineTransform", quadValue(d.value("nonAffineTransform"),
                                                        update.perspectiveCorners.value_or(update.corners)));
    }
    // The new contents are always a raster picture.
    if (d.value("Type")) d = d.withValue("Type", withNumber(d.value("Type"), kRasterType));
    if (const auto* size = d.valueAs<PsObjectValue>("Sz  ")) {
        PsDescriptor s = size->descriptor;
        s = s.withValue("Wdth", withNumber(s.value("Wdth"), update.width));
        s = s.withValue("Hght", withNumber(s.value("Hght"), update.height));
        d = d.withValue("Sz  ", PsObjectValue{s, size->global});
    }
    // The warp is edited only when the block holds one and the update carries one.
    if (const auto* warp = d.valueAs<PsObjectValue>("warp"); warp && update.warp) {
        d = d.withValue("warp", PsObjectValue{withWarp(warp->descriptor, *update.warp), warp->global});
    }
    PsBinaryWriter writer;
    writer.writeString(kSmartObjectSignature);
    writer.writeUint32(read.version);
    writer.writeUint32(read.descriptorVersion);
    writer.writeBytes(PsDescriptorCodec::encode(d).span());
    // The stored signature and version words go back unchanged around the re-encoded descriptor.
    return paddedLike(soLd, writer);
}

PsBytes encodePsdPlacedLayerData(const PsBytes& plLd, const PsdPlacedUpdate& update) {
    const PlacedLayerData read = readPlacedLayerData(plLd);
    // The id length is written as one byte, so longer ids cannot be stored.
    if (update.uniqueId.size() > 255) throw PsWriteException("Placed-layer id must be at most 255 bytes");
    PsBinaryWriter writer;
    writer.writeString(kPlacedSignature);
    writer.writeUint32(read.version);
    writer.writeUint8(update.uniqueId.size());
    writer.writeString(update.uniqueId);
    std::array<std::uint32_t, 4> settings = read.settings;
    // The fourth settings word is the layer type; the others are copied.
    settings[3] = kRasterType;
    for (std::uint32_t setting : settings) writer.writeUint32(setting);
    // This block has a single corner set, so perspective corners, when given, take the place of
    // the affine ones.
    for (const PsdPoint& p : update.perspectiveCorners.value_or(update.corners)) {
        writer.writeFloat64(p.x);
        writer.writeFloat64(p.y);
    }
    writer.writeUint32(read.warpVersion);
    writer.writeUint32(read.descriptorVersion);
    // Without an update warp the stored descriptor is re-encoded unchanged.
    const PsDescriptor warp = update.warp ? withWarp(read.warp, *update.warp) : read.warp;
    writer.writeBytes(PsDescriptorCodec::encode(warp).span());
    return paddedLike(plLd, writer);
}

}  // namespace tessaly
