#pragma once

#include <optional>

#include <QColor>
#include <QRectF>

#include "psd/PsdDocument.h"

namespace tessaly {

// An artboard group: its contents show only inside `rect`, over `background` unless transparent.
struct Artboard {
    QRectF rect;
    std::optional<QColor> background;
};

// The artboard of a group's folder record ("artb", "artd" or "abdd" block), or nothing.
std::optional<Artboard> layerArtboard(const PsdLayer& layer);

}  // namespace tessaly
