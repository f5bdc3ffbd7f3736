#pragma once

#include <string_view>
#include <vector>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// True for the keys whose length field is 8 bytes wide in a PSB document.
bool isPsdLongTaggedBlockKey(std::string_view key);
// True when a block with this key has an 8-byte length in a document of this version.
bool hasPsdLongTaggedBlockLength(PsdVersion version, std::string_view key);

// Reads blocks from the reader's position to its end, tolerating the zero padding that
// writers put before a block and fewer than 12 zero bytes after the last one.
std::vector<PsdTaggedBlock> readPsdTaggedBlocks(PsBinaryReader& reader, PsdVersion version);

// The blocks in list order, each with its odd-length pad byte.
PsBytes writePsdTaggedBlocks(const std::vector<PsdTaggedBlock>& blocks, PsdVersion version);

}  // namespace tessaly
