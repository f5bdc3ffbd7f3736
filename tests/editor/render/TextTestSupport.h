#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include "editor/render/EditTextStyle.h"
#include "editor/render/TextLayout.h"

namespace tessaly::test {

// A style in an installed Latin family, so that metrics are the same on every run.
EditTextStyle latinStyle(double fontSize);
// The style of a layer without style or font name: the Windows default family and fallbacks.
EditTextStyle defaultStyle(double fontSize);

double unwrappedWidth(const QString& text, const EditTextStyle& style);

// Draws the text with its top-left at topLeft onto a transparent picture of the given size.
QImage rendered(const LaidOutText& text, QSize size, QPointF topLeft = {});
// The smallest rectangle holding every pixel whose alpha passes threshold; null when none does.
QRect inkBounds(const QImage& picture, int threshold = 64);
// The distinct colours of the fully opaque pixels, where anti-aliasing does not mix in the background.
QList<QRgb> opaqueColors(const QImage& picture);

}  // namespace tessaly::test
