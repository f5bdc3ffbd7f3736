#pragma once

#include <string_view>

namespace tessaly {

// What a leaf of the layer tree is, and so what the user may replace in it.
// Only `text` and `raster` nodes can carry a replacement.
enum class LayerKind { raster, text, adjustment, group, unknown };

// "raster", "text", ...: used in messages.
std::string_view layerKindName(LayerKind kind);
// "图片图层", "文字图层", ...: shown in dialogs (UTF-8).
std::string_view layerKindLabel(LayerKind kind);

} // namespace tessaly
