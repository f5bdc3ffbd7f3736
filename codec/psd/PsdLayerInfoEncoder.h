#pragma once

#include "primitives/PsBinaryWriter.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Writes the layer info content of the document: the layer count (negative when the merged
// image has alpha), every layer record, every channel compressed again with its own
// compression, and a zero byte when needed for even length. Writes nothing without layers.
void writePsdLayerInfo(PsBinaryWriter& out, const PsdDocument& document);

// The Pascal form of a layer name: at most 255 code units, those above 255 as '?'.
std::string psdLegacyName(std::u16string_view name);

}  // namespace tessaly
