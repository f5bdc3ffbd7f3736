/*
 * Reads and writes sequences of tagged blocks, together with the PSB rule that gives each block a
 * 4- or 8-byte length field. Reading repeats header, data and an odd-length pad byte while at
 * least a header's worth of bytes remains. It skips stray zero padding before a header and
 * requires any shorter leftover to be all zeros. Writing passes each block, with the same length
 * rule and a padding choice, to the shared tagged-block codec.
 */
#include "psd/PsdTaggedBlocks.h"

#include <algorithm>
#include <array>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsTaggedBlockCodec.h"

namespace tessaly {

namespace {

// The fewest bytes a block header can take; below this, no further block is attempted.
constexpr std::int64_t kHeaderBytes = 12;

// Photoshop also writes document-level blocks of other keys ("cinf", "pths", "lnkE") with the
// "8B64" signature and an 8-byte length; the last eight keys are those readers know to be long.
constexpr std::array<std::string_view, 21> kLongKeys = {
    "LMsk", "Lr16", "Lr32", "Layr", "Mt16", "Mt32", "Mtrn", "Alph", "FMsk", "lnk2", "FEid",
    "FXid", "PxSD", "lnk3", "lnkE", "pths", "cinf", "extd", "extn", "FELS", "artd"};

// Some writers pad blocks to 4 bytes without counting the padding in the length:
// up to three zero bytes are skipped when a signature follows them.
void skipTaggedPadding(PsBinaryReader& reader) {
    // Tries padding of 1, 2 and 3 bytes; each try needs that many zeros plus four signature bytes
    // still available.
    for (std::int64_t i = 1; i <= 3; ++i) {
        if (reader.remaining() < i + 4) return;
        // Reads through a copy, so the real reader moves only when zeros followed by a valid
        // signature are found.
        PsBinaryReader probe = reader;
        bool zeros = true;
        for (std::int64_t k = 0; k < i && zeros; ++k) zeros = probe.readUint8() == 0;
        if (!zeros) continue;
        if (isPsTaggedBlockSignature(probe.readString(4))) {
            reader.skip(i);
            return;
        }
    }
}

void requireZeroTail(PsBinaryReader& reader) {
    // The reported offset is that of the first non-zero byte, counted from this absolute start.
    const std::int64_t start = reader.absoluteOffset();
    const PsBytes tail = reader.readView(reader.remaining());
    const auto nonZero = std::find_if(tail.begin(), tail.end(), [](std::uint8_t b) { return b != 0; });
    if (nonZero != tail.end()) {
        throw PsFormatException("Non-zero trailing bytes after tagged blocks",
                                start + (nonZero - tail.begin()), reader.bytes());
    }
}

}  // namespace

bool isPsdLongTaggedBlockKey(std::string_view key) {
    return std::find(kLongKeys.begin(), kLongKeys.end(), key) != kLongKeys.end();
}

bool hasPsdLongTaggedBlockLength(PsdVersion version, std::string_view signature, std::string_view key) {
    // In a PSD (not PSB) document every block has a 4-byte length, whatever its signature or key.
    return version == PsdVersion::psb && (signature == "8B64" || isPsdLongTaggedBlockKey(key));
}

PsTaggedBlockLengthRule psdTaggedBlockLengthRule(PsdVersion version) {
    // Captures the version by value, so the returned rule stays valid after this call returns.
    return [version](std::string_view signature, std::string_view key) {
        return hasPsdLongTaggedBlockLength(version, signature, key);
    };
}

std::vector<PsdTaggedBlock> readPsdTaggedBlocks(PsBinaryReader& reader, PsdVersion version,
                                                std::vector<std::int64_t>* dataOffsets) {
    const PsTaggedBlockLengthRule isLarge = psdTaggedBlockLengthRule(version);
    std::vector<PsdTaggedBlock> blocks;
    while (reader.remaining() >= kHeaderBytes) {
        // Padding is skipped before the size check below, because skipping it can leave fewer than
        // 12 bytes.
        skipTaggedPadding(reader);
        if (reader.remaining() < kHeaderBytes) break;
        PsTaggedBlockHeader header = PsTaggedBlockCodec::readHeader(reader, isLarge);
        // Records the offset after the header, which is where this block's data starts.
        if (dataOffsets) dataOffsets->push_back(reader.absoluteOffset());
        PsBytes data = reader.readBytes(header.length);
        // An odd length is followed by one pad byte that the length does not count: a length of 5
        // consumes 6 bytes.
        if (header.length % 2 != 0) reader.skip(1);
        blocks.push_back({std::move(header.key), std::move(header.signature), std::move(data)});
    }
    // A leftover shorter than a header is accepted only if every byte is zero.
    if (reader.remaining() > 0) requireZeroTail(reader);
    return blocks;
}

PsBytes writePsdTaggedBlocks(const std::vector<PsdTaggedBlock>& blocks, PsdVersion version,
                             PsTaggedBlockPad pad) {
    const PsTaggedBlockLengthRule isLarge = psdTaggedBlockLengthRule(version);
    PsBinaryWriter writer;
    for (const PsdTaggedBlock& block : blocks) {
        // Blocks are written in list order, each using the same length rule the reader applies.
        PsTaggedBlockCodec::write(writer, block, isLarge, pad);
    }
    return writer.takeBytes();
}

}  // namespace tessaly
