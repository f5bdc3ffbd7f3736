#pragma once

#include <cstdint>

#include "psd/PsdPixels.h"

class QImage;

namespace tessaly {

// Converts rows [firstRow, firstRow + rowCount) of `picture`, in any format, to straight
// (not premultiplied) 8-bit RGBA with no row padding, width x rowCount x 4 bytes into `out`.
// The rows must lie inside the picture. Premultiplied pixels are rounded to the nearest straight
// value, the same on every machine. False when the conversion cannot be made (out of memory).
bool readStraightRgbaRows(const QImage& picture, int firstRow, int rowCount, std::uint8_t* out);

// The picture's pixels as straight 8-bit RGBA, rows top to bottom. Throws PngExportException
// "读取渲染结果像素失败。" when the pixels cannot be read (a null picture, no memory).
PsdRgbaImage imageToStraightRgba(const QImage& picture);

}  // namespace tessaly
