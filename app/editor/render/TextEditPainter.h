#pragma once

#include <optional>

#include <QRectF>
#include <QString>

#include "editor/render/TextLayout.h"
#include "psd/text/PsdTextContent.h"

class QPainter;

namespace tessaly {

struct TextLayerEdit;

// The layer's font name: its font record's name, else its font name; none without a style.
std::optional<QString> layerFontName(const std::optional<PsdTextStyle>& layerStyle);

// A size at which the text's lines fill the target's height at 1.2 line spacing, within 6 to 400
// pixels; 24 when the target has no height.
double estimateFontSize(const QRectF& target, const QString& text);

// The override when set, else the layer's justification mapped to the four alignments.
EditTextAlignment editTextAlignment(const TextLayerEdit& edit);

// The edit's text laid out in its resolved style at its target's width.
LaidOutText layoutTextEdit(const TextLayerEdit& edit);

// Draws the edit's text from the top-left of its target. The text is not aligned vertically nor
// scaled to the target; the caller skips empty targets and clips when the edit asks for it.
void paintTextEdit(QPainter& painter, const TextLayerEdit& edit);

}  // namespace tessaly
