#pragma once

#include <vector>

#include "primitives/PsBytes.h"

class QImage;

namespace tessaly {

struct PsdDocument;

// The planes of a new merged image for `document` from its rendering `composite` (the
// document's size), in the channel layout the file already has, as Photoshop writes it: colour
// matted against white, the rendering's transparency only where the file keeps one for the merged
// image, and the document's other channels (alpha and spot channels) as they were. An RGB
// document's colours at 8 bits; other modes and depths are the caller's to refuse.
std::vector<PsBytes> mergedImagePlanes(const PsdDocument& document, const QImage& composite);

}  // namespace tessaly
