#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <QRgb>
#include <QString>

#include "editor/model/EditorErrors.h"

namespace tessaly {

// What is painted under the document in an exported PNG.
enum class PngBackground { transparent, white, black };

// "transparent", "white", "black": the command line's spelling.
std::string_view pngBackgroundName(PngBackground background);
// "透明", "白色", "黑色": the export dialog's labels (UTF-8).
std::string_view pngBackgroundLabel(PngBackground background);
std::optional<PngBackground> pngBackgroundFromName(std::string_view name);
// The opaque colour to fill under the document, none for `transparent`.
std::optional<QRgb> pngBackgroundFill(PngBackground background);

// A PNG export that failed.
class PngExportException : public EditorException {
public:
    using EditorException::EditorException;
};

// The longest edge, in pixels, of an exported PNG.
inline constexpr std::int64_t kPngMaxEdge = 20000;

// An edge of `edge` document pixels at `scale`, rounded half away from zero and at least 1.
// Throws PngExportException naming the rounded size when it exceeds kPngMaxEdge, and
// std::invalid_argument when `scale` is not a finite positive number.
int pngScaledEdge(std::int64_t edge, double scale);

}  // namespace tessaly
