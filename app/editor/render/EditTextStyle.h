#pragma once

#include <optional>

#include <QRgb>
#include <QString>
#include <QStringList>

#include "editor/model/TextStyleOverrides.h"
#include "psd/text/PsdTextContent.h"

namespace tessaly {

struct ResolvedFont;

enum class TextCaps { normal, smallCaps, allCaps };

// How an edited text is drawn: the layer's style with the user's overrides applied.
struct EditTextStyle {
    double fontSize = 0;  // pixels
    // ARGB; none draws black.
    std::optional<QRgb> color;
    // 100 to 900; none means regular (400).
    std::optional<int> fontWeight;
    // None means upright.
    std::optional<TextFontStyle> fontStyle;
    // Pixels added after every character.
    std::optional<double> letterSpacing;
    // Line height as a multiple of fontSize; none means the font's natural line spacing.
    std::optional<double> lineHeightMultiple;
    // Glyph widths and heights as multiples of their designed ones at fontSize.
    double horizontalScale = 1;
    double verticalScale = 1;
    bool underline = false;
    bool lineThrough = false;
    // Pixels the glyphs are raised above the line's baseline (negative lowers them); super- and
    // subscripts are already folded into it and into fontSize.
    double baselineShift = 0;
    TextCaps caps = TextCaps::normal;
    // Drawn thickened and slanted, as Photoshop does for a family without such a face.
    bool fauxBold = false;
    bool fauxItalic = false;
    std::optional<QRgb> decorationColor;
    QString fontFamily;
    // Tried in order for characters that fontFamily lacks.
    QStringList fallbackFamilies;

    bool operator==(const EditTextStyle&) const = default;
};

// The families tried after the chosen one: "Microsoft YaHei UI", "Microsoft YaHei", "Segoe UI", "Arial".
const QStringList& editTextFallbackFamilies();

// Each field takes the override when set, else the layer's value, else a default; the font size
// falls back to estimatedSize. The layer's glyph scales, caps, faux styles and baseline shift are
// kept (super- and subscript need the content's sizes and are left to the caller).
EditTextStyle buildEditTextStyle(const std::optional<PsdTextStyle>& layerStyle, const ResolvedFont& resolved,
                                 const TextStyleOverrides& overrides, double estimatedSize);

}  // namespace tessaly
