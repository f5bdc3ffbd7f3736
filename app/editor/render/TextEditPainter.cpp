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

}  // namespace

std::optional<QString> layerFontName(const std::optional<PsdTextStyle>& layerStyle) {
    if (!layerStyle) return std::nullopt;
    if (layerStyle->font) return QString::fromStdU16String(layerStyle->font->name);
    if (layerStyle->fontName) return QString::fromStdU16String(*layerStyle->fontName);
    return std::nullopt;
}

double estimateFontSize(const QRectF& target, const QString& text) {
    if (!(target.height() > 0)) return 24;
    const auto lines = std::max<qsizetype>(1, normalizePsdText(text).count(QLatin1Char('\n')) + 1);
    return std::clamp(target.height() / (static_cast<double>(lines) * 1.2), 6.0, 400.0);
}

EditTextAlignment editTextAlignment(const TextLayerEdit& edit) {
    return edit.overrides.textAlign.value_or(alignmentOf(edit.layerJustification));
}

LaidOutText layoutTextEdit(const TextLayerEdit& edit) {
    const QRectF& target = edit.targetRect;
    const ResolvedFont resolved = resolveFont(layerFontName(edit.layerStyle));
    const EditTextStyle style =
        buildEditTextStyle(edit.layerStyle, resolved, edit.overrides, estimateFontSize(target, edit.text));
    return layoutEditText(editTextAlignment(edit), style, edit.text, target.width());
}

void paintTextEdit(QPainter& painter, const TextLayerEdit& edit) {
    layoutTextEdit(edit).draw(painter, edit.targetRect.topLeft());
}

}  // namespace tessaly
