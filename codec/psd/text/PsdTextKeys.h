#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "psd/text/PsdTextContent.h"

namespace tessaly {

// Keys whose values are no single member of the style or paragraph: read and written where they
// are handled (the font's place in the font list, sizes that may be absent, the colours, the
// justification's code).
enum class PsdTextSpecialKey { font, fontSize, leading, tracking, fillColor, strokeColor, justification };

template <class Owner>
using PsdTextKeyTarget = std::variant<PsdTextSpecialKey, bool Owner::*, double Owner::*,
                                      std::int64_t Owner::*, PsdTextSpacing Owner::*>;

template <class Owner>
struct PsdTextKey {
    std::string_view name;
    PsdTextKeyTarget<Owner> target;
};

// The keys of a style sheet's data, in the order Photoshop writes them: the one list the engine
// data's decoder reads and its encoder writes.
inline constexpr PsdTextKey<PsdTextStyle> kPsdStyleKeys[] = {
    {"Font", PsdTextSpecialKey::font},
    {"FontSize", PsdTextSpecialKey::fontSize},
    {"FauxBold", &PsdTextStyle::fauxBold},
    {"FauxItalic", &PsdTextStyle::fauxItalic},
    {"AutoLeading", &PsdTextStyle::autoLeading},
    {"Leading", PsdTextSpecialKey::leading},
    {"HorizontalScale", &PsdTextStyle::horizontalScale},
    {"VerticalScale", &PsdTextStyle::verticalScale},
    {"Tracking", PsdTextSpecialKey::tracking},
    {"AutoKerning", &PsdTextStyle::autoKerning},
    {"Kerning", &PsdTextStyle::kerning},
    {"BaselineShift", &PsdTextStyle::baselineShift},
    {"FontCaps", &PsdTextStyle::fontCaps},
    {"FontBaseline", &PsdTextStyle::fontBaseline},
    {"Underline", &PsdTextStyle::underline},
    {"Strikethrough", &PsdTextStyle::strikethrough},
    {"Ligatures", &PsdTextStyle::ligatures},
    {"DLigatures", &PsdTextStyle::dLigatures},
    {"BaselineDirection", &PsdTextStyle::baselineDirection},
    {"Tsume", &PsdTextStyle::tsume},
    {"StyleRunAlignment", &PsdTextStyle::styleRunAlignment},
    {"Language", &PsdTextStyle::language},
    {"NoBreak", &PsdTextStyle::noBreak},
    {"FillColor", PsdTextSpecialKey::fillColor},
    {"StrokeColor", PsdTextSpecialKey::strokeColor},
    {"FillFlag", &PsdTextStyle::fillFlag},
    {"StrokeFlag", &PsdTextStyle::strokeFlag},
    {"FillFirst", &PsdTextStyle::fillFirst},
    {"YUnderline", &PsdTextStyle::yUnderline},
    {"OutlineWidth", &PsdTextStyle::outlineWidth},
    {"CharacterDirection", &PsdTextStyle::characterDirection},
    {"HindiNumbers", &PsdTextStyle::hindiNumbers},
    {"Kashida", &PsdTextStyle::kashida},
    {"DiacriticPos", &PsdTextStyle::diacriticPos},
};

// The keys of a paragraph sheet's properties, in the order Photoshop writes them.
inline constexpr PsdTextKey<PsdTextParagraph> kPsdParagraphKeys[] = {
    {"Justification", PsdTextSpecialKey::justification},
    {"FirstLineIndent", &PsdTextParagraph::firstLineIndent},
    {"StartIndent", &PsdTextParagraph::startIndent},
    {"EndIndent", &PsdTextParagraph::endIndent},
    {"SpaceBefore", &PsdTextParagraph::spaceBefore},
    {"SpaceAfter", &PsdTextParagraph::spaceAfter},
    {"AutoHyphenate", &PsdTextParagraph::autoHyphenate},
    {"HyphenatedWordSize", &PsdTextParagraph::hyphenatedWordSize},
    {"PreHyphen", &PsdTextParagraph::preHyphen},
    {"PostHyphen", &PsdTextParagraph::postHyphen},
    {"ConsecutiveHyphens", &PsdTextParagraph::consecutiveHyphens},
    {"Zone", &PsdTextParagraph::zone},
    {"WordSpacing", &PsdTextParagraph::wordSpacing},
    {"LetterSpacing", &PsdTextParagraph::letterSpacing},
    {"GlyphSpacing", &PsdTextParagraph::glyphSpacing},
    {"AutoLeading", &PsdTextParagraph::autoLeading},
    {"LeadingType", &PsdTextParagraph::leadingType},
    {"Hanging", &PsdTextParagraph::hanging},
    {"Burasagari", &PsdTextParagraph::burasagari},
    {"KinsokuOrder", &PsdTextParagraph::kinsokuOrder},
    {"EveryLineComposer", &PsdTextParagraph::everyLineComposer},
};

}  // namespace tessaly
