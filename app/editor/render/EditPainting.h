#pragma once

#include <QImage>
#include <QRectF>

#include "editor/model/LayerEditMap.h"

namespace tessaly {

class DocumentColor;
class RenderCanvas;
struct LayerEdit;

// Where an edit may paint: its target, and unless clipped to it wherever the text's lines or the
// placed picture reach.
QRectF editPaintRect(const LayerEdit& edit);

// Paints an edit's content (new text or picture) onto the canvas in document coordinates; colours
// typed or placed in sRGB land in the colours the document is composed in.
void paintEdit(RenderCanvas& canvas, const LayerEdit& edit, const DocumentColor& color);

// A picture of width x height holding only the edit's content, stretched from its target
// rectangle. Throws std::invalid_argument for a size below 1 x 1.
QImage renderEditPicture(const LayerEdit& edit, int width, int height, const DocumentColor& color);

// The document area whose pixels can differ between painting `before` and `after`, whose edits
// are told apart by identity; empty when they are the same edits.
QRectF changedEditArea(const LayerEditMap& before, const LayerEditMap& after);

}  // namespace tessaly
