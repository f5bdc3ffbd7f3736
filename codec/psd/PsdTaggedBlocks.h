#pragma once

#include <string_view>
#include <vector>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBytes.h"
#include "primitives/PsTaggedBlockCodec.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// True for the keys whose length field is 8 bytes wide in a PSB document.
bool isPsdLongTaggedBlockKey(std::string_view key);
// True when a block has an 8-byte length in a document of this version: in a PSB, a long key
// or the "8B64" signature.
bool hasPsdLongTaggedBlockLength(PsdVersion version, std::string_view signature, std::string_view key);
// The same rule for a whole document, as the tagged-block codec takes it.
PsTaggedBlockLengthRule psdTaggedBlockLengthRule(PsdVersion version);

// Reads blocks from the reader's position to its end, tolerating the zero padding that
// writers put before a block and fewer than 12 zero bytes after the last one. dataOffsets, when
// given, receives the absolute offset of each block's data.
std::vector<PsdTaggedBlock> readPsdTaggedBlocks(PsBinaryReader& reader, PsdVersion version,
                                                std::vector<std::int64_t>* dataOffsets = nullptr);

// The blocks in list order, each with its odd-length pad byte.
PsBytes writePsdTaggedBlocks(const std::vector<PsdTaggedBlock>& blocks, PsdVersion version,
                             PsTaggedBlockPad pad = PsTaggedBlockPad::afterLength);

}  // namespace tessaly
