/*
 * Decodes a complete PSD or PSB buffer with one reader that advances in file order: header, colour
 * mode data, image resources, the layer and mask section, then the merged image, so these steps
 * must run in that order. The layer info reader only records where each compressed plane lies;
 * planeSources puts every plane in one list in file order, decodePsdPlanes decodes them together,
 * and decodeDocument walks the chosen layer info's channels in that same order to attach each
 * result. A merged image that is cut short or fails to decode is recorded in mergedImageFault
 * instead of thrown. The Planes mode decides which decoded planes are kept.
 */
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

// Byte offset of the reserved field (4-byte signature plus 2-byte version), reported as the
// position of the error.
constexpr std::int64_t kReservedOffset = 6;
// Smallest possible block: 4 signature + 2 id + 2 for an empty name (length byte and pad) + 4 size
// = 12.
constexpr std::int64_t kMinResourceBlockBytes = 12;

struct LayerSection {
    PsdLayerInfo layerInfo;
    // From the "Lr16", "Lr32" or "Layr" block; replaces layerInfo when present.
    std::optional<PsdLayerInfo> alternative;
    PsBytes globalLayerMask;
    std::vector<PsdTaggedBlock> taggedBlocks;
};

// Dimensions, channel count and depth are stored only after psdHeaderProblem accepts them all
// together; version and colour mode are stored as soon as they are read.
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
        throw PsFormatException(problem->message, problem->offset, reader.bytes());
    }
    document.channelCount = channelCount;
    document.height = height;
    document.width = width;
    document.depth = depth;
}

// The name field (length byte plus name) is padded to even length: nameLength 0 takes 1 byte plus
// a pad, nameLength 3 takes exactly 4. The data is padded to even length too, and `size` does not
// count that pad.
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
    // The bounded section reader keeps a resource from reading past the declared section length;
    // this length passes false, unlike the layer section, which passes isLarge().
    PsBinaryReader section = reader.readReader(reader.readLength("image resources", false));
    std::vector<PsdImageResource> resources;
    while (section.remaining() > 0) {
        if (section.remaining() < kMinResourceBlockBytes) section.fail("Truncated image resource block");
        resources.push_back(readImageResource(section));
    }
    return resources;
}

// Depth 16 gives "Lr16", depth 32 gives "Lr32", and every other depth gives "Layr".
std::string_view alternativeLayerInfoKey(int depth) {
    if (depth == 16) return "Lr16";
    if (depth == 32) return "Lr32";
    return "Layr";
}

LayerSection readLayerSection(PsBinaryReader& reader, const PsdDocument& document) {
    const bool large = document.isLarge();
    PsBinaryReader section = reader.readReader(reader.readLength("layer and mask information", large));
    LayerSection result;
    // An empty layer and mask section leaves no layers, no global mask and no tagged blocks.
    if (section.remaining() == 0) return result;
    PsBinaryReader layerInfo = section.readReader(section.readLength("layer info", large));
    result.layerInfo = readPsdLayerInfo(layerInfo, document.version);
    // A global layer mask needs at least its 4-byte length; with fewer bytes left it is absent and
    // the tagged blocks start here.
    if (section.remaining() >= 4) {
        result.globalLayerMask = section.readBytes(section.readLength("global layer mask", false));
    }
    // Start offset of each block's data, index for index with taggedBlocks, used as the base of
    // the reader for the alternative layer info.
    std::vector<std::int64_t> offsets;
    result.taggedBlocks = readPsdTaggedBlocks(section, document.version, &offsets);

    const std::string_view key = alternativeLayerInfoKey(document.depth);
    // Searched from the end, so the last block with the depth's key wins; a block with another
    // layer-info key stays an ordinary tagged block.
    for (std::size_t i = result.taggedBlocks.size(); i-- > 0;) {
        if (result.taggedBlocks[i].key != key) continue;
        PsBinaryReader alternative(result.taggedBlocks[i].data, offsets[i]);
        result.alternative = readPsdLayerInfo(alternative, document.version);
        break;
    }
    return result;
}

// Photoshop and other readers open a document whose merged image is cut short or does not decode
// from its layers, so a fault here leaves the document without a merged image instead.
PsdPlaneSource readMergedImage(PsBinaryReader& reader, const PsdDocument& document) {
    // The 2-byte compression code is required; the thrown format error becomes mergedImageFault in
    // decodeDocument.
    if (reader.remaining() < 2) reader.fail("Missing merged image data");
    PsdPlaneSource source;
    source.compression = readPsdCode(reader, "merged image compression", psdCompressionFromCode);
    source.width = document.width;
    source.height = document.height;
    source.mergedChannelCount = document.channelCount;
    source.optional = true;
    source.offset = reader.absoluteOffset();
    source.data = reader.readView(reader.remaining());
    return source;
}

