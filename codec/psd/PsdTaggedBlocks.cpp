#include "psd/PsdTaggedBlocks.h"

#include <algorithm>
#include <array>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsTaggedBlockCodec.h"

namespace tessaly {

namespace {

constexpr std::int64_t kHeaderBytes = 12;

constexpr std::array<std::string_view, 13> kLongKeys = {
    "LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "FEid", "FXid", "PxSD"};

PsTaggedBlockLengthRule lengthRule(PsdVersion version) {
    return [version](std::string_view, std::string_view key) {
        return hasPsdLongTaggedBlockLength(version, key);
    };
}

// Some writers pad blocks to 4 bytes without counting the padding in the length:
// up to three zero bytes are skipped when a signature follows them.
void skipTaggedPadding(PsBinaryReader& reader) {
    for (std::int64_t i = 1; i <= 3; ++i) {
        if (reader.remaining() < i + 4) return;
        PsBinaryReader probe = reader;
        bool zeros = true;
        for (std::int64_t k = 0; k < i && zeros; ++k) zeros = probe.readUint8() == 0;
        if (!zeros) continue;
        const std::string signature = probe.readString(4);
        if (signature == "8BIM" || signature == "8B64") {
            reader.skip(i);
            return;
        }
    }
}

void requireZeroTail(PsBinaryReader& reader) {
    const PsBytes tail = reader.readView(reader.remaining());
    if (std::any_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b != 0; })) {
        throw PsFormatException("Non-zero trailing bytes after tagged blocks");
    }
}

}  // namespace

bool isPsdLongTaggedBlockKey(std::string_view key) {
    return std::find(kLongKeys.begin(), kLongKeys.end(), key) != kLongKeys.end();
}

bool hasPsdLongTaggedBlockLength(PsdVersion version, std::string_view key) {
    return version == PsdVersion::psb && isPsdLongTaggedBlockKey(key);
}

std::vector<PsdTaggedBlock> readPsdTaggedBlocks(PsBinaryReader& reader, PsdVersion version) {
    const PsTaggedBlockLengthRule isLarge = lengthRule(version);
    std::vector<PsdTaggedBlock> blocks;
    while (reader.remaining() >= kHeaderBytes) {
        skipTaggedPadding(reader);
        if (reader.remaining() < kHeaderBytes) break;
        PsTaggedBlockHeader header = PsTaggedBlockCodec::readHeader(reader, isLarge);
        PsBytes data = reader.readBytes(header.length);
        if (header.length % 2 != 0) reader.skip(1);
        blocks.push_back({std::move(header.key), std::move(header.signature), std::move(data)});
    }
    if (reader.remaining() > 0) requireZeroTail(reader);
    return blocks;
}

PsBytes writePsdTaggedBlocks(const std::vector<PsdTaggedBlock>& blocks, PsdVersion version) {
    const PsTaggedBlockLengthRule isLarge = lengthRule(version);
    PsBinaryWriter writer;
    for (const PsdTaggedBlock& block : blocks) {
        PsTaggedBlockCodec::write(writer, {block.signature, block.key, block.data}, isLarge);
    }
    return writer.takeBytes();
}

}  // namespace tessaly
