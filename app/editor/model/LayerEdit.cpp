#include "editor/model/LayerEdit.h"

namespace tessaly {

QPointF imageAlignmentFactors(ImageAlignment alignment) {
    // The enumeration runs row by row, three per row, left to right.
    const int position = static_cast<int>(alignment);
    return {static_cast<double>(position % 3 - 1), static_cast<double>(position / 3 - 1)};
}

}  // namespace tessaly
