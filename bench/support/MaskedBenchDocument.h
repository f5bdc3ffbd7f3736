#pragma once

#include "psd/PsdDocument.h"

namespace tessaly::bench {

// The document with what makes layers expensive to composite beyond their pixels: every third
// layer gets a pixel mask (a soft diagonal ramp over its bounds), every fourth a vector mask (an
// ellipse inside its bounds), and every fifth is clipped to the layer below.
PsdDocument withMasksAndClipping(PsdDocument document);

}  // namespace tessaly::bench
