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
// changed, else a new text content in the requested style. None, with the legacy-text warning,
// when the layer has no decodable "TySh" block. A new font family is written as the PostScript
// name of its face (`documentFontNames`: the names the document's text uses), and a warning
// says which. Warnings are appended to `warnings`. Malformed engine data raises
// PsMalformedDataError.
std::optional<PsdTypeTool> editedTypeTool(const TextLayerEdit& edit, const PsdLayer& layer,
                                          std::vector<QString>& warnings,
                                          std::span<const QString> documentFontNames = {});

// The content written for a styled edit: one style run and one paragraph over the new text,
// keeping the layer's orientation, anti-aliasing and frame, and its font unless the edit names
// another family.
PsdTextContent styledTextContent(const PsdTextContent& content, const TextLayerEdit& edit,
                                 std::span<const QString> documentFontNames = {});

}  // namespace tessaly
