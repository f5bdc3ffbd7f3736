#include "PsdTestFile.h"

#include <vector>

#include "primitives/PsBinaryWriter.h"
#include "psd/PsdTaggedBlocks.h"

namespace tessaly::test {

namespace {

void writeRectangle(PsBinaryWriter& w, const PsdRectangle& r) {
    w.writeInt32(r.top);
    w.writeInt32(r.left);
    w.writeInt32(r.bottom);
    w.writeInt32(r.right);
}

std::int64_t declaredLength(const TestChannel& c) {
    return c.declaredLength.value_or(2 + static_cast<std::int64_t>(c.stored.size()));
}

PsBytes extraData(const TestLayer& layer, PsdVersion version) {
    PsBinaryWriter w;
    w.writeUint32(layer.mask.size());
    w.writeBytes(layer.mask.span());
    w.writeUint32(layer.blendingRanges.size());
    w.writeBytes(layer.blendingRanges.span());
    w.writeUint8(layer.pascalName.size());
    w.writeString(layer.pascalName);
    w.writeZeros((4 - (1 + static_cast<std::int64_t>(layer.pascalName.size())) % 4) % 4);
    if (layer.taggedBlockBytes) {
        w.writeBytes(layer.taggedBlockBytes->span());
    } else {
        w.writeBytes(writePsdTaggedBlocks(layer.taggedBlocks, version).span());
    }
    return w.takeBytes();
}

void writeRecord(PsBinaryWriter& w, const TestLayer& layer, PsdVersion version) {
    writeRectangle(w, layer.rectangle);
    w.writeUint16(layer.channels.size());
    for (const TestChannel& c : layer.channels) {
        w.writeInt16(c.id);
        w.writeLength(static_cast<std::uint64_t>(declaredLength(c)), version == PsdVersion::psb);
    }
    w.writeString(layer.blendSignature);
    w.writeString(layer.blendMode);
    w.writeUint8(layer.opacity);
    w.writeUint8(layer.clipping);
    w.writeUint8(layer.flags);
    w.writeUint8(0);
    const PsBytes extra = extraData(layer, version);
    w.writeUint32(extra.size());
    w.writeBytes(extra.span());
}

}  // namespace

PsBytes layerInfoBytes(const std::vector<TestLayer>& layers, PsdVersion version, bool mergedAlpha,
                       const PsBytes& trailing) {
    PsBinaryWriter w;
    const auto count = static_cast<std::int64_t>(layers.size());
    w.writeInt16(mergedAlpha ? -count : count);
    for (const TestLayer& layer : layers) writeRecord(w, layer, version);
    for (const TestLayer& layer : layers) {
        for (const TestChannel& c : layer.channels) {
            w.writeUint16(c.compression);
            w.writeBytes(c.stored.span());
        }
    }
    w.writeBytes(trailing.span());
    return w.takeBytes();
}

PsBytes layerAndMaskBytes(const PsBytes& layerInfo, PsdVersion version, const PsBytes& globalLayerMask,
                          const std::vector<PsdTaggedBlock>& taggedBlocks) {
    PsBinaryWriter w;
    w.writeLength(layerInfo.size(), version == PsdVersion::psb);
    w.writeBytes(layerInfo.span());
    w.writeUint32(globalLayerMask.size());
    w.writeBytes(globalLayerMask.span());
    w.writeBytes(writePsdTaggedBlocks(taggedBlocks, version).span());
    return w.takeBytes();
}

PsBytes fileBytes(const TestDocument& d) {
    PsBinaryWriter w;
    w.writeString("8BPS");
    w.writeUint16(static_cast<std::uint16_t>(d.version));
    w.writeZeros(6);
    w.writeUint16(d.channelCount);
    w.writeUint32(d.height);
    w.writeUint32(d.width);
    w.writeUint16(d.depth);
    w.writeUint16(d.colorMode);
    w.writeUint32(d.colorModeData.size());
    w.writeBytes(d.colorModeData.span());
    w.writeUint32(d.imageResources.size());
    w.writeBytes(d.imageResources.span());
    w.writeLength(d.layerAndMask.size(), d.version == PsdVersion::psb);
    w.writeBytes(d.layerAndMask.span());
    w.writeUint16(d.mergedCompression);
    if (d.mergedData) {
        w.writeBytes(d.mergedData->span());
    } else {
        w.writeZeros(std::int64_t{d.channelCount} * d.height * psdRowBytes(d.depth, d.width));
    }
    return w.takeBytes();
}

PsdTaggedBlock unicodeNameBlock(std::u16string_view name) {
    PsBinaryWriter w;
    w.writeUint32(name.size());
    w.writeUint16List(name);
    return {"luni", "8BIM", w.takeBytes()};
}

PsBytes filledBytes(std::size_t count, std::uint8_t value) {
    return PsBytes(std::vector<std::uint8_t>(count, value));
}

}  // namespace tessaly::test