// keep keeps every decoded plane; drop decodes every plane but keeps none; deferLayerPixels keeps
// masks and the merged image but leaves colour and transparency planes as stored bytes.
enum class Planes { keep, drop, deferLayerPixels };

// Channels whose planes the layer's picture is made of: colour and transparency.
bool isPixelChannel(const PsdChannel& channel) {
    return channel.id >= -1;
}

// Every plane, in file order: the in-place layer channels (only checked when an alternative
// layer info replaces them), the alternative's channels, then the merged image when there is one.
std::vector<PsdPlaneSource> planeSources(LayerSection& section, const std::optional<PsdPlaneSource>& merged,
                                         Planes mode) {
    // The in-place planes come first, so the alternative's planes start at this index: with 5
    // in-place planes, its first plane is source 5.
    const std::size_t firstUsed = section.alternative ? section.layerInfo.planes.size() : 0;
    std::vector<PsdPlaneSource> sources = std::move(section.layerInfo.planes);
    if (section.alternative) {
        for (PsdPlaneSource& source : sources) source.keep = false;
        for (PsdPlaneSource& source : section.alternative->planes) sources.push_back(std::move(source));
    }
    if (mode == Planes::deferLayerPixels) {
        const PsdLayerInfo& used = section.alternative ? *section.alternative : section.layerInfo;
        std::size_t next = firstUsed;
        for (const PsdLayer& layer : used.layers) {
            for (const PsdChannel& channel : layer.channels) {
                if (isPixelChannel(channel)) {
                    // `next` relies on one plane source per channel, listed in the same layer and
                    // channel order as this walk.
                    sources[next].keep = false;
                    sources[next].decodedLater = true;
                }
                ++next;
            }
        }
    }
    // Appended last, so sources.back() and the last decoded entry refer to the merged image
    // whenever it exists.
    if (merged) sources.push_back(*merged);
    if (mode == Planes::drop) {
        for (PsdPlaneSource& source : sources) source.keep = false;
    }
    return sources;
}

PsdDocument decodeDocument(const PsBytes& bytes, Planes mode) {
    PsBinaryReader reader(bytes);
    PsdDocument document;
    readHeader(reader, document);
    document.colorModeData = reader.readBytes(reader.readLength("color mode data", false));
    document.imageResources = readImageResources(reader);
    LayerSection section = readLayerSection(reader, document);
    std::optional<PsdPlaneSource> merged;
    // Only format errors in the merged image are tolerated; any error before it still throws.
    try {
        merged = readMergedImage(reader, document);
    } catch (const PsFormatException& e) {
        document.mergedImageFault = e.what();
    }

    PsdLayerInfo& used = section.alternative ? *section.alternative : section.layerInfo;
    // Must match the index planeSources starts from, so that channel and plane line up.
    const std::size_t firstUsedPlane = section.alternative ? section.layerInfo.planes.size() : 0;
    const std::vector<PsdPlaneSource> sources = planeSources(section, merged, mode);
    PsdDecodedPlanes decoded =
        decodePsdPlanes(sources, document.depth, document.isLarge(), psdPhysicalMemoryBytes());

    std::size_t next = firstUsedPlane;
    for (PsdLayer& layer : used.layers) {
        for (PsdChannel& channel : layer.channels) {
            // An empty entry means the plane was not kept; a deferred pixel channel gets the
            // file's stored bytes instead.
            if (!decoded.planes[next].empty()) {
                channel.data = std::move(decoded.planes[next].front());
            } else if (mode == Planes::deferLayerPixels && isPixelChannel(channel)) {
                channel.stored = sources[next].data;
            }
            ++next;
        }
    }
    document.layers = std::move(used.layers);
    document.hasMergedAlpha = used.hasMergedAlpha;
    // Guarded by `merged`, because without a merged image the last fault belongs to a layer plane.
    if (merged && decoded.faults.back()) document.mergedImageFault = decoded.faults.back()->what();
    // With no fault the merged image was read, so sources.back() is its source.
    if (!document.mergedImageFault) {
        document.mergedCompression = sources.back().compression;
        document.mergedChannels = std::move(decoded.planes.back());
    } else {
        // How the white merged image that replaces it is written.
        document.mergedCompression = PsdCompression::rle;
    }
    document.globalLayerMask = std::move(section.globalLayerMask);
    document.taggedBlocks = std::move(section.taggedBlocks);
    return document;
}

}  // namespace

// Keeps every decoded plane.
PsdDocument PsdCodec::decode(const PsBytes& bytes) {
    return decodeDocument(bytes, Planes::keep);
}

PsdDocument PsdCodec::decodeDeferringLayerPlanes(const PsBytes& bytes) {
    return decodeDocument(bytes, Planes::deferLayerPixels);
}

PsdDocument PsdCodec::decodeWithoutPlanes(const PsBytes& bytes) {
    return decodeDocument(bytes, Planes::drop);
}

}  // namespace tessaly
