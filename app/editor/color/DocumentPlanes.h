#pragma once

#include <optional>
#include <vector>

#include <QImage>
#include <QString>

#include "primitives/PsBytes.h"
#include "psd/PsdDocument.h"

namespace tessaly {

// Why new pixels cannot be written into `document` in its own mode and depth (a finished
// sentence for the user), or nothing when they can: RGB, grey and CMYK documents of 8 or 16 bits.
std::optional<QString> pixelWriteRefusal(const PsdDocument& document);

// A composed picture (any format, in the colours the document is composed in) as planes of the
// document's mode and depth: its colour channels in id order, then transparency. Throws
// std::invalid_argument for a document pixelWriteRefusal refuses, std::bad_alloc without memory.
std::vector<PsBytes> documentPlanes(const QImage& picture, const PsdDocument& document);

}  // namespace tessaly
