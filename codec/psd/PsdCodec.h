#pragma once

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

class PsdCodec {
public:
    // The document held by the complete bytes of a PSD or PSB file. Throws PsFormatException
    // for any malformed or over-limit input, and std::bad_alloc when its planes together would
    // not fit in the machine's memory. The document shares no storage with `bytes`.
    static PsdDocument decode(const PsBytes& bytes);
};

}  // namespace tessaly
