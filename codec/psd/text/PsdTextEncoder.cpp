/*
 * Serialises a PsdTextContent into engine text data: the text with one terminator, a paragraph
 * run, a style run, grid settings, the shape, and the same resource block twice. encode first uses
 * normalizeRuns to lay the style and paragraph runs over the text and its terminator, so each
 * list's lengths sum to the text length plus one. It then builds the font list from the laid-out
 * style runs and writes everything through one PsdEngineWriter. The write order is fixed, because
 * each literal closes dictionaries that earlier writes left open. Per-field values go through the
 * key tables shared with the decoder.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "psd/text/PsdEngineWriter.h"
#include "psd/text/PsdTextCodes.h"
#include "psd/text/PsdTextEngine.h"
#include "psd/text/PsdTextKeys.h"

namespace tessaly {

namespace {

// Alpha comes first, so this is fully opaque black. It is used for every missing fill or stroke
// colour and for the default run's fill.
const PsdTextColor kOpaqueBlack = PsdTextColor::rgb(255, 0, 0, 0);
// Written as the font name of a style that has neither font nor fontName.
constexpr std::u16string_view kFallbackFontName = u"MyriadPro-Regular";

// A run of the written list: its length and the run whose properties it takes.
template <class Run>
struct NormalizedRun {
    std::int64_t length = 0;
    // Points into the content's run vector or into a static default, so it is valid only while
    // that content lives.
    const Run* run = nullptr;
};

using NormalizedStyleRun = NormalizedRun<PsdTextStyleRun>;
using NormalizedParagraph = NormalizedRun<PsdTextParagraph>;

// Built once, on first use; it stands in when the content has no style runs.
const PsdTextStyleRun& defaultStyleRun() {
    static const PsdTextStyleRun run{0, 0, [] {
                                         PsdTextStyle style;
                                         style.fontName = u"ArialMT";
                                         style.fontSize = 12;
                                         style.fillColor = kOpaqueBlack;
                                         return style;
                                     }()};
    return run;
}

// Every field at its declared default; it stands in when the content has no paragraphs.
const PsdTextParagraph& defaultParagraph() {
    static const PsdTextParagraph paragraph;
    return paragraph;
}

// Adds without overflow by pinning to the int64 limits. For example, a run starting at the maximum
// minus 1 with length 5 ends at the maximum, which the later clamp to n then cuts down.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (b > 0 && a > kMax - b) return kMax;
    if (b < 0 && a < kMin - b) return kMin;
    return a + b;
}

// Runs laid over the text and its terminator without gaps or overlaps: a gap takes the style
// before it, an overlap goes to the run that starts first, and whatever lies beyond the text is cut.
template <class Run>
std::vector<NormalizedRun<Run>> normalizeRuns(const std::vector<Run>& runs, std::int64_t n,
                                              const Run& fallback) {
    // With no runs or empty text, one run covers the whole text plus the terminator: length 1 when
    // n is 0. It takes the first run's properties when there is a run, else the fallback's.
    if (runs.empty() || n == 0) return {{n + 1, runs.empty() ? &fallback : &runs.front()}};
    std::vector<const Run*> ordered;
    ordered.reserve(runs.size());
    for (const Run& run : runs) ordered.push_back(&run);
    // stable_sort keeps runs with equal starts in their given order, so the one listed first takes
    // the overlap and the next gets only what lies past its end.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Run* a, const Run* b) { return a->start < b->start; });

    std::vector<NormalizedRun<Run>> normalized;
    std::int64_t covered = 0;
    // previous starts at the first run, so a gap before that run takes its properties.
    const Run* previous = ordered.front();
    for (const Run* run : ordered) {
        // Trace with n = 10 and runs {start 2, length 3} and {start 4, length 10}. The first run
        // gives a gap of 2 and then a run of 3. The second is clamped to start at 5 and end at 10,
        // a length of 5. The terminator makes that 6, giving lengths 2 3 6.
        const std::int64_t from = std::clamp(run->start, covered, n);
        if (covered < from) normalized.push_back({from - covered, previous});
        // Clamping to at least from makes zero or negative lengths produce nothing, instead of
        // running backwards.
        const std::int64_t to = std::clamp(saturatingSum(run->start, run->length), from, n);
        if (from < to) normalized.push_back({to - from, run});
        covered = to;
        previous = run;
    }
    // Text past the last run takes the last run's properties.
    if (covered < n) normalized.push_back({n - covered, previous});
    // The list is never empty here: n > 0 and the text is covered up to n. The extra unit is the
    // terminator that encode writes after the text.
    normalized.back().length += 1;
    return normalized;
}

std::string number(double x) {
    return engineNumber(x);
}
std::string integer(std::int64_t x) {
    return std::to_string(x);
}
std::string flag(bool x) {
    return x ? "true" : "false";
}

// font wins over fontName, so a decoded style keeps its FontSet entry's name.
std::u16string_view fontNameOf(const PsdTextStyle& style) {
    if (style.font) return style.font->name;
    return style.fontName ? std::u16string_view(*style.fontName) : kFallbackFontName;
}

// "AdobeInvisFont" first, then each run's font in order of first appearance by name.
std::vector<PsdTextFont> fontList(const std::vector<NormalizedStyleRun>& runs) {
    // AdobeInvisFont stays at index 0, so the first run font gets index 1.
    std::vector<PsdTextFont> fonts{{u"AdobeInvisFont", 0, 0, 0}};
    for (const NormalizedStyleRun& normalized : runs) {
        const PsdTextStyle& style = normalized.run->style;
        const std::u16string_view name = fontNameOf(style);
        const bool listed =
            std::any_of(fonts.begin(), fonts.end(), [&](const auto& f) { return f.name == name; });
        if (listed) continue;
        // A style without font gets script, font type and synthetic of 0. A later run whose font
        // shares a listed name is not added, even if its other fields differ.
        fonts.push_back(style.font ? *style.font : PsdTextFont{std::u16string(name)});
    }
    return fonts;
}

std::int64_t fontIndex(const std::vector<PsdTextFont>& fonts, const PsdTextStyle& style) {
    const std::u16string_view name = fontNameOf(style);
    const auto found =
        std::find_if(fonts.begin(), fonts.end(), [&](const auto& f) { return f.name == name; });
    // fontList has listed every laid-out run's name, so the 0 result only arises for a style
    // outside those runs.
    return found == fonts.end() ? 0 : found - fonts.begin();
}

// Channels are stored as fractions of 255.
std::string channel(int value) {
    // Example: 128 stays 128 and is written as 128 / 255, about 0.502.
    return number(std::clamp(value, 0, 255) / 255.0);
}

// Type 2 is CMYK, 1 is RGB and 0 is gray, with alpha first in Values each time. The decoder's
// readColor maps the same codes and layouts back.
void writeColor(PsdEngineWriter& out, const PsdTextColor& c) {
    switch (c.space) {
        case PsdTextColorSpace::cmyk:
            out.ascii("<< /Type 2 /Values [ " + channel(c.alpha) + " " + channel(c.cyan.value_or(0)) + " " +
                      channel(c.magenta.value_or(0)) + " " + channel(c.yellow.value_or(0)) + " " +
                      channel(c.black.value_or(0)) + " ] >> ");
            return;
        case PsdTextColorSpace::rgb:
            out.ascii("<< /Type 1 /Values [ " + channel(c.alpha) + " " + channel(c.red) + " " +
                      channel(c.green) + " " + channel(c.blue) + " ] >> ");
            return;
        case PsdTextColorSpace::grayscale:
            out.ascii("<< /Type 0 /Values [ " + channel(c.alpha) + " " + channel(c.gray.value_or(c.red)) +
                      " ] >> ");
            return;
    }
}

std::string spacing(const PsdTextSpacing& s) {
    return number(s.minimum) + " " + number(s.desired) + " " + number(s.maximum) + " ";
}

// Overloads chosen by the member type that a key table points at. A member of any other type would
// not compile in writeKeys.
std::string valueOf(bool x) {
    return flag(x);
}
std::string valueOf(double x) {
    return number(x);
}
std::string valueOf(std::int64_t x) {
    return integer(x);
}
std::string valueOf(const PsdTextSpacing& s) {
    return "[ " + spacing(s) + "]";
}

// Writes every key of the table in its order: "/Name value ", the special keys by `special`.
template <class Owner, std::size_t N, class Special>
void writeKeys(PsdEngineWriter& out, const PsdTextKey<Owner> (&keys)[N], const Owner& owner,
               Special special) {
    // For a special key only the name is written here; the callback must write the value and its
    // trailing space.
    for (const PsdTextKey<Owner>& key : keys) {
        out.ascii("/" + std::string(key.name) + " ");
        std::visit(
            [&](auto target) {
                if constexpr (std::is_same_v<decltype(target), PsdTextSpecialKey>)
                    special(target);
                else
                    out.ascii(valueOf(owner.*target) + " ");
            },
            key.target);
    }
}

void writeParagraphProperties(PsdEngineWriter& out, const PsdTextParagraph& p) {
    writeKeys(out, kPsdParagraphKeys, p, [&](PsdTextSpecialKey) {
        // The justification is the paragraph's one special key.
        out.ascii(integer(psdJustificationCode(p.justification)) + " ");
    });
}

void writeStyleProperties(PsdEngineWriter& out, const PsdTextStyle& s,
                          const std::vector<PsdTextFont>& fonts) {
    // Each empty optional is written as a default, so every special key gets a value: size 12,
    // leading and tracking 0, colours opaque black.
    writeKeys(out, kPsdStyleKeys, s, [&](PsdTextSpecialKey key) {
        switch (key) {
            case PsdTextSpecialKey::font:
                out.ascii(integer(fontIndex(fonts, s)) + " ");
                return;
            case PsdTextSpecialKey::fontSize:
                out.ascii(number(s.fontSize.value_or(12)) + " ");
                return;
            case PsdTextSpecialKey::leading:
                out.ascii(number(s.leading.value_or(0)) + " ");
                return;
            case PsdTextSpecialKey::tracking:
                out.ascii(number(s.tracking.value_or(0)) + " ");
                return;
            case PsdTextSpecialKey::fillColor:
                writeColor(out, s.fillColor.value_or(kOpaqueBlack));
                return;
            case PsdTextSpecialKey::strokeColor:
                writeColor(out, s.strokeColor.value_or(kOpaqueBlack));
                return;
            // Not a style key, so nothing is written for it.
            case PsdTextSpecialKey::justification:
                return;
        }
    });
}

// Lengths joined by single spaces, for example "2 3 6".
template <class Run>
std::string joinedLengths(const std::vector<Run>& runs) {
    std::string text;
    for (const Run& run : runs) text += (text.empty() ? "" : " ") + integer(run.length);
    return text;
}

void writeParagraphRun(PsdEngineWriter& out, const std::vector<NormalizedParagraph>& paragraphs) {
    // The leading ">>" closes the Editor dictionary that encode opened, so this must follow the
    // text directly. The default run data written here is fixed and does not come from the
    // content.
    out.ascii(
        " >> /ParagraphRun << /DefaultRunData << /ParagraphSheet << /DefaultStyleSheet 0 /Properties << >> "
        ">> "
        "/Adjustments << /Axis [ 1 0 1 ] /XY [ 0 0 ] >> >> /RunArray [ ");
    for (const NormalizedParagraph& normalized : paragraphs) {
        const PsdTextParagraph& paragraph = *normalized.run;
        out.ascii("<< /ParagraphSheet << /DefaultStyleSheet 0 /Properties << ");
        writeParagraphProperties(out, paragraph);
        // Each adjustment vector is written at whatever size it has.
        std::string adjustments = ">> >> /Adjustments << /Axis [ ";
        for (double x : paragraph.adjustments.axis) adjustments += number(x) + " ";
        adjustments += "] /XY [ ";
        for (double x : paragraph.adjustments.xy) adjustments += number(x) + " ";
        out.ascii(adjustments + "] >> >> ");
    }
    // One length per RunArray entry, in the same order.
    out.ascii("] /RunLengthArray [ " + joinedLengths(paragraphs) + " ] /IsJoinable 1 >> ");
}

void writeStyleRun(PsdEngineWriter& out, const std::vector<NormalizedStyleRun>& styles,
                   const std::vector<PsdTextFont>& fonts) {
    out.ascii("/StyleRun << /DefaultRunData << /StyleSheet << /StyleSheetData << >> >> >> /RunArray [ ");
    for (const NormalizedStyleRun& normalized : styles) {
        out.ascii("<< /StyleSheet << /StyleSheetData << ");
        writeStyleProperties(out, normalized.run->style, fonts);
        out.ascii(">> >> >> ");
    }
    out.ascii("] /RunLengthArray [ " + joinedLengths(styles) + " ] /IsJoinable 2 >> ");
}

void writeGridInfo(PsdEngineWriter& out, const PsdTextGridInfo& grid) {
    out.ascii("/GridInfo << /GridIsOn " + flag(grid.gridIsOn) + " /ShowGrid " + flag(grid.showGrid) +
              " /GridSize " + number(grid.gridSize) + " /GridLeading " + number(grid.gridLeading) +
              " /GridColor ");
    writeColor(out, grid.gridColor);
    out.ascii("/GridLeadingFillColor ");
    writeColor(out, grid.gridLeadingFillColor);
    out.ascii("/AlignLineHeightToGridFlags " + flag(grid.alignLineHeightToGridFlags) + " >> ");
}

void writeRendered(PsdEngineWriter& out, const PsdTextContent& content) {
    // Vertical text writes writing direction 2 and procession 1; horizontal text writes 0 and 0.
    // The decoder reads back only the Photoshop cookie's shape type and geometry.
    const bool vertical = content.orientation == PsdTextOrientation::vertical;
    const bool box = content.shapeType == PsdTextShapeType::box;
    const std::string direction = vertical ? "2" : "0";
    const std::string shape = box ? "1" : "0";
    out.ascii("/Rendered << /Version 1 /Shapes << /WritingDirection " + direction +
              " /Children [ << /ShapeType " + shape + " /Procession " + (vertical ? "1" : "0") +
              " /Lines << /WritingDirection " + direction +
              " /Children [ ] >> /Cookie << /Photoshop << /ShapeType " + shape + " ");
    // Only the geometry that matches the shape type is written.
    if (box) {
        const PsdTextBox& b = content.boxBounds;
        out.ascii("/BoxBounds [ " + number(b[0]) + " " + number(b[1]) + " " + number(b[2]) + " " +
                  number(b[3]) + " ] ");
    } else {
        out.ascii("/PointBase [ " + number(content.pointBase.x) + " " + number(content.pointBase.y) + " ] ");
    }
    // After the identity transform, the closers end Base, Photoshop, Cookie, the child, the
    // Children array, Shapes and Rendered. The final ">>" ends EngineDict, so the "ResourceDict"
    // that follows sits in the root dictionary.
    out.ascii("/Base << /ShapeType " + shape +
              " /TransformPoint0 [ 1 0 ] /TransformPoint1 [ 0 1 ] /TransformPoint2 [ 0 0 ] >> >> >> >> ] >> "
              ">> >> ");
}

void writeKinsokuSet(PsdEngineWriter& out, std::u16string_view name, std::u16string_view noStart,
                     std::u16string_view noEnd) {
    // Keep and Hanging are the same fixed strings in every set; only the name and the two break
    // lists change.
    out.ascii("<< /Name ");
    out.unicodeString(name);
    out.ascii(" /NoStart ");
    out.unicodeString(noStart);
    out.ascii(" /NoEnd ");
    out.unicodeString(noEnd);
    out.ascii(" /Keep ");
    out.unicodeString(u"―‥");
    out.ascii(" /Hanging ");
    out.unicodeString(u"、。.,");
    out.ascii(" >> ");
}

// Opens a sheet named "Normal RGB"; the caller writes its body and closes it.
void writeNamedSheet(PsdEngineWriter& out, std::string_view opening) {
    out.ascii("<< /Name ");
    out.unicodeString(u"Normal RGB");
    out.ascii(opening);
}

// Called twice with the same arguments, once for each resource dictionary. Each sheet set holds
// one sheet, built from the first paragraph or style, which the normal indices of 0 name. Runs
// also write all their table keys, so a decoder that layers sheet 0 under each run still finds
// each run's own values.
void writeResources(PsdEngineWriter& out, const PsdTextContent& content, const PsdTextParagraph& paragraph,
                    const PsdTextStyle& style, const std::vector<PsdTextFont>& fonts) {
    out.ascii("/KinsokuSet [ ");
    writeKinsokuSet(out, u"PhotoshopKinsokuHard",
                    u"、。，．・：；？！ー―’”）〕］｝〉》」』】ヽヾゝゞ々ぁぃぅぇぉっゃゅょゎァィゥェォッャュ"
                    u"ョヮヵヶ゛゜?!)]},.:;℃℉¢％‰",
                    u"‘“（〔［｛〈《「『【([{￥＄£＠§〒＃");
    writeKinsokuSet(out, u"PhotoshopKinsokuSoft", u"、。，．・：；？！’”）〕］｝〉》」』】ヽヾゝゞ々",
                    u"‘“（〔［｛〈《「『【");
    out.ascii("] /MojiKumiSet [ ");
    // Four entries, one per digit, each name ending in that digit.
    for (char16_t digit : std::u16string_view(u"1234")) {
        out.ascii("<< /InternalName ");
        out.unicodeString(u"Photoshop6MojiKumiSet" + std::u16string(1, digit));
        out.ascii(" >> ");
    }
    out.ascii("] /TheNormalStyleSheet 0 /TheNormalParagraphSheet 0 /ParagraphSheetSet [ ");
    writeNamedSheet(out, " /DefaultStyleSheet 0 /Properties << ");
    writeParagraphProperties(out, paragraph);
    out.ascii(">> >> ] /StyleSheetSet [ ");
    writeNamedSheet(out, " /StyleSheetData << ");
    writeStyleProperties(out, style, fonts);
    out.ascii(">> >> ] /FontSet [ ");
    for (const PsdTextFont& font : fonts) {
        out.ascii("<< /Name ");
        out.unicodeString(font.name);
        out.ascii(" /Script " + integer(font.script) + " /FontType " + integer(font.fontType) +
                  " /Synthetic " + integer(font.synthetic) + " >> ");
    }
    out.ascii("] /SuperscriptSize " + number(content.superscriptSize) + " /SuperscriptPosition " +
              number(content.superscriptPosition) + " /SubscriptSize " + number(content.subscriptSize) +
              " /SubscriptPosition " + number(content.subscriptPosition) + " /SmallCapSize " +
              number(content.smallCapSize) + " ");
}

}  // namespace

PsBytes PsdTextEngine::encode(const PsdTextContent& content) {
    // The text after line-break conversion; n counts its UTF-16 units, and every run length below
    // is measured against it.
    const std::u16string text = withPsdLineBreaks(content.text);
    const auto n = static_cast<std::int64_t>(text.size());
    const std::vector<NormalizedStyleRun> styles = normalizeRuns(content.styleRuns, n, defaultStyleRun());
    const std::vector<NormalizedParagraph> paragraphs =
        normalizeRuns(content.paragraphs, n, defaultParagraph());
    const std::vector<PsdTextFont> fonts = fontList(styles);

    PsdEngineWriter out;
    out.ascii("<< /EngineDict << /Editor << /Text ");
    // The last normalised run of each list carries one extra unit for this terminator.
    out.unicodeString(text + u"\r");
    writeParagraphRun(out, paragraphs);
    writeStyleRun(out, styles, fonts);
    writeGridInfo(out, content.gridInfo);
    out.ascii("/AntiAlias " + integer(psdEngineAntiAliasCode(content.antiAlias)) +
              " /UseFractionalGlyphWidths " + flag(content.useFractionalGlyphWidths) + " ");
    writeRendered(out, content);
    // Both lists always hold at least one run. The first paragraph and the first style fill the
    // resource sheets.
    const PsdTextParagraph& firstParagraph = *paragraphs.front().run;
    const PsdTextStyle& firstStyle = styles.front().run->style;
    out.ascii("/ResourceDict << ");
    writeResources(out, content, firstParagraph, firstStyle, fonts);
    // The same block again, so both resource dictionaries agree.
    out.ascii(">> /DocumentResources << ");
    writeResources(out, content, firstParagraph, firstStyle, fonts);
    out.ascii(">> >>");
    return out.takeBytes();
}

}  // namespace tessaly
