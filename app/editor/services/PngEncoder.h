#pragma once

#include "primitives/PsBytes.h"

class QImage;

namespace tessaly {

struct PsdRgbaImage;

// A standard PNG file (8-bit RGBA, not interlaced) of the picture's straight pixels; any
// QImage format is converted. Throws PngExportException "PNG 编码返回空数据，可能是输出尺寸过大。"
// for a null picture or when memory runs out.
PsBytes encodePng(const QImage& picture);

// The same from straight RGBA pixels; `image.pixels` must hold width x height x 4 bytes
// (std::invalid_argument otherwise).
PsBytes encodePng(const PsdRgbaImage& image);

}  // namespace tessaly
