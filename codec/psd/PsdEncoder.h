#pragma once

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// The whole document as a PSD or PSB file. Sections held as raw bytes are copied unchanged;
// the layer info, every channel plane, the "luni" names and the merged image are regenerated.
// Throws PsWriteException on anything the format cannot hold; returns nothing partial.
PsBytes encodePsdDocument(const PsdDocument& document);

} // namespace tessaly
