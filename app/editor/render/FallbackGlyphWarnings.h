#pragma once

#include <vector>

#include <QString>

namespace tessaly {

class LayerEditMap;
struct PsdDocument;

// One warning per edited text layer whose new text has characters that the layer's family lacks
// and a fallback family draws, naming the layer and those characters; in the edits' order.
std::vector<QString> fallbackGlyphWarnings(const PsdDocument& document, const LayerEditMap& edits);

// One warning per edited text layer whose new text overflows its room (see textOverflow), or whose
// style (stroke, shadow, glow) would reach beyond the canvas around the new text where it did not
// around the layer's own, naming the layer; in the edits' order.
std::vector<QString> textOverflowWarnings(const PsdDocument& document, const LayerEditMap& edits);

}  // namespace tessaly
