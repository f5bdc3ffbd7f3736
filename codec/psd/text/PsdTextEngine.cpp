/*
 * Parses engine data into a PsdTextContent, falling back to the text and settings passed in
 * wherever data is missing or malformed. decode parses the bytes and reads the font set first,
 * because style runs index into it. It then reads the shape, the style runs and the paragraph
 * runs. Each run's properties come from a LayeredSheet that stacks the normal sheet, the run
 * defaults, the run's named sheet and the run's own values. Run lengths are clamped to the decoded
 * text, which has its terminator removed. A missing key keeps the field's declared default.
 */
#include "psd/text/PsdTextEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <variant>

#include "primitives/PsExceptions.h"
#include "psd/text/PsdEngineParser.h"
#include "psd/text/PsdTextCodes.h"
#include "psd/text/PsdTextKeys.h"

namespace tessaly {

namespace {

using Dictionary = PsdEngineDictionary;
using Array = PsdEngineValue::Array;

// Null in, null out, so chains such as child(child(engine, ...), ...) stop quietly at the first
// missing level.
const Dictionary* child(const Dictionary* parent, std::string_view key) {
    return parent ? parent->dictionary(key) : nullptr;
}

const PsdEngineValue* lookup(const Dictionary* parent, std::string_view key) {
    return parent ? parent->find(key) : nullptr;
}

// Up to four dictionaries read as one: a key in a later layer overrides the earlier layers.
class LayeredSheet {
public:
    // Null layers are skipped, so callers can add lookups that may have failed. It holds four
    // layers, and the callers here add at most four.
    void add(const Dictionary* layer) {
        if (layer) m_layers[m_count++] = layer;
    }

    const PsdEngineValue* find(std::string_view key) const {
        // Searches from the last added layer back to the first.
        for (std::size_t i = m_count; i-- > 0;) {
            if (const PsdEngineValue* value = m_layers[i]->find(key)) return value;
        }
        return nullptr;
    }
    std::optional<double> number(std::string_view key) const {
        const PsdEngineValue* value = find(key);
        return value ? value->number() : std::nullopt;
    }
    std::optional<std::int64_t> integer(std::string_view key) const {
        const PsdEngineValue* value = find(key);
        return value ? value->integer() : std::nullopt;
    }
    std::optional<std::vector<double>> numbers(std::string_view key) const {
        const PsdEngineValue* value = find(key);
        return value ? value->numbers() : std::nullopt;
    }

