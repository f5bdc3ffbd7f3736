/*
 * Collects the patterns stored in a document's "Patt", "Pat2" and "Pat3" tagged blocks.
 * readPsdPatterns splits each block into length-prefixed records and parses each one through its
 * own sub-reader. A PsFormatException from one record therefore drops only that pattern.
 * readPattern checks the record's header, bounds the pattern's size and pulls its channels through
 * readChannel, which keeps only 8-bit channels of the pattern's own width and height, stored raw
 * or as PackBits. The result holds the colour planes of an RGB or grey pattern, then the first
 * written channel after them as transparency.
 */
#include "psd/PsdPatterns.h"

#include <algorithm>
#include <optional>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsPackBitsCodec.h"

namespace tessaly {

namespace {

// Upper bound on either edge, so one plane holds at most 30000 x 30000 = 9e8 bytes and the raw and
// PackBits reads below stay bounded.
constexpr std::int64_t kMaxEdge = 30000;

struct Rect {
    std::int32_t top, left, bottom, right;
    // Computed in 64 bits: right = 2147483647 and left = -2147483648 give 4294967295, which int32
    // arithmetic would overflow.
    std::int64_t width() const { return std::int64_t{right} - left; }
    std::int64_t height() const { return std::int64_t{bottom} - top; }
};

Rect readRect(PsBinaryReader& r) {
    Rect rect{};
    rect.top = r.readInt32();
    rect.left = r.readInt32();
    rect.bottom = r.readInt32();
    rect.right = r.readInt32();
    return rect;
}

// One channel of the pattern's virtual memory array: written flag, length, then within the
// length the depth, a rectangle, the depth again, the compression and the data.
std::optional<PsBytes> readChannel(PsBinaryReader& r, const Rect& expected) {
    if (r.readUint32() == 0) return std::nullopt;
    const std::uint32_t length = r.readUint32();
    if (length == 0) return std::nullopt;
    // The sub-reader spans exactly `length` bytes, so the next channel starts at its own offset
    // however much of this one is parsed.
    PsBinaryReader channel = r.readReader(length);
    const std::uint32_t depth = channel.readUint32();
    const Rect rect = readRect(channel);
    channel.readUint16();
    const std::uint8_t compression = channel.readUint8();
    // Only width and height are compared with the pattern's rectangle; the channel's origin may
    // differ.
    if (depth != 8 || rect.width() != expected.width() || rect.height() != expected.height())
        channel.fail("pattern channel does not match its pattern");
    const std::int64_t width = rect.width();
    const std::int64_t height = rect.height();
    // Raw data is one byte per sample, width x height bytes, already bounded by kMaxEdge in
    // readPattern.
    if (compression == 0) return channel.readBytes(width * height);
    if (compression == 1) return PsPackBitsCodec::decodeRowsReader(channel, width, height, false);
    channel.fail("pattern channel compression " + std::to_string(compression) + " is not known");
    return std::nullopt;
}

PsdPattern readPattern(PsBinaryReader& r) {
    PsdPattern pattern;
    if (r.readUint32() != 1) r.fail("pattern version is not 1");
    const std::uint32_t mode = r.readUint32();
    if (mode != static_cast<std::uint32_t>(PsdColorMode::rgb) && mode != static_cast<std::uint32_t>(PsdColorMode::grayscale))
        r.fail("pattern mode " + std::to_string(mode) + " is not read");
    pattern.mode = static_cast<PsdColorMode>(mode);
    r.readInt16();
    r.readInt16();
    const std::uint32_t nameLength = r.readUint32();
    // The name is counted in UTF-16 units of two bytes each; the count is widened first, so a
    // value near 2^32 cannot wrap when doubled.
    r.skip(std::int64_t{nameLength} * 2);
    pattern.id = r.readString(r.readUint8());
    if (r.readUint32() != 3) r.fail("pattern data version is not 3");
    PsBinaryReader data = r.readReader(r.readUint32());
    const Rect rect = readRect(data);
    if (rect.width() < 1 || rect.height() < 1 || rect.width() > kMaxEdge || rect.height() > kMaxEdge)
        data.fail("pattern size is out of range");
    pattern.width = rect.width();
    pattern.height = rect.height();
    // The channels of the mode, then a user mask and a sheet mask.
    const std::uint32_t channels = data.readUint32();
    const std::size_t colours = pattern.mode == PsdColorMode::rgb ? 3 : 1;
    if (channels < colours || channels > 56) data.fail("pattern channel count is out of range");
    std::vector<PsBytes> planes;
    std::optional<PsBytes> transparency;
    // At most the declared channels plus the two masks are read, and reading stops early once the
    // data runs out.
    for (std::uint32_t i = 0; i < channels + 2 && data.remaining() > 0; ++i) {
        std::optional<PsBytes> plane = readChannel(data, rect);
        if (i < colours) {
            if (!plane) data.fail("pattern colour channel is missing");
            planes.push_back(std::move(*plane));
        } else if (plane && !transparency) {
            transparency = std::move(plane);
        }
    }
    // Fails when the data ended before every colour channel was read.
    if (planes.size() != colours) data.fail("pattern colour channels are missing");
    if (transparency) planes.push_back(std::move(*transparency));
    pattern.planes = std::move(planes);
    return pattern;
}

}  // namespace

std::vector<PsdPattern> readPsdPatterns(const PsdDocument& document) {
    std::vector<PsdPattern> patterns;
    for (const PsdTaggedBlock& block : document.taggedBlocks) {
        if (block.key != "Patt" && block.key != "Pat2" && block.key != "Pat3") continue;
        PsBinaryReader r(block.data);
        while (r.remaining() >= 4) {
            const std::int64_t length = r.readUint32();
            // A length that runs past the block ends that block without an error; patterns already
            // read are kept.
            if (length > r.remaining()) break;
            PsBinaryReader one = r.readReader(length);
            // Each pattern is padded to 4 bytes.
            r.skip(std::min<std::int64_t>((4 - length % 4) % 4, r.remaining()));
            // A pattern that does not parse is skipped; its bytes and padding were already
            // consumed, so the next record still lines up.
            try {
                patterns.push_back(readPattern(one));
            } catch (const PsFormatException&) {
            }
        }
    }
    return patterns;
}

}  // namespace tessaly
