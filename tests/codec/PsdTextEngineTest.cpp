#include <gtest/gtest.h>

#include <string>

#include "psd/text/PsdEngineWriter.h"
#include "psd/text/PsdTextCodes.h"
#include "psd/text/PsdTextEngine.h"

namespace tessaly {
namespace {

using namespace std::string_literals;

std::string str(std::u16string_view text) {
    PsdEngineWriter writer;
    writer.unicodeString(text);
    const PsBytes bytes = writer.takeBytes();
    return std::string(bytes.begin(), bytes.end());
}

// Engine data shaped like Photoshop's, with the given pieces filled in.
std::string document(std::u16string_view text, const std::string& styleRun,
                     const std::string& paragraphRun = "", const std::string& resources = "",
                     const std::string& engineExtra = "") {
    return "\n\n<<\n\t/EngineDict\n\t<<\n\t\t/Editor << /Text " + str(text) + " >>\n\t\t/ParagraphRun << " +
           paragraphRun + " >>\n\t\t/StyleRun << " + styleRun + " >> " + engineExtra +
           "\n\t>>\n\t/ResourceDict << " + resources + " >>\n>>";
}

std::string runs(const std::string& runArray, const std::string& lengths) {
    return "/RunArray [ " + runArray + " ] /RunLengthArray [ " + lengths + " ]";
}

std::string styleRuns(const std::string& lengths, const std::vector<std::string>& styles) {
    std::string elements;
    for (const auto& s : styles) elements += "<< /StyleSheet << /StyleSheetData << " + s + " >> >> >> ";
    return runs(elements, lengths);
}

PsdTextContent decode(const std::string& data, const std::u16string& descriptorText = u"descriptor\r",
                      std::optional<PsdTextAntiAlias> antiAlias = std::nullopt) {
    const auto bytes = PsBytes::copyOf({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    return PsdTextEngine::decode(bytes, antiAlias, PsdTextAntiAlias::smooth, descriptorText,
                                 PsdTextGridding::round, PsdTextOrientation::vertical);
}

PsdTextStyle styleOf(const std::string& properties, const std::string& resources = "") {
    const PsdTextContent content = decode(document(u"ab\r", styleRuns("3", {properties}), "", resources));
    EXPECT_EQ(content.styleRuns.size(), 1u) << properties;
    return content.styleRuns.empty() ? PsdTextStyle{} : content.styleRuns[0].style;
}

using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct RunCase {
    std::u16string text;
    std::string lengths;
    int elements;
    Spans expected;
};

class PsdTextEngineRuns : public testing::TestWithParam<RunCase> {};

TEST_P(PsdTextEngineRuns, ClampsRunsToTheText) {
    const RunCase& c = GetParam();
    std::string styleElements;
    std::string paragraphElements;
    for (int i = 0; i < c.elements; ++i) {
        styleElements += "<< /StyleSheet << /StyleSheetData << >> >> >> ";
        paragraphElements += "<< /ParagraphSheet << /Properties << >> >> >> ";
    }
    const PsdTextContent content =
        decode(document(c.text, runs(styleElements, c.lengths), runs(paragraphElements, c.lengths)));
    Spans styles;
    for (const auto& run : content.styleRuns) styles.emplace_back(run.start, run.length);
    Spans paragraphs;
    for (const auto& paragraph : content.paragraphs)
        paragraphs.emplace_back(paragraph.start, paragraph.length);
    EXPECT_EQ(styles, c.expected) << c.lengths;
    EXPECT_EQ(paragraphs, c.expected) << c.lengths;
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, PsdTextEngineRuns,
    testing::Values(RunCase{u"Hello\r", "6", 1, {{0, 5}}}, RunCase{u"abcdefg", "3 0 4", 3, {{0, 3}}},
                    RunCase{u"abcd", "10", 1, {{0, 4}}}, RunCase{u"abcdef\r", "2 2 3", 2, {{0, 2}, {2, 2}}},
                    RunCase{u"abcdef\r", "2 -1 3", 3, {{0, 2}}},
                    RunCase{u"abcdef\r", "2.9 /x 3", 3, {{0, 2}}}, RunCase{u"abcdef\r", "1e300", 1, {{0, 6}}},
                    RunCase{u"abcdef\r", "2 5", 2, {{0, 2}, {2, 4}}}, RunCase{u"\r", "1", 1, {}}));

TEST(PsdTextEngine, DecodesTextStylesFontsAndParagraphs) {
    const std::string resources = "/FontSet [ << /Name " + str(u"AdobeInvisFont"s) +
                                  " /Script 0 >> << /Script 1 >> << /Name " + str(u"ArialMT\0"s) +
                                  " /Script 2 /FontType 1 /Synthetic 3 >> ] /TheNormalStyleSheet 1 " +
                                  "/StyleSheetSet [ << /StyleSheetData << /FontSize 99 >> >> << "
                                  "/StyleSheetData << /FontSize 12 /Kerning 1 " +
                                  "/Tracking 5 >> >> ] /TheNormalParagraphSheet 0 /ParagraphSheetSet [ << "
                                  "/Properties << /Justification 2 " +
                                  "/Zone 10 >> >> ] /SuperscriptSize 0.5";
    const std::string styles =
        styleRuns("4 6", {"/Font 1 /FontSize 30 /FillColor << /Type 1 /Values [ 1 1 0 0 ] >>",
                          "/Font 0 /FauxBold true /Kerning 2"});
    const std::string paragraphs =
        "/DefaultRunData << /ParagraphSheet << /Properties << /Zone 20 >> >> /Adjustments << /XY [ 1 2 ] >> "
        ">> "
        "/RunArray [ << /ParagraphSheet << /DefaultStyleSheet 5 /Properties << /SpaceBefore 3 /WordSpacing [ "
        "1 2 3 ] "
        ">> >> >> "
        "<< /ParagraphSheet << /Properties << /Justification 7 >> >> /Adjustments << /Axis [ 2 0 2 ] >> >> ] "
        "/RunLengthArray [ 4 6 ]";
    const PsdTextContent content =
        decode(document(u"abc\rdefgh\r", styles, paragraphs, resources, "/AntiAlias 1"));

    EXPECT_EQ(content.text, u"abc\rdefgh");
    EXPECT_EQ(content.orientation, PsdTextOrientation::vertical);
    EXPECT_EQ(content.gridding, PsdTextGridding::round);
    EXPECT_EQ(content.antiAlias, PsdTextAntiAlias::crisp);
    EXPECT_EQ(content.superscriptSize, 0.5);
    EXPECT_EQ(content.smallCapSize, 0.7);
    ASSERT_EQ(content.styleRuns.size(), 2u);
    const PsdTextStyle& first = content.styleRuns[0].style;
    EXPECT_EQ(first.font, (PsdTextFont{u"ArialMT", 2, 1, 3})) << "the entry without a name takes no index";
    EXPECT_EQ(first.fontName, u"ArialMT");
    EXPECT_EQ(first.fontSize, 30);
    EXPECT_EQ(first.fillColor, PsdTextColor::rgb(255, 255, 0, 0));
    EXPECT_EQ(first.tracking, 5) << "from the normal sheet";
    EXPECT_EQ(first.kerning, 1);
    const PsdTextStyle& second = content.styleRuns[1].style;
    EXPECT_EQ(second.fontName, u"AdobeInvisFont");
    EXPECT_EQ(second.fontSize, 12);
    EXPECT_TRUE(second.fauxBold);
    EXPECT_EQ(second.kerning, 2);
    EXPECT_EQ(content.styleRuns[1].start, 4);
    EXPECT_EQ(content.styleRuns[1].length, 5);

    ASSERT_EQ(content.paragraphs.size(), 2u);
    const PsdTextParagraph& p1 = content.paragraphs[0];
    EXPECT_EQ(p1.justification, PsdTextJustification::center);
    EXPECT_EQ(p1.zone, 20) << "the default run data overrides the normal sheet; sheet 5 does not exist";
    EXPECT_EQ(content.paragraphs[1].zone, 10) << "the normal sheet, as its own sheet, overrides the default";
    EXPECT_EQ(p1.spaceBefore, 3);
    EXPECT_EQ(p1.wordSpacing, (PsdTextSpacing{1, 2, 3}));
    EXPECT_EQ(p1.adjustments.axis, (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(p1.adjustments.xy, (std::vector<double>{1, 2}));
    const PsdTextParagraph& p2 = content.paragraphs[1];
    EXPECT_EQ(p2.justification, PsdTextJustification::left) << "code 7 is unknown";
    EXPECT_EQ(p2.adjustments.axis, (std::vector<double>{2, 0, 2}));
    EXPECT_EQ(p2.hyphenatedWordSize, 6);
    EXPECT_EQ(p2.glyphSpacing, (PsdTextSpacing{1, 1, 1}));
}

TEST(PsdTextEngine, MergesStyleSourcesInOrder) {
    const std::string resources =
        "/StyleSheetSet [ << /StyleSheetData << /Kerning 1 /Tsume 1 /Language 1 /Kashida 1 >> >> "
        "<< /StyleSheetData << /Language 3 /Kashida 3 >> >> ]";
    const std::string styleRun =
        "/DefaultRunData << /StyleSheet << /StyleSheetData << /Tsume 2 /Language 2 /Kashida 2 >> >> >> " +
        runs("<< /StyleSheet << /DefaultStyleSheet 1 /StyleSheetData << /Kashida 4 >> >> >>", "3");
    const PsdTextStyle style = decode(document(u"ab\r", styleRun, "", resources)).styleRuns.at(0).style;
    EXPECT_EQ(style.kerning, 1);
    EXPECT_EQ(style.tsume, 2);
    EXPECT_EQ(style.language, 3);
    EXPECT_EQ(style.kashida, 4);
    EXPECT_EQ(style.diacriticPos, 2) << "absent everywhere";
}

TEST(PsdTextEngine, ReadsLeadingOnlyWithoutAutoLeading) {
    const PsdTextStyle none = styleOf("");
    EXPECT_TRUE(none.autoLeading);
    EXPECT_EQ(none.leading, std::nullopt);
    const PsdTextStyle leading = styleOf("/Leading 30");
    EXPECT_FALSE(leading.autoLeading);
    EXPECT_EQ(leading.leading, 30);
    const PsdTextStyle autoLeading = styleOf("/AutoLeading true /Leading 30");
    EXPECT_TRUE(autoLeading.autoLeading);
    EXPECT_EQ(autoLeading.leading, std::nullopt);
    EXPECT_EQ(styleOf("/AutoLeading 0 /Leading 12.5").leading, 12.5);
}

TEST(PsdTextEngine, IgnoresFontIndexesOutsideTheList) {
    const std::string fonts = "/FontSet [ << /Name (a) >> << /Name (b) >> << /Name (c) >> ]";
    EXPECT_EQ(styleOf("/Font 2.7", fonts).fontName, u"c");
    for (const char* index : {"/Font 5", "/Font 3", "/Font -1", "/Font 1e300", "/Font NaN", "/Font (1)"}) {
        const PsdTextStyle style = styleOf(index, fonts);
        EXPECT_EQ(style.font, std::nullopt) << index;
        EXPECT_EQ(style.fontName, std::nullopt) << index;
    }
}

struct ColorCase {
    std::string values;
    std::optional<PsdTextColor> expected;
};

class PsdTextEngineColor : public testing::TestWithParam<ColorCase> {};

TEST_P(PsdTextEngineColor, ConvertsValuesToBytes) {
    EXPECT_EQ(styleOf("/FillColor << " + GetParam().values + " >>").fillColor, GetParam().expected)
        << GetParam().values;
}

INSTANTIATE_TEST_SUITE_P(
    Colors, PsdTextEngineColor,
    testing::Values(ColorCase{"/Type 1 /Values [ 1 1 0 0 ]", PsdTextColor::rgb(255, 255, 0, 0)},
                    ColorCase{"/Type 1 /Values [ 1 1 0 ]", std::nullopt},
                    ColorCase{"/Type 2 /Values [ 1 0 1 1 0 ]", PsdTextColor::cmyk(255, 0, 255, 255, 0)},
                    ColorCase{"/Type 0 /Values [ 1 0.5 ]", PsdTextColor::grayscale(255, 128)},
                    ColorCase{"/Type 1.0 /Values [ 2 -1 NaN /x ]", PsdTextColor::rgb(255, 0, 0, 0)},
                    ColorCase{"/Type 3 /Values [ 1 1 1 1 1 ]", std::nullopt},
                    ColorCase{"/Values [ 1 1 1 1 ]", std::nullopt},
                    ColorCase{"/Type 1 /Values 1", std::nullopt}));

TEST(PsdTextColor, CmykDerivesRgbAndClampsInks) {
    const PsdTextColor red = PsdTextColor::cmyk(255, 0, 255, 255, 0);
    EXPECT_EQ(red.space, PsdTextColorSpace::cmyk);
    EXPECT_EQ((std::array{red.red, red.green, red.blue}), (std::array{255, 0, 0}));
    EXPECT_EQ(red.magenta, 255);
    const PsdTextColor mixed = PsdTextColor::cmyk(10, -5, 300, 128, 64);
    EXPECT_EQ((std::array{*mixed.cyan, *mixed.magenta, *mixed.yellow, *mixed.black}),
              (std::array{0, 255, 128, 64}));
    // (255 - 128) * (255 - 64) / 255 = 95.12
    EXPECT_EQ((std::array{mixed.alpha, mixed.red, mixed.green, mixed.blue}), (std::array{10, 191, 0, 95}));
}

TEST(PsdTextEngine, MalformedOrMissingEngineDataGivesTheFallback) {
    const std::u16string text = u"Plain\r";
    for (const std::string& data : {"<< /EngineDict << /Editor << /Text (abc >> >>"s, ""s, "<< /A >>"s}) {
        const PsdTextContent content = decode(data, text);
        EXPECT_EQ(content.text, text) << "the terminator stays: " << data;
        EXPECT_TRUE(content.styleRuns.empty());
        EXPECT_EQ(content.antiAlias, PsdTextAntiAlias::smooth);
        EXPECT_EQ(content.orientation, PsdTextOrientation::vertical);
        EXPECT_FALSE(content.hasShape);
    }
    const PsdTextContent missing =
        PsdTextEngine::decode(std::nullopt, PsdTextAntiAlias::none, PsdTextAntiAlias::sharp, text,
                              PsdTextGridding::none, PsdTextOrientation::horizontal);
    EXPECT_EQ(missing.text, text);
    EXPECT_EQ(missing.antiAlias, PsdTextAntiAlias::sharp) << "the fallback, not the descriptor value";
    EXPECT_EQ(missing.gridInfo, PsdTextGridInfo{});
}

TEST(PsdTextEngine, UsesTheDescriptorTextWhenTheEngineHasNone) {
    EXPECT_EQ(decode("[ 1 2 ]", u"Plain\r\0"s).text, u"Plain");
    const PsdTextContent content = decode("<< /EngineDict << /Editor << /Text 5 >> >> >>", u"ab\r");
    EXPECT_EQ(content.text, u"ab");
    EXPECT_TRUE(content.paragraphs.empty());
}

TEST(PsdTextEngine, PrefersTheDescriptorAntiAliasThenTheEngineCode) {
    const std::string run = styleRuns("1", {""});
    EXPECT_EQ(decode(document(u"a", run, "", "", "/AntiAlias 4"), u"", PsdTextAntiAlias::none).antiAlias,
              PsdTextAntiAlias::none);
    EXPECT_EQ(decode(document(u"a", run, "", "", "/AntiAlias 4")).antiAlias, PsdTextAntiAlias::sharp);
    EXPECT_EQ(decode(document(u"a", run, "", "", "/AntiAlias 9")).antiAlias, PsdTextAntiAlias::smooth);
    EXPECT_EQ(decode(document(u"a", run, "", "", "/AntiAlias /x")).antiAlias, PsdTextAntiAlias::smooth);
}

TEST(PsdTextEngine, ReadsTheFirstShape) {
    const auto shape = [](const std::string& children) {
        return decode(
            document(u"a", "", "", "", "/Rendered << /Shapes << /Children [ " + children + " ] >> >>"));
    };
    const PsdTextContent box = shape(
        "<< /Cookie << /Photoshop << /ShapeType 1 /BoxBounds [ 0 0 100 50.5 ] /PointBase [ 1 ] >> >> >> "
        "<< /Cookie << /Photoshop << /ShapeType 0 >> >> >>");
    EXPECT_EQ(box.shapeType, PsdTextShapeType::box);
    EXPECT_TRUE(box.hasShape);
    EXPECT_EQ(box.boxBounds, (PsdTextBox{0, 0, 100, 50.5}));
    EXPECT_EQ(box.pointBase, (PsdTextPoint{0, 0}));

    const PsdTextContent point =
        shape("<< /Cookie 1 /Cookies << /Photoshop << /PointBase [ 3 4 5 ] >> >> >>");
    EXPECT_EQ(point.shapeType, PsdTextShapeType::point);
    EXPECT_TRUE(point.hasShape);
    EXPECT_EQ(point.pointBase, (PsdTextPoint{3, 4}));

    EXPECT_FALSE(shape("<< /Cookie << /Photoshop << /PointBase [ (x) ] >> >> >>").hasShape);
    EXPECT_FALSE(shape("1 << /Cookie << /Photoshop << /ShapeType 1 >> >> >>").hasShape);
}

TEST(PsdTextEngine, GridLeadingFillColorFallsBackToGridColor) {
    const std::string grid =
        "/GridInfo << /GridIsOn true /GridSize 9 /GridColor << /Type 1 /Values [ 1 0 1 0 ] >> >> "
        "/UseFractionalGlyphWidths false";
    const PsdTextContent content = decode(document(u"a", "", "", "", grid));
    EXPECT_TRUE(content.gridInfo.gridIsOn);
    EXPECT_EQ(content.gridInfo.gridSize, 9);
    EXPECT_EQ(content.gridInfo.gridLeading, 22);
    EXPECT_EQ(content.gridInfo.gridColor, PsdTextColor::rgb(255, 0, 255, 0));
    EXPECT_EQ(content.gridInfo.gridLeadingFillColor, content.gridInfo.gridColor);
    EXPECT_FALSE(content.useFractionalGlyphWidths);
    EXPECT_EQ(decode(document(u"a", "")).gridInfo.gridLeadingFillColor, PsdTextColor::rgb(0, 0, 0, 255));
}

TEST(PsdTextContent, StyleAtTakesTheLastCoveringRun) {
    PsdTextContent content;
    PsdTextStyle second;
    second.fontSize = 2;
    content.styleRuns = {{0, 2, PsdTextStyle{}}, {0, 5, second}};
    EXPECT_EQ(content.styleAt(0), second);
    EXPECT_EQ(content.styleAt(4), second);
    EXPECT_EQ(content.styleAt(5), std::nullopt);
    content.styleRuns = {{1, 2, second}};
    EXPECT_EQ(content.styleAt(0), std::nullopt);
}

TEST(PsdTextCodes, TablesReadBackWhatTheyWrite) {
    using J = PsdTextJustification;
    for (J j :
         {J::left, J::center, J::right, J::justifyLeft, J::justifyCenter, J::justifyRight, J::justifyAll}) {
        EXPECT_EQ(psdJustificationFromCode(psdJustificationCode(j)), j);
    }
    EXPECT_EQ(psdJustificationCode(J::right), 1);
    using A = PsdTextAntiAlias;
    for (A a : {A::none, A::sharp, A::crisp, A::strong, A::smooth, A::platform, A::platformLcd}) {
        EXPECT_EQ(psdAntiAliasFromDescriptorValue(psdDescriptorAntiAliasValue(a)), a);
    }
    EXPECT_EQ(psdDescriptorAntiAliasValue(A::sharp), "antiAliasSharp");
    EXPECT_EQ(psdAntiAliasFromDescriptorValue("AnSh"), A::sharp);
    EXPECT_EQ(psdAntiAliasFromDescriptorValue("Anxx"), std::nullopt);
    EXPECT_EQ(psdEngineAntiAliasCode(A::platformLcd), 4);
    EXPECT_EQ(psdAntiAliasFromEngineCode(4), A::sharp);
    EXPECT_EQ(psdAntiAliasFromEngineCode(2), A::strong);
}

}  // namespace
}  // namespace tessaly
