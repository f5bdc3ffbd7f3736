#pragma once

#include <string>
#include <vector>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// One entry of the document's "lnk2", "lnk3", "lnkD" or "lnkE" blocks: a file that smart objects
// show, by unique id.
struct PsdLinkedFile {
    // "liFD" embedded data, "liFE" an external file, "liFA" an alias.
    std::string kind;
    std::uint32_t version = 0;
    std::string uniqueId;
    // Without the NUL that ends it in the file.
    std::u16string name;
    // "png ", "JPEG", "8BPS", ...; often four zero bytes.
    std::string fileType;
    // The embedded bytes; empty for links without a copy.
    PsBytes data;
    // The block the entry came from.
    std::string blockKey;
};

// Every entry of the document's linked-file blocks, in file order. Throws PsFormatException for an
// entry that does not decode; offsets count from the block's data.
std::vector<PsdLinkedFile> decodePsdLinkedFiles(const PsdDocument& document);

// An embedded-file entry ("liFD", version 7) as it stands in a "lnk2" block, padded to 4 bytes.
PsBytes encodePsdEmbeddedFile(std::string_view uniqueId, std::u16string_view name, std::string_view fileType,
                              const PsBytes& data);

}  // namespace tessaly
