#include "editor/model/TextStyleOverrides.h"

namespace tessaly {

namespace {

template <class T>
void apply(std::optional<T>& field, const FieldChange<T>& change) {
    if (change) field = *change;
}

}  // namespace

bool TextStyleOverrides::isEmpty() const {
    return *this == TextStyleOverrides{};
}

TextStyleOverrides TextStyleOverrides::copyWith(const TextStyleOverridesChanges& changes) const {
    TextStyleOverrides copy = *this;
    apply(copy.fontFamily, changes.fontFamily);
    apply(copy.fontSize, changes.fontSize);
    apply(copy.color, changes.color);
    apply(copy.fontWeight, changes.fontWeight);
    apply(copy.fontStyle, changes.fontStyle);
    apply(copy.lineHeight, changes.lineHeight);
    apply(copy.letterSpacing, changes.letterSpacing);
    apply(copy.textAlign, changes.textAlign);
    if (changes.shrinkToFit) copy.shrinkToFit = *changes.shrinkToFit;
    return copy;
}

}  // namespace tessaly
