#pragma once

#include <optional>
#include <span>
#include <vector>

#include <QString>

#include "psd/text/PsdTypeTool.h"

namespace tessaly {

struct PsdLayer;
struct TextLayerEdit;

// The type tool that writes `edit` into `layer`: plain text replacement when no style was
// changed and the layer has one style (or the new text keeps nothing line by line), else a new
// text content with the layer's runs carried line by line and the requested style on top. None,
// with the legacy-text warning, when the layer has no decodable "TySh" block. A new font family is
// written as the PostScript name of its face (`documentFontNames`: the names the document's text
// uses), and a warning says which. Warnings are appended to `warnings`. Malformed engine data
// raises PsMalformedDataError.
std::optional<PsdTypeTool> editedTypeTool(const TextLayerEdit& edit, const PsdLayer& layer,
                                          std::vector<QString>& warnings,
                                          std::span<const QString> documentFontNames = {});

// The content written for an edit: the layer's style runs and paragraphs carried line by line
// (one run in the edit's layer style when the content has none) with the overrides on each,
// keeping the layer's orientation, anti-aliasing and frame, and its font unless the edit names
// another family.
PsdTextContent styledTextContent(const PsdTextContent& content, const TextLayerEdit& edit,
                                 std::span<const QString> documentFontNames = {});

}  // namespace tessaly
