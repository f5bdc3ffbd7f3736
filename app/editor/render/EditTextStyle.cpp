#include "editor/render/EditTextStyle.h"

#include <cmath>

#include "editor/render/FontResolver.h"

namespace tessaly {

namespace {

// Components are taken modulo 256, as the engine data does not bound them.
int colorComponent(int value) {
    return ((value % 256) + 256) % 256;
}

QRgb argbOf(const PsdTextColor& color) {
    return qRgba(colorComponent(color.red), colorComponent(color.green), colorComponent(color.blue),
                 colorComponent(color.alpha));
}

template <class T>
std::optional<T> firstOf(const std::optional<T>& preferred, const std::optional<T>& fallback) {
    return preferred ? preferred : fallback;
}

}  // namespace

const QStringList& editTextFallbackFamilies() {
    static const QStringList families{QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
                                      QStringLiteral("Segoe UI"), QStringLiteral("Arial")};
    return families;
}

EditTextStyle buildEditTextStyle(const std::optional<PsdTextStyle>& layerStyle, const ResolvedFont& resolved,
                                 const TextStyleOverrides& overrides, double estimatedSize) {
    const PsdTextStyle* layer = layerStyle ? &*layerStyle : nullptr;
    EditTextStyle style;

    style.fontSize = overrides.fontSize.value_or(layer && layer->fontSize ? *layer->fontSize : estimatedSize);

    std::optional<QRgb> baseColor;
    if (layer && layer->fillColor) baseColor = argbOf(*layer->fillColor);
    style.color = firstOf(overrides.color, baseColor);
    style.decorationColor = style.color;

    const std::optional<double> leading =
        firstOf(overrides.lineHeight, layer ? layer->leading : std::nullopt);
    if (leading && *leading > 0 && style.fontSize > 0) style.lineHeightMultiple = *leading / style.fontSize;

    if (overrides.letterSpacing) {
        style.letterSpacing = overrides.letterSpacing;
    } else if (layer && layer->tracking && *layer->tracking != 0 && style.fontSize > 0) {
        // Tracking is in thousandths of an em.
        style.letterSpacing = *layer->tracking / 1000 * style.fontSize;
    }

    if (layer && layer->horizontalScale > 0 && std::isfinite(layer->horizontalScale))
        style.horizontalScale = layer->horizontalScale;
    if (layer && layer->verticalScale > 0 && std::isfinite(layer->verticalScale))
        style.verticalScale = layer->verticalScale;
    style.underline = layer && layer->underline;
    style.lineThrough = layer && layer->strikethrough;
    if (layer) {
        // Engine data: FontCaps 1 small caps, 2 all caps; a positive shift raises the glyphs.
        style.caps = layer->fontCaps == 1   ? TextCaps::smallCaps
                     : layer->fontCaps == 2 ? TextCaps::allCaps
                                            : TextCaps::normal;
        if (std::isfinite(layer->baselineShift)) style.baselineShift = layer->baselineShift;
        // The user's weight and slant replace the faux ones.
        style.fauxBold = layer->fauxBold && !overrides.fontWeight;
        style.fauxItalic = layer->fauxItalic && !overrides.fontStyle;
    }

    style.fontFamily = overrides.fontFamily.value_or(resolved.family);
    style.fontWeight = firstOf(overrides.fontWeight, resolved.weight);
    style.fontStyle = firstOf(overrides.fontStyle, resolved.style);
    style.fallbackFamilies = editTextFallbackFamilies();
    return style;
}

}  // namespace tessaly
