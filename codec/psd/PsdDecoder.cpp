#include <optional>
#include <utility>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodeLookup.h"
#include "psd/PsdCodec.h"
#include "psd/PsdHeader.h"
#include "psd/PsdLayerInfoReader.h"
#include "psd/PsdPhysicalMemory.h"
#include "psd/PsdPlaneDecoder.h"
#include "psd/PsdTaggedBlocks.h"

namespace tessaly {

namespace {

constexpr std::int64_t kReservedOffset = 6;
constexpr std::int64_t kMinResourceBlockBytes = 12;

struct LayerSection {
    PsdLayerInfo layerInfo;
    // From the "Lr16", "Lr32" or "Layr" block; replaces layerInfo when present.
    std::optional<PsdLayerInfo> alternative;
    PsBytes globalLayerMask;
    std::vector<PsdTaggedBlock> taggedBlocks;
};

void readHeader(PsBinaryReader& reader, PsdDocument& document) {
    if (reader.readString(4) != "8BPS") throw PsFormatException("Invalid file signature", 0, reader.bytes());
    document.version = readPsdCode(reader, "PSD version", psdVersionFromCode);
    const PsBytes reserved = reader.readView(6);
    for (std::uint8_t b : reserved) {
        if (b != 0)
            throw PsFormatException("Reserved header bytes must be zero", kReservedOffset, reader.bytes());
    }
    const std::uint16_t channelCount = reader.readUint16();
    const std::uint32_t height = reader.readUint32();
    const std::uint32_t width = reader.readUint32();
    const std::uint16_t depth = reader.readUint16();
    document.colorMode = readPsdCode(reader, "color mode", psdColorModeFromCode);
    if (auto problem =
            psdHeaderProblem(document.version, channelCount, width, height, depth, kPsdDecodeAreaLimit)) {
        throw PsFormatException(*problem);
    }
    document.channelCount = channelCount;
    document.height = height;
    document.width = width;
    document.depth = depth;
}

PsdImageResource readImageResource(PsBinaryReader& section) {
    PsdImageResource resource;
    resource.signature = section.readString(4);
    resource.id = section.readUint16();
    const std::uint8_t nameLength = section.readUint8();
    resource.name = section.readString(nameLength);
    if ((1 + nameLength) % 2 != 0) section.skip(1);
    const std::int64_t size = section.readUint32();
    resource.data = section.readBytes(size);
    if (size % 2 != 0) section.skip(1);
    return resource;
}

std::vector<PsdImageResource> readImageResources(PsBinaryReader& reader) {
    PsBinaryReader section = reader.readReader(reader.readLength("image resources", false));
    std::vector<PsdImageResource> resources;
    while (section.remaining() > 0) {
        if (section.remaining() < kMinResourceBlockBytes) section.fail("Truncated image resource block");
        resources.push_back(readImageResource(section));
    }
    return resources;
}

std::string_view alternativeLayerInfoKey(int depth) {
    if (depth == 16) return "Lr16";
    if (depth == 32) return "Lr32";
    return "Layr";
}

LayerSection readLayerSection(PsBinaryReader& reader, const PsdDocument& document) {
    const bool large = document.isLarge();
    PsBinaryReader section = reader.readReader(reader.readLength("layer and mask information", large));
    LayerSection result;
    if (section.remaining() == 0) return result;
    PsBinaryReader layerInfo = section.readReader(section.readLength("layer info", large));
    result.layerInfo = readPsdLayerInfo(layerInfo, document.version);
    if (section.remaining() >= 4) {
        result.globalLayerMask = section.readBytes(section.readLength("global layer mask", false));
    }
    result.taggedBlocks = readPsdTaggedBlocks(section, document.version);

    const std::string_view key = alternativeLayerInfoKey(document.depth);
    for (auto block = result.taggedBlocks.rbegin(); block != result.taggedBlocks.rend(); ++block) {
        if (block->key != key) continue;
        // Offsets of faults inside count from the block's payload.
        PsBinaryReader alternative(block->data, 0);
        result.alternative = readPsdLayerInfo(alternative, document.version);
        break;
    }
    return result;
}

PsdPlaneSource readMergedImage(PsBinaryReader& reader, const PsdDocument& document) {
    if (reader.remaining() < 2) reader.fail("Missing merged image data");
    PsdPlaneSource source;
    source.compression = readPsdCode(reader, "merged image compression", psdCompressionFromCode);
    source.width = document.width;
    source.height = document.height;
    source.mergedChannelCount = document.channelCount;
    source.data = reader.readView(reader.remaining());
    return source;
}

// Every plane, in file order: the in-place layer channels (only checked when an alternative
// layer info replaces them), the alternative's channels, then the merged image.
std::vector<PsdPlaneSource> planeSources(LayerSection& section, PsdPlaneSource merged, bool keepPlanes) {
    std::vector<PsdPlaneSource> sources = std::move(section.layerInfo.planes);
    if (section.alternative) {
        for (PsdPlaneSource& source : sources) source.keep = false;
        for (PsdPlaneSource& source : section.alternative->planes) sources.push_back(std::move(source));
    }
    sources.push_back(std::move(merged));
    if (!keepPlanes) {
        for (PsdPlaneSource& source : sources) source.keep = false;
    }
    return sources;
}

PsdDocument decodeDocument(const PsBytes& bytes, bool keepPlanes) {
    PsBinaryReader reader(bytes);
    PsdDocument document;
    readHeader(reader, document);
    document.colorModeData = reader.readBytes(reader.readLength("color mode data", false));
    document.imageResources = readImageResources(reader);
    LayerSection section = readLayerSection(reader, document);
    PsdPlaneSource merged = readMergedImage(reader, document);

    PsdLayerInfo& used = section.alternative ? *section.alternative : section.layerInfo;
    const std::size_t firstUsedPlane = section.alternative ? section.layerInfo.planes.size() : 0;
    const std::vector<PsdPlaneSource> sources = planeSources(section, std::move(merged), keepPlanes);
    std::vector<std::vector<PsBytes>> planes =
        decodePsdPlanes(sources, document.depth, document.isLarge(), psdPhysicalMemoryBytes());

    std::size_t next = firstUsedPlane;
    for (PsdLayer& layer : used.layers) {
        for (PsdChannel& channel : layer.channels) {
            if (!planes[next].empty()) channel.data = std::move(planes[next].front());
            ++next;
        }
    }
    document.layers = std::move(used.layers);
    document.hasMergedAlpha = used.hasMergedAlpha;
    document.mergedChannels = std::move(planes.back());
    document.mergedCompression = sources.back().compression;
    document.globalLayerMask = std::move(section.globalLayerMask);
    document.taggedBlocks = std::move(section.taggedBlocks);
    return document;
}

}  // namespace

PsdDocument PsdCodec::decode(const PsBytes& bytes) {
    return decodeDocument(bytes, true);
}

PsdDocument PsdCodec::decodeWithoutPlanes(const PsBytes& bytes) {
    return decodeDocument(bytes, false);
}

}  // namespace tessaly
