#pragma once

#include <QImage>

namespace tessaly {

// A transparent ARGB32_Premultiplied picture on PsByteBuffer memory: a large one is a fresh
// mapping with its pages present, mapped in one call and zeroed by the kernel, which costs far
// less than Qt's allocation faulted in page by page and then cleared. For a picture that is
// painted once; pictures made and dropped many times do better on the heap, which reuses them.
// Null when there is no memory.
QImage newTransparentPicture(int width, int height);

}  // namespace tessaly
