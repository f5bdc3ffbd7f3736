#include "editor/render/TextEditPainter.h"

#include <algorithm>

#include <QPainter>

#include "editor/model/LayerEdit.h"
#include "editor/model/PsdTextNormalization.h"
#include "editor/render/EditTextStyle.h"
#include "editor/render/FontResolver.h"

namespace tessaly {

namespace {

EditTextAlignment alignmentOf(PsdTextJustification justification) {
    switch (justification) {
        case PsdTextJustification::left:
            return TextAlign::left;
        case PsdTextJustification::center:
        case PsdTextJustification::justifyCenter:
            return TextAlign::center;
        case PsdTextJustification::right:
        case PsdTextJustification::justifyRight:
            return TextAlign::right;
        case PsdTextJustification::justifyLeft:
        case PsdTextJustification::justifyAll:
            return TextAlign::justify;
    }
    return TextAlign::left;
}

// Point text has no width to justify in: its lines keep to the anchor's side.
EditTextAlignment pointTextAlignment(EditTextAlignment alignment) {
    return alignment == TextAlign::justify ? TextAlign::left : alignment;
}

// How far below the top of its box Photoshop puts the first baseline of paragraph text: one
// line's leading when the leading is set, else where the font's tallest letters touch the top.
double firstBoxBaseline(const TextLayerEdit& edit, const EditTextStyle& style, const LaidOutText& text) {
    const bool setLeading = edit.overrides.lineHeight || (edit.layerStyle && edit.layerStyle->leading);
    if (setLeading && style.lineHeightMultiple) return *style.lineHeightMultiple * style.fontSize;
    return text.ascender();
}

std::optional<PsdTextStyle> scaledStyle(std::optional<PsdTextStyle> style, double factor) {
    if (!style) return style;
    if (style->fontSize) *style->fontSize *= factor;
    if (style->leading) *style->leading *= factor;
    return style;
}

}  // namespace

std::optional<QString> layerFontName(const std::optional<PsdTextStyle>& layerStyle) {
    if (!layerStyle) return std::nullopt;
    if (layerStyle->font) return QString::fromStdU16String(layerStyle->font->name);
    if (layerStyle->fontName) return QString::fromStdU16String(*layerStyle->fontName);
    return std::nullopt;
}

double estimateFontSize(const QRectF& target, const QString& text) {
    if (!(target.height() > 0)) return 24;
    const auto lines = static_cast<double>(normalizePsdText(text).count(QLatin1Char('\n')) + 1);
    return std::clamp(target.height() / (lines * 1.2), 6.0, 400.0);
}

EditTextAlignment editTextAlignment(const TextLayerEdit& edit) {
    return edit.overrides.textAlign.value_or(alignmentOf(edit.layerJustification));
}

QRectF PlacedText::bounds() const {
    const QRectF paragraph(origin, text.size());
    return transform.mapRect(paragraph.adjusted(-overhang, -overhang, overhang, overhang));
}

void PlacedText::draw(QPainter& painter) const {
    painter.save();
    painter.setTransform(transform, true);
    text.draw(painter, origin);
    painter.restore();
}

EditTextStyle textEditStyle(const TextLayerEdit& edit) {
    const ResolvedFont resolved = resolveFont(layerFontName(edit.layerStyle));
    const double scale = edit.layerFrame ? edit.layerFrame->textScale() : 1;
    EditTextStyle style = buildEditTextStyle(scaledStyle(edit.layerStyle, scale), resolved, edit.overrides,
                                             estimateFontSize(edit.targetRect, edit.text));
    if (edit.layerFrame && !style.lineHeightMultiple) style.lineHeightMultiple = edit.layerFrame->autoLeading;
    return style;
}

PlacedText placeTextEdit(const TextLayerEdit& edit) {
    const EditTextStyle style = textEditStyle(edit);
    PlacedText placed;
    placed.overhang = style.fontSize;
    if (!edit.layerFrame) {
        placed.text = layoutEditText(editTextAlignment(edit), style, edit.text, edit.targetRect.width());
        placed.origin = edit.targetRect.topLeft();
        return placed;
    }
    const TextFrame& frame = *edit.layerFrame;
    const double scale = frame.textScale();
    // Laid out at its size in document pixels; what is left of the transform (rotation, skew, a
    // stretch) is drawn.
    placed.transform = QTransform::fromScale(1 / scale, 1 / scale) * frame.transform;
    if (frame.box) {
        const QRectF box(frame.box->topLeft() * scale, frame.box->size() * scale);
        placed.text = layoutEditText(editTextAlignment(edit), style, edit.text, box.width());
        placed.origin = QPointF(
            box.left(), box.top() + firstBoxBaseline(edit, style, placed.text) - placed.text.firstBaseline());
        return placed;
    }
    // Point text never wraps; its first baseline starts at the anchor.
    const EditTextAlignment alignment = pointTextAlignment(editTextAlignment(edit));
    placed.text = layoutEditText(alignment, style, edit.text, 0);
    const double width = placed.text.size().width();
    const double left = alignment == TextAlign::center  ? -width / 2
                        : alignment == TextAlign::right ? -width
                                                        : 0;
    placed.origin = QPointF(left, -placed.text.firstBaseline());
    return placed;
}

void paintTextEdit(QPainter& painter, const TextLayerEdit& edit) {
    placeTextEdit(edit).draw(painter);
}

QString editFallbackCharacters(const TextLayerEdit& edit) {
    return fallbackCharacters(textEditStyle(edit), normalizePsdText(edit.text));
}

}  // namespace tessaly
