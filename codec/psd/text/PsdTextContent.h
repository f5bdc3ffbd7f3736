/*
 * Plain value types for the text of a text layer, as decoded from engine data and encoded back to
 * it. PsdTextContent holds the text, its style runs, its paragraph runs, and layer-wide grid,
 * shape and script-size settings. The decoder fills each field it finds and leaves the declared
 * default otherwise. The encoder reads the same fields and writes its own defaults for optional
 * members that are empty. Every struct compares member by member, so a decode, encode and second
 * decode can be checked with ==.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

enum class PsdTextOrientation { horizontal, vertical };
enum class PsdTextAntiAlias { none, sharp, crisp, strong, smooth, platform, platformLcd };
enum class PsdTextGridding { none, round };
enum class PsdTextShapeType { point, box };
enum class PsdTextColorSpace { grayscale, rgb, cmyk };
enum class PsdTextJustification { left, center, right, justifyLeft, justifyCenter, justifyRight, justifyAll };

// Components are 0-255. red, green and blue are always set; grayscale and CMYK colours also keep
// the components they were made from.
struct PsdTextColor {
    PsdTextColorSpace space = PsdTextColorSpace::rgb;
    int alpha = 255;
    int red = 0;
    int green = 0;
    int blue = 0;
    // Only the factory for the colour's space sets these. Writing a grayscale colour takes gray,
    // or red when gray is empty. A CMYK colour writes each empty ink as 0.
    std::optional<int> gray;
    std::optional<int> cyan;
    std::optional<int> magenta;
    std::optional<int> yellow;
    std::optional<int> black;

    static PsdTextColor rgb(int alpha, int red, int green, int blue);
    static PsdTextColor grayscale(int alpha, int gray);
    // Clamps the inks to 0-255 and derives red, green and blue from them.
    static PsdTextColor cmyk(int alpha, int cyan, int magenta, int yellow, int black);

    bool operator==(const PsdTextColor&) const = default;
};

// A FontSet entry whose integers are copied as stored. The encoder matches fonts by name alone, so
// entries that differ only in these integers collapse into the first one listed.
struct PsdTextFont {
    std::u16string name;
    std::int64_t script = 0;
    std::int64_t fontType = 0;
    std::int64_t synthetic = 0;

    bool operator==(const PsdTextFont&) const = default;
};

struct PsdTextStyle {
    // The decoder sets both fontName and font when "Font" indexes a listed font. The encoder takes
    // font->name first, then fontName, then a fallback name.
    std::optional<std::u16string> fontName;
    std::optional<PsdTextFont> font;
    // Empty when the key is absent; the encoder then writes 12 for fontSize and 0 for tracking and
    // leading.
    std::optional<double> fontSize;
    std::optional<PsdTextColor> fillColor;
    std::optional<double> tracking;
    std::optional<double> leading;
    // The decoder keeps leading only when this ends up false.
    bool autoLeading = true;
    double horizontalScale = 1;
    double verticalScale = 1;
    bool autoKerning = true;
    double kerning = 0;
    double baselineShift = 0;
    std::int64_t fontCaps = 0;
    std::int64_t fontBaseline = 0;
    bool fauxBold = false;
    bool fauxItalic = false;
    bool underline = false;
    bool strikethrough = false;
    bool ligatures = true;
    bool dLigatures = false;
    std::int64_t baselineDirection = 2;
    double tsume = 0;
    std::int64_t styleRunAlignment = 2;
    std::int64_t language = 0;
    bool noBreak = false;
    // When empty, the encoder writes opaque black, the same as for an empty fillColor.
    std::optional<PsdTextColor> strokeColor;
    bool fillFlag = true;
    bool strokeFlag = false;
    bool fillFirst = true;
    double yUnderline = 1;
    double outlineWidth = 1;
    std::int64_t characterDirection = 0;
    bool hindiNumbers = false;
    std::int64_t kashida = 1;
    std::int64_t diacriticPos = 2;

    bool operator==(const PsdTextStyle&) const = default;
};

// start and length are in UTF-16 units of PsdTextContent::text. Runs may be out of order, overlap
// or leave gaps, and the encoder lays them out end to end before writing.
struct PsdTextStyleRun {
    std::int64_t start = 0;
    std::int64_t length = 0;
    PsdTextStyle style;

    bool operator==(const PsdTextStyleRun&) const = default;
};

struct PsdTextSpacing {
    double minimum = 0;
    double desired = 0;
    double maximum = 0;

    bool operator==(const PsdTextSpacing&) const = default;
};

struct PsdTextParagraphAdjustments {
    // The decoder replaces each vector with whatever numbers it finds, of any size, and the
    // encoder writes every element.
    std::vector<double> axis{1, 0, 1};
    std::vector<double> xy{0, 0};

    bool operator==(const PsdTextParagraphAdjustments&) const = default;
};

struct PsdTextParagraph {
    std::int64_t start = 0;
    std::int64_t length = 0;
    PsdTextJustification justification = PsdTextJustification::left;
    double firstLineIndent = 0;
    double startIndent = 0;
    double endIndent = 0;
    double spaceBefore = 0;
    double spaceAfter = 0;
    bool autoHyphenate = true;
    std::int64_t hyphenatedWordSize = 6;
    std::int64_t preHyphen = 2;
    std::int64_t postHyphen = 2;
    std::int64_t consecutiveHyphens = 8;
    double zone = 36;
    PsdTextSpacing wordSpacing{0.8, 1.0, 1.33};
    PsdTextSpacing letterSpacing{0, 0, 0};
    PsdTextSpacing glyphSpacing{1, 1, 1};
    double autoLeading = 1.2;
    std::int64_t leadingType = 0;
    bool hanging = false;
    bool burasagari = false;
    std::int64_t kinsokuOrder = 0;
    bool everyLineComposer = false;
    PsdTextParagraphAdjustments adjustments;

    bool operator==(const PsdTextParagraph&) const = default;
};

struct PsdTextGridInfo {
    bool gridIsOn = false;
    bool showGrid = false;
    double gridSize = 18;
    double gridLeading = 22;
    // The engine's default grid colour, values 0 0 0 1.
    PsdTextColor gridColor = PsdTextColor::rgb(0, 0, 0, 255);
    // On decode, a missing "GridLeadingFillColor" takes the value just read for gridColor, not
    // this default.
    PsdTextColor gridLeadingFillColor = PsdTextColor::rgb(0, 0, 0, 255);
    bool alignLineHeightToGridFlags = false;

    bool operator==(const PsdTextGridInfo&) const = default;
};

struct PsdTextPoint {
    double x = 0;
    double y = 0;

    bool operator==(const PsdTextPoint&) const = default;
};

// The four numbers of "BoxBounds" in their stored order.
using PsdTextBox = std::array<double, 4>;

// The decoded text of a text layer. Offsets and lengths count UTF-16 code units of `text`.
struct PsdTextContent {
    // Without its terminator; lines are separated by "\r" as stored.
    std::u16string text;
    PsdTextOrientation orientation = PsdTextOrientation::horizontal;
    std::vector<PsdTextStyleRun> styleRuns;
    std::vector<PsdTextParagraph> paragraphs;
    PsdTextAntiAlias antiAlias = PsdTextAntiAlias::sharp;
    PsdTextGridding gridding = PsdTextGridding::none;
    bool useFractionalGlyphWidths = true;
    PsdTextGridInfo gridInfo;
    // On encode, a box writes boxBounds and a point writes pointBase; the other geometry is not
    // written.
    PsdTextShapeType shapeType = PsdTextShapeType::point;
    // Set by the decoder when the shape cookie holds "ShapeType", "PointBase" or "BoxBounds"; the
    // encoder never reads it.
    bool hasShape = false;
    PsdTextPoint pointBase;
    PsdTextBox boxBounds{0, 0, 0, 0};
    // Read from "ResourceDict", and written into both resource dictionaries on encode.
    double superscriptSize = 0.583;
    double superscriptPosition = 0.333;
    double subscriptSize = 0.583;
    double subscriptPosition = 0.333;
    double smallCapSize = 0.7;

    // The style of the last run whose range holds `offset`.
    std::optional<PsdTextStyle> styleAt(std::int64_t offset) const;

    bool operator==(const PsdTextContent&) const = default;
};

}  // namespace tessaly