    // Each `read` leaves the field at its default when the key is absent or of another kind.
    void read(std::string_view key, double& field) const { field = number(key).value_or(field); }
    void read(std::string_view key, std::int64_t& field) const { field = integer(key).value_or(field); }
    // Only a value that reads as a flag changes the field.
    void read(std::string_view key, bool& field) const {
        const PsdEngineValue* value = find(key);
        if (const auto flag = value ? value->flag() : std::nullopt) field = *flag;
    }
    void read(std::string_view key, PsdTextSpacing& field) const {
        const auto values = numbers(key);
        // Needs at least three numbers; any extra ones are ignored.
        if (values && values->size() >= 3) field = {(*values)[0], (*values)[1], (*values)[2]};
    }

private:
    std::array<const Dictionary*, 4> m_layers{};
    std::size_t m_count = 0;
};

LayeredSheet sheetOf(const Dictionary* dictionary) {
    LayeredSheet sheet;
    sheet.add(dictionary);
    return sheet;
}

// Non-numbers and NaN give 0. Other values are clamped to 0-1, scaled and rounded, so 0.5 becomes
// 127.5 and then 128.
int colorChannel(const PsdEngineValue& value) {
    const auto x = value.number();
    if (!x || std::isnan(*x)) return 0;
    return static_cast<int>(std::round(std::clamp(*x, 0.0, 1.0) * 255));
}

std::optional<PsdTextColor> readColor(const PsdEngineValue* value) {
    const Dictionary* color = value ? value->get<Dictionary>() : nullptr;
    const auto type = sheetOf(color).integer("Type");
    const Array* values = color ? color->array("Values") : nullptr;
    // Type and Values must both be present. A known type with too few values, or an unknown type,
    // also gives no colour.
    if (!type || !values) return std::nullopt;
    const auto channel = [values](std::size_t i) { return colorChannel((*values)[i]); };
    // Alpha is the first value in each layout, matching what writeColor writes.
    if (*type == 0 && values->size() >= 2) return PsdTextColor::grayscale(channel(0), channel(1));
    if (*type == 1 && values->size() >= 4)
        return PsdTextColor::rgb(channel(0), channel(1), channel(2), channel(3));
    if (*type == 2 && values->size() >= 5) {
        return PsdTextColor::cmyk(channel(0), channel(1), channel(2), channel(3), channel(4));
    }
    return std::nullopt;
}

std::vector<PsdTextFont> readFonts(const Dictionary* resources) {
    std::vector<PsdTextFont> fonts;
    const Array* fontSet = resources ? resources->array("FontSet") : nullptr;
    if (!fontSet) return fonts;
    for (const PsdEngineValue& element : *fontSet) {
        const Dictionary* entry = element.get<Dictionary>();
        const PsdEngineValue* nameValue = lookup(entry, "Name");
        const auto name = nameValue ? decodeEngineString(*nameValue) : std::nullopt;
        // Unreadable entries are dropped, so the fonts after them move up one index.
        if (!name) continue;
        PsdTextFont font{withoutTerminalNull(*name)};
        const LayeredSheet sheet = sheetOf(entry);
        // Each integer stays 0 when its key is absent.
        sheet.read("Script", font.script);
        sheet.read("FontType", font.fontType);
        sheet.read("Synthetic", font.synthetic);
        fonts.push_back(std::move(font));
    }
    return fonts;
}

// Reads every key of the table that maps onto one member; the others are read by the caller.
template <class Owner, std::size_t N>
void readMembers(const LayeredSheet& sheet, const PsdTextKey<Owner> (&keys)[N], Owner& owner) {
    for (const PsdTextKey<Owner>& key : keys) {
        std::visit(
            [&](auto target) {
                // Special keys are skipped here; readStyle and readParagraph read them directly.
                if constexpr (!std::is_same_v<decltype(target), PsdTextSpecialKey>)
                    sheet.read(key.name, owner.*target);
            },
            key.target);
    }
}

PsdTextStyle readStyle(const LayeredSheet& sheet, const std::vector<PsdTextFont>& fonts) {
    PsdTextStyle s;
    const auto fontIndex = sheet.integer("Font");
    // A missing, negative or out-of-range index leaves both font and fontName empty. For example,
    // with three fonts read, "Font" 3 gives no font.
    if (fontIndex && *fontIndex >= 0 && static_cast<std::uint64_t>(*fontIndex) < fonts.size()) {
        s.font = fonts[static_cast<std::size_t>(*fontIndex)];
        s.fontName = s.font->name;
    }
    // Each optional stays empty when its key is absent or unreadable; the encoder then writes its
    // own default.
    s.fontSize = sheet.number("FontSize");
    s.fillColor = readColor(sheet.find("FillColor"));
    s.strokeColor = readColor(sheet.find("StrokeColor"));
    s.tracking = sheet.number("Tracking");
    const auto leading = sheet.number("Leading");
    // Without "AutoLeading", a set leading means the leading is not automatic.
    s.autoLeading = !leading;
    // readMembers runs after the guess above. If the key table maps autoLeading, a stored value
    // replaces the guess, and leading is then kept only when the final flag is false.
    readMembers(sheet, kPsdStyleKeys, s);
    if (!s.autoLeading) s.leading = leading;
    return s;
}

PsdTextParagraph readParagraph(const LayeredSheet& sheet, const LayeredSheet& adjustments) {
    PsdTextParagraph p;
    const auto justification = sheet.integer("Justification");
    // A missing code reads as 0, and an unknown code falls back to left.
    p.justification =
        psdJustificationFromCode(justification.value_or(0)).value_or(PsdTextJustification::left);
    readMembers(sheet, kPsdParagraphKeys, p);
    // Replaces the whole vector with the numbers found, at whatever size.
    if (auto axis = adjustments.numbers("Axis")) p.adjustments.axis = std::move(*axis);
    if (auto xy = adjustments.numbers("XY")) p.adjustments.xy = std::move(*xy);
    return p;
}

// index is the position in both RunLengthArray and RunArray; start and length are in text units.
struct RunSlot {
    std::size_t index;
    std::int64_t start;
    std::int64_t length;
};

// The runs that "RunLengthArray" lays over a text of n units: lengths are clamped to the text,
// and a zero length ends the walk.
std::vector<RunSlot> runSlots(const Dictionary* run, std::int64_t n) {
    std::vector<RunSlot> slots;
    const Array* lengths = run ? run->array("RunLengthArray") : nullptr;
    const Array* elements = run ? run->array("RunArray") : nullptr;
    if (!lengths || !elements) return slots;
    std::int64_t sum = 0;
    // Walks only as far as the shorter array, and stops once the text is covered.
    for (std::size_t i = 0; i < lengths->size() && i < elements->size() && sum < n; ++i) {
        // Example with n = 10 and lengths 3 5 4: slots start at 0, 3 and 8, and the last is cut
        // from 4 to 2. An encoded last run that included the terminator therefore comes back one
        // unit shorter.
        const std::int64_t length = std::clamp<std::int64_t>((*lengths)[i].integer().value_or(0), 0, n - sum);
        // A missing, negative or non-integer length clamps to 0 and ends the walk, so every later
        // run is dropped.
        if (length == 0) break;
        slots.push_back({i, sum, length});
        sum += length;
    }
    return slots;
}

// Element `index` of an array value when it is a dictionary.
const Dictionary* elementAt(const PsdEngineValue* array, std::int64_t index) {
    return array ? array->dictionaryAt(index) : nullptr;
}

const Dictionary* runElement(const Dictionary* run, std::size_t index) {
    return elementAt(lookup(run, "RunArray"), static_cast<std::int64_t>(index));
}

std::vector<PsdTextStyleRun> readStyleRuns(const Dictionary* engine, const Dictionary* resources,
                                           const std::vector<PsdTextFont>& fonts, std::int64_t n) {
    const Dictionary* styleRun = child(engine, "StyleRun");
    // The normal sheet index defaults to 0 when absent.
    const std::int64_t normal = sheetOf(resources).integer("TheNormalStyleSheet").value_or(0);
    const PsdEngineValue* sheetSet = lookup(resources, "StyleSheetSet");
    const Dictionary* base = child(elementAt(sheetSet, normal), "StyleSheetData");
    const Dictionary* defaultRun = child(styleRun, "DefaultRunData");
    const Dictionary* defaultData = child(child(defaultRun, "StyleSheet"), "StyleSheetData");
    // Accepts the run defaults either under "StyleSheet" or directly in "DefaultRunData".
    if (!defaultData) defaultData = child(defaultRun, "StyleSheetData");

    std::vector<PsdTextStyleRun> runs;
    for (const RunSlot& slot : runSlots(styleRun, n)) {
        const Dictionary* own = child(runElement(styleRun, slot.index), "StyleSheet");
        // A run without its own "DefaultStyleSheet" uses the normal sheet, which then appears
        // twice in the layers.
        const std::int64_t k = sheetOf(own).integer("DefaultStyleSheet").value_or(normal);
        // Later layers win: the normal sheet, the run defaults, the run's named sheet, then the
        // run's own data.
        LayeredSheet sheet;
        sheet.add(base);
        sheet.add(defaultData);
        sheet.add(child(elementAt(sheetSet, k), "StyleSheetData"));
        sheet.add(child(own, "StyleSheetData"));
        runs.push_back({slot.start, slot.length, readStyle(sheet, fonts)});
    }
    return runs;
}

std::vector<PsdTextParagraph> readParagraphs(const Dictionary* engine, const Dictionary* resources,
                                             std::int64_t n) {
    const Dictionary* paragraphRun = child(engine, "ParagraphRun");
    const std::int64_t normal = sheetOf(resources).integer("TheNormalParagraphSheet").value_or(0);
    const PsdEngineValue* sheetSet = lookup(resources, "ParagraphSheetSet");
    const Dictionary* base = child(elementAt(sheetSet, normal), "Properties");
    const Dictionary* defaultRun = child(paragraphRun, "DefaultRunData");
    const Dictionary* defaultProperties = child(child(defaultRun, "ParagraphSheet"), "Properties");
    const Dictionary* defaultAdjustments = child(defaultRun, "Adjustments");

    std::vector<PsdTextParagraph> paragraphs;
    for (const RunSlot& slot : runSlots(paragraphRun, n)) {
        const Dictionary* element = runElement(paragraphRun, slot.index);
        const Dictionary* own = child(element, "ParagraphSheet");
        const std::int64_t k = sheetOf(own).integer("DefaultStyleSheet").value_or(normal);
        LayeredSheet sheet;
        sheet.add(base);
        sheet.add(defaultProperties);
        sheet.add(child(elementAt(sheetSet, k), "Properties"));
        sheet.add(child(own, "Properties"));
        LayeredSheet adjustments;
        // Adjustments have only two layers: the run defaults and the run's own.
        adjustments.add(defaultAdjustments);
        adjustments.add(child(element, "Adjustments"));
        PsdTextParagraph paragraph = readParagraph(sheet, adjustments);
        paragraph.start = slot.start;
        paragraph.length = slot.length;
        paragraphs.push_back(std::move(paragraph));
    }
    return paragraphs;
}

PsdTextGridInfo readGridInfo(const Dictionary* engine) {
    PsdTextGridInfo info;
    const LayeredSheet grid = sheetOf(child(engine, "GridInfo"));
    grid.read("GridIsOn", info.gridIsOn);
    grid.read("ShowGrid", info.showGrid);
    grid.read("GridSize", info.gridSize);
    grid.read("GridLeading", info.gridLeading);
    grid.read("AlignLineHeightToGridFlags", info.alignLineHeightToGridFlags);
    info.gridColor = readColor(grid.find("GridColor")).value_or(info.gridColor);
    // A missing leading fill colour takes the grid colour just read, not the declared default.
    info.gridLeadingFillColor = readColor(grid.find("GridLeadingFillColor")).value_or(info.gridColor);
    return info;
}

// The first shape's "Photoshop" cookie: point or box text and its geometry.
void readShape(const Dictionary* engine, PsdTextContent& content) {
    const Dictionary* shapes = child(child(engine, "Rendered"), "Shapes");
    // Only the first child shape is read.
    const Dictionary* first = elementAt(lookup(shapes, "Children"), 0);
    const Dictionary* cookie = child(first, "Cookie");
    // The cookie may be stored as "Cookie" or "Cookies"; "Cookie" is used when both exist.
    const Dictionary* photoshop = child(cookie ? cookie : child(first, "Cookies"), "Photoshop");
    if (!photoshop) return;
    const LayeredSheet sheet = sheetOf(photoshop);
    const auto pointBase = sheet.numbers("PointBase");
    const auto boxBounds = sheet.numbers("BoxBounds");
    // Arrays that are too short leave the geometry at its zero default.
    if (pointBase && pointBase->size() >= 2) content.pointBase = {(*pointBase)[0], (*pointBase)[1]};
    if (boxBounds && boxBounds->size() >= 4) {
        std::copy_n(boxBounds->begin(), 4, content.boxBounds.begin());
    }
    // An absent or non-integer shape type compares unequal to 1 and gives point.
    const bool box = sheet.integer("ShapeType") == 1;
    content.shapeType = box ? PsdTextShapeType::box : PsdTextShapeType::point;
    // Point or box geometry alone also counts as a shape.
    content.hasShape = photoshop->contains("ShapeType") || pointBase || boxBounds;
}

// The result when engine data is absent or fails to parse: the given text and settings, with every
// other field at its default.
PsdTextContent fallbackContent(const std::u16string& text, PsdTextAntiAlias antiAlias,
                               PsdTextGridding gridding, PsdTextOrientation orientation) {
    PsdTextContent content;
    content.text = text;
    content.antiAlias = antiAlias;
    content.gridding = gridding;
    content.orientation = orientation;
    return content;
}

}  // namespace

PsdTextContent PsdTextEngine::decode(const std::optional<PsBytes>& engineData,
                                     std::optional<PsdTextAntiAlias> antiAlias,
                                     PsdTextAntiAlias fallbackAntiAlias, const std::u16string& text,
                                     PsdTextGridding gridding, PsdTextOrientation orientation) {
    PsdTextContent content = fallbackContent(text, fallbackAntiAlias, gridding, orientation);
    if (!engineData) return content;
    PsdEngineValue root;
    try {
        root = PsdEngineParser(engineData->span()).parse();
    } catch (const PsMalformedDataError&) {
        return content;
    }

    static const Dictionary kEmpty;
    // A root that is not a dictionary reads as an empty one, so every later lookup comes back
    // empty and the defaults stand.
    const Dictionary* rootDictionary = root.get<Dictionary>() ? root.get<Dictionary>() : &kEmpty;
    const Dictionary* engine = rootDictionary->dictionary("EngineDict");
    const Dictionary* resources = rootDictionary->dictionary("ResourceDict");

    const PsdEngineValue* storedText = lookup(child(engine, "Editor"), "Text");
    const auto decodedText = storedText ? decodeEngineString(*storedText) : std::nullopt;
    // The stored text wins over the given text. Either way the engine terminator is removed before
    // n is counted, so run lengths are clamped to the text without it.
    content.text = withoutEngineTerminator(decodedText.value_or(text));
    const auto n = static_cast<std::int64_t>(content.text.size());

    // Fonts are read first, since style runs resolve their "Font" index against this list.
    const std::vector<PsdTextFont> fonts = readFonts(resources);
    readShape(engine, content);
    content.styleRuns = readStyleRuns(engine, resources, fonts, n);
    content.paragraphs = readParagraphs(engine, resources, n);

    const LayeredSheet engineSheet = sheetOf(engine);
    const auto engineAntiAlias = engineSheet.integer("AntiAlias");
    const auto fromEngine = engineAntiAlias ? psdAntiAliasFromEngineCode(*engineAntiAlias) : std::nullopt;
    // An explicit antiAlias wins, then a recognised engine code, then the fallback.
    content.antiAlias = antiAlias.value_or(fromEngine.value_or(fallbackAntiAlias));
    engineSheet.read("UseFractionalGlyphWidths", content.useFractionalGlyphWidths);
    content.gridInfo = readGridInfo(engine);

    const LayeredSheet resourceSheet = sheetOf(resources);
    // The script sizes come from "ResourceDict".
    resourceSheet.read("SuperscriptSize", content.superscriptSize);
    resourceSheet.read("SuperscriptPosition", content.superscriptPosition);
    resourceSheet.read("SubscriptSize", content.subscriptSize);
    resourceSheet.read("SubscriptPosition", content.subscriptPosition);
    resourceSheet.read("SmallCapSize", content.smallCapSize);
    return content;
}

}  // namespace tessaly
