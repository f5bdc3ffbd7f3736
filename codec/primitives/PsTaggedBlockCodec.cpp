#include "primitives/PsTaggedBlockCodec.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "primitives/PsExceptions.h"
#include "primitives/PsText.h"

namespace tessaly {

namespace {

[[noreturn]] void throwNotFourCharacters(std::string_view what) {
    throw PsWriteException(std::string(what) + " must contain exactly four Latin-1 characters");
}

}  // namespace

PsTaggedBlockHeader PsTaggedBlockCodec::readHeader(PsBinaryReader& reader,
                                                   const PsTaggedBlockLengthRule& isLarge) {
    const std::int64_t start = reader.absoluteOffset();
    PsTaggedBlockHeader header;
    header.signature = reader.readString(4);
    if (!isPsTaggedBlockSignature(header.signature)) {
        throw PsFormatException(
            "Unsupported tagged-block signature \"" + latin1ToUtf8(header.signature) + "\"", start,
            reader.bytes());
    }
    header.key = reader.readString(4);
    if (isLarge(header.signature, header.key)) {
        header.length = reader.readUint64();
        if (header.length < 0) {
            throw PsFormatException(
                "Tagged block " + latin1ToUtf8(header.key) + " length does not fit a signed 64-bit integer",
                start + 8, reader.bytes());
        }
    } else {
        header.length = reader.readUint32();
    }
    return header;
}

void PsTaggedBlockCodec::write(PsBinaryWriter& writer, const PsTaggedBlock& block,
                               const PsTaggedBlockLengthRule& isLarge, PsTaggedBlockPad pad) {
    requireFourCharacters(block.signature, "Tagged-block signature");
    requireFourCharacters(block.key, "Tagged-block key");
    const bool large = isLarge(block.signature, block.key);
    const std::uint64_t n = block.data.size();
    const std::uint64_t stored = pad == PsTaggedBlockPad::inLength ? n + n % 2 : n;
    const std::uint64_t fieldMax =
        large ? std::uint64_t{std::numeric_limits<std::int64_t>::max()} : std::uint64_t{0xFFFFFFFFu};
    if (stored > fieldMax) {
        throw PsWriteException("Tagged block " + latin1ToUtf8(block.key) + " length " + std::to_string(n) +
                               " does not fit its " + (large ? "64" : "32") + "-bit field");
    }
    writer.writeString(block.signature);
    writer.writeString(block.key);
    writer.writeLength(stored, large);
    writer.writeBytes(block.data.span());
    if (n % 2 != 0) writer.writeUint8(0);
}

void PsTaggedBlockCodec::requireFourCharacters(std::string_view text, std::string_view what) {
    if (text.size() != 4) throwNotFourCharacters(what);
}

void PsTaggedBlockCodec::requireFourCharacters(std::u16string_view text, std::string_view what) {
    const bool latin1 = std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0xFF; });
    if (text.size() != 4 || !latin1) throwNotFourCharacters(what);
}

}  // namespace tessaly
