#pragma once

#include <optional>

#include <QRectF>
#include <QTransform>

namespace tessaly {

struct PsdTypeTool;
struct PsdTextContent;

// Where Photoshop's type tool puts a text layer's lines, in its own text space.
struct TextFrame {
    // Text space to document pixels; sizes stored in the layer are in text space.
    QTransform transform;
    // Paragraph text wraps inside this box; point text has none and grows from the origin, where the
    // first line's baseline starts.
    std::optional<QRectF> box;
    // The line height of auto leading, as a multiple of the font size.
    double autoLeading = 1.2;
    // Top-to-top leading (the engine's Japanese leading type, Photoshop's default for paragraph
    // text) sets the first line flush with the box's top; bottom-to-bottom (Roman) leaves one
    // leading above its baseline.
    bool topToTopLeading = true;
    // Set in columns from right to left (the vertical type tool); the anchor of point text is the
    // top of the first column's centre line.
    bool vertical = false;

    // Sizes stored in the layer times this are document pixels: the length of the transformed
    // vertical unit, as a font size is a height.
    double textScale() const;

    bool operator==(const TextFrame&) const = default;
};

// None for a transform that cannot be drawn through, whose text is laid out in the layer's bounds
// instead.
std::optional<TextFrame> textFrameOf(const PsdTypeTool& tool, const PsdTextContent& content);

}  // namespace tessaly
