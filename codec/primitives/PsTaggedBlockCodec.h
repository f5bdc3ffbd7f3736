#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsBytes.h"
#include "primitives/PsTaggedBlock.h"

namespace tessaly {

struct PsTaggedBlockHeader {
    std::string signature;
    std::string key;
    std::int64_t length = 0;
};

// Says whether a block's length field is 8 bytes wide, given its signature and key.
using PsTaggedBlockLengthRule = std::function<bool(std::string_view signature, std::string_view key)>;

// Whether the length field of a block with an odd payload counts the pad byte after it. A layer
// record's blocks count it, as Photoshop writes them and as readers that take the length as it
// stands expect; the document's own blocks, which are padded to four bytes anyway, do not.
enum class PsTaggedBlockPad { afterLength, inLength };

class PsTaggedBlockCodec {
public:
    // Reads signature, key and length; the data is left for the caller to take.
    static PsTaggedBlockHeader readHeader(PsBinaryReader& reader, const PsTaggedBlockLengthRule& isLarge);
    // Writes header, data and the pad byte of an odd length. PsBytes never changes once built, so
    // the block cannot change while it is written.
    static void write(PsBinaryWriter& writer, const PsTaggedBlock& block,
                      const PsTaggedBlockLengthRule& isLarge,
                      PsTaggedBlockPad pad = PsTaggedBlockPad::afterLength);

    // Throws PsWriteException "<what> must contain exactly four Latin-1 characters" unless the
    // text is four characters of at most U+00FF. A std::string holds one Latin-1 character per byte.
    static void requireFourCharacters(std::string_view text, std::string_view what);
    static void requireFourCharacters(std::u16string_view text, std::string_view what);
};

}  // namespace tessaly
