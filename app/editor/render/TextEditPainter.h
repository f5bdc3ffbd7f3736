#pragma once

#include <memory>
#include <optional>

#include <QRectF>
#include <QString>
#include <QTransform>

#include "editor/model/LayerEdit.h"
#include "editor/render/TextLayout.h"
#include "editor/render/TextOnPath.h"
#include "psd/PsdPlacedLayer.h"
#include "psd/text/PsdTextContent.h"

class QPainter;

namespace tessaly {

struct EditTextStyle;

// The layer's font name: its font record's name, else its font name; none without a style.
std::optional<QString> layerFontName(const std::optional<PsdTextStyle>& layerStyle);

// A size at which the text's lines fill the target's height at 1.2 line spacing, within 6 to 400
// pixels; 24 when the target has no height.
double estimateFontSize(const QRectF& target, const QString& text);

// The override when set, else the layer's justification mapped to the four alignments.
EditTextAlignment editTextAlignment(const TextLayerEdit& edit);

// An edit's text laid out and placed: drawn with its top-left at `origin` through `transform`.
struct PlacedText {
    LaidOutText text;
    QPointF origin;
    // To document pixels.
    QTransform transform;
    // Room around the paragraph for glyphs that overhang their advances, in its own units.
    qreal overhang = 0;
    // The type tool's warp with its mesh over the paragraph (origin, size), before `transform`.
    std::optional<PsdPlacedWarp> warp;
    // Text on a path: the path, before `transform`, and how far along it the text's left end
    // lies; the first baseline is at y = 0, and each glyph stands upright on the path.
    std::shared_ptr<const TextOnPath> onPath;
    double pathOffset = 0;

    // Where the ink may fall, in document pixels.
    QRectF bounds() const;
    void draw(QPainter& painter) const;

private:
    void drawOnPath(QPainter& painter) const;
};

// The edit's style with the user's overrides, sizes in document pixels (the layer's are scaled by
// its type tool's transform).
EditTextStyle textEditStyle(const TextLayerEdit& edit);

// Lays the edit's text out as Photoshop lays out its layer: point text from its anchor without
// wrapping, paragraph text inside its box, both through the type tool's transform. Without that
// frame (legacy or vertical text) the text wraps at the target's width from its top-left.
PlacedText placeTextEdit(const TextLayerEdit& edit);

// The edit as it is drawn and written: with shrink to fit, at the largest size (in tenths of a
// pixel, line height and spacing scaled along) that fits the layer's room, or at its own size
// when that fits; the copyfit request itself is dropped.
TextLayerEdit fittedTextEdit(const TextLayerEdit& edit);
// Without shrink to fit: why the text does not fit, when paragraph text overflows its box or
// point text grows beyond 1.5 times the width of the layer's own lines.
std::optional<QString> textOverflow(const TextLayerEdit& edit);

// Draws the placed text; the caller skips empty targets and clips when the edit asks for it.
void paintTextEdit(QPainter& painter, const TextLayerEdit& edit);

// The characters of the edit's text that its family lacks and a fallback family draws.
QString editFallbackCharacters(const TextLayerEdit& edit);

}  // namespace tessaly
