#pragma once

#include <optional>
#include <vector>

#include <QString>

#include "psd/text/PsdTypeTool.h"

namespace tessaly {

struct PsdLayer;
struct TextLayerEdit;

// The type tool that writes `edit` into `layer`: plain text replacement when no style was
// changed and the layer has one style (or the new text keeps nothing line by line), else a new
// text content with the layer's runs carried line by line and the requested style on top. None, with the
// legacy-text warning, when the layer has no decodable "TySh" block. Warnings are appended to `warnings`.
// Malformed engine data raises PsMalformedDataError.
std::optional<PsdTypeTool> editedTypeTool(const TextLayerEdit& edit, const PsdLayer& layer,
                                          std::vector<QString>& warnings);

// The content written for an edit: the layer's style runs and paragraphs carried line by line
// (one run in the edit's layer style when the content has none) with the overrides on each,
// keeping the layer's orientation, anti-aliasing and frame.
PsdTextContent styledTextContent(const PsdTextContent& content, const TextLayerEdit& edit);

}  // namespace tessaly
