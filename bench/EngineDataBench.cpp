// Engine data parsing and content decoding, in MB/s of engine data. The input is generated in
// the layout Photoshop writes (tab-indented, a full property list per run, UTF-16 strings), from a
// single-line text layer like the fixtures' up to a long text with hundreds of paragraphs and runs.
#include <benchmark/benchmark.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "psd/text/PsdEngineParser.h"
#include "psd/text/PsdEngineWriter.h"
#include "psd/text/PsdTextEngine.h"

namespace tessaly {
namespace {

// The string goes through the engine writer, so its byte layout is the one the writer produces;
// those bytes are then copied into a std::string for concatenation.
std::string utf16String(std::u16string_view text) {
    PsdEngineWriter writer;
    writer.unicodeString(text);
    const PsBytes bytes = writer.takeBytes();
    return std::string(bytes.begin(), bytes.end());
}

// Each of the 21 lines is written on its own line, prefixed by the indent; only the justification
// changes between runs.
std::string paragraphProperties(int justification, const std::string& indent) {
    std::string s;
    const std::string lines[] = {"/Justification " + std::to_string(justification),
                                 "/FirstLineIndent 0.0",
                                 "/StartIndent 0.0",
                                 "/EndIndent 0.0",
                                 "/SpaceBefore 0.0",
                                 "/SpaceAfter 0.0",
                                 "/AutoHyphenate false",
                                 "/HyphenatedWordSize 6",
                                 "/PreHyphen 2",
                                 "/PostHyphen 2",
                                 "/ConsecutiveHyphens 8",
                                 "/Zone 36.0",
                                 "/WordSpacing [ .8 1.0 1.33 ]",
                                 "/LetterSpacing [ 0.0 0.0 0.0 ]",
                                 "/GlyphSpacing [ 1.0 1.0 1.0 ]",
                                 "/AutoLeading 1.2",
                                 "/LeadingType 0",
                                 "/Hanging false",
                                 "/Burasagari false",
                                 "/KinsokuOrder 0",
                                 "/EveryLineComposer false"};
    for (const auto& line : lines) s += indent + line + "\n";
    return s;
}

// The value is a nested dictionary that opens on a new line. Its Values array holds 1.0 followed
// by r, g and b, each formatted by engineNumber.
std::string color(double r, double g, double b, const std::string& indent) {
    return "\n" + indent + "<<\n" + indent + "\t/Type 1\n" + indent + "\t/Values [ 1.0 " + engineNumber(r) +
           " " + engineNumber(g) + " " + engineNumber(b) + " ]\n" + indent + ">>\n";
}

// The font index run % 3 picks one of the three FontSet entries. The size is 12 + (run % 7) * 1.5,
// so run 9 gives 12 + 2 * 1.5 = 15. The fill's first component is (run % 5) / 4.0, so run 3 gives
// 0.75.
std::string styleProperties(int run, const std::string& indent) {
    std::string s;
    s += indent + "/Font " + std::to_string(run % 3) + "\n";
    s += indent + "/FontSize " + engineNumber(12 + run % 7 * 1.5) + "\n";
    for (const char* line :
         {"/FauxBold false",      "/FauxItalic false",    "/AutoLeading true",    "/Leading .01",
          "/HorizontalScale 1.0", "/VerticalScale 1.0",   "/Tracking 0",          "/AutoKerning true",
          "/Kerning 0",           "/BaselineShift 0.0",   "/FontCaps 0",          "/FontBaseline 0",
          "/Underline false",     "/Strikethrough false", "/Ligatures true",      "/DLigatures false",
          "/BaselineDirection 1", "/Tsume 0.0",           "/StyleRunAlignment 2", "/Language 0",
          "/NoBreak false"}) {
        s += indent + line + "\n";
    }
    s += indent + "/FillColor" + color(run % 5 / 4.0, 0.34119, 0.06274, indent);
    s += indent + "/StrokeColor" + color(1, 1, 1, indent);
    for (const char* line :
         {"/FillFlag true", "/StrokeFlag false", "/FillFirst false", "/YUnderline 1", "/OutlineWidth .17836",
          "/CharacterDirection 0", "/HindiNumbers false", "/Kashida 1", "/DiacriticPos 2"}) {
        s += indent + line + "\n";
    }
    return s;
}

// Writes one dictionary per entry of lengths, calling properties with that entry's index. Style
// sheets nest their properties under StyleSheetData and paragraph sheets under Properties.
// RunLengthArray then lists the lengths in the same order, so run i pairs with lengths[i].
std::string runArray(const std::vector<int>& lengths, const std::string& sheet,
                     const std::function<std::string(int)>& properties) {
    std::string s = "\t\t\t/RunArray [\n";
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        s += "\t\t\t<<\n\t\t\t\t/" + sheet + "\n\t\t\t\t<<\n\t\t\t\t\t/DefaultStyleSheet 0\n";
        s += "\t\t\t\t\t/" + std::string(sheet == "StyleSheet" ? "StyleSheetData" : "Properties") +
             "\n\t\t\t\t\t<<\n" + properties(static_cast<int>(i)) + "\t\t\t\t\t>>\n\t\t\t\t>>\n\t\t\t>>\n";
    }
    s += "\t\t\t]\n\t\t\t/RunLengthArray [";
    for (int length : lengths) s += " " + std::to_string(length);
    return s + " ]\n";
}

// A text of `paragraphs` lines, each split into `runsPerParagraph` style runs.
std::string engineData(int paragraphs, int runsPerParagraph) {
    std::u16string text;
    std::vector<int> paragraphLengths;
    std::vector<int> styleLengths;
    for (int p = 0; p < paragraphs; ++p) {
        // Only the digit p % 10 varies, so every line has the same length. Each line ends in \r,
        // which separates paragraphs in the text.
        const std::u16string line = u"Paragraph " + std::u16string(1, u'0' + p % 10) +
                                    u" of the layer, with some words 文字 (and parentheses)\r";
        text += line;
        paragraphLengths.push_back(static_cast<int>(line.size()));
        // Each run gets the integer share of the line, and the last run takes the remainder, so
        // the style lengths add up to the paragraph length: a 61-unit line in 4 runs gives 15, 15,
        // 15 and 16.
        const int part = static_cast<int>(line.size()) / runsPerParagraph;
        for (int r = 0; r < runsPerParagraph; ++r) {
            styleLengths.push_back(r + 1 < runsPerParagraph ? part
                                                            : static_cast<int>(line.size()) - part * r);
        }
    }
    // The text opens with two newlines before the outer dictionary, followed by the Editor text as
    // one UTF-16 string.
    std::string s = "\n\n<<\n\t/EngineDict\n\t<<\n\t\t/Editor\n\t\t<<\n\t\t\t/Text " + utf16String(text) +
                    "\n\t\t>>\n\t\t/ParagraphRun\n\t\t<<\n";
    s += runArray(paragraphLengths, "ParagraphSheet",
                  [](int i) { return paragraphProperties(i % 3, "\t\t\t\t\t\t"); });
    s += "\t\t>>\n\t\t/StyleRun\n\t\t<<\n";
    s += runArray(styleLengths, "StyleSheet", [](int i) { return styleProperties(i, "\t\t\t\t\t\t"); });
    s += "\t\t>>\n\t\t/AntiAlias 4\n\t\t/UseFractionalGlyphWidths true\n\t>>\n\t/ResourceDict\n\t<<\n";
    s += "\t\t/TheNormalStyleSheet 0\n\t\t/TheNormalParagraphSheet 0\n\t\t/ParagraphSheetSet [\n\t\t<<\n";
    s += "\t\t\t/Name " + utf16String(u"Normal RGB") + "\n\t\t\t/Properties\n\t\t\t<<\n" +
         paragraphProperties(0, "\t\t\t\t") + "\t\t\t>>\n\t\t>>\n\t\t]\n\t\t/StyleSheetSet [\n\t\t<<\n";
    s += "\t\t\t/Name " + utf16String(u"Normal RGB") + "\n\t\t\t/StyleSheetData\n\t\t\t<<\n" +
         styleProperties(0, "\t\t\t\t") + "\t\t\t>>\n\t\t>>\n\t\t]\n\t\t/FontSet [\n";
    // These three fonts are the targets of the Font indices 0 to 2 written by styleProperties.
    for (const char16_t* font : {u"ArialMT", u"Arial-BoldMT", u"AdobeInvisFont"}) {
        s += "\t\t<<\n\t\t\t/Name " + utf16String(font) +
             "\n\t\t\t/Script 0\n\t\t\t/FontType 1\n\t\t\t/Synthetic 0\n\t\t>>\n";
    }
    return s + "\t\t]\n\t\t/SuperscriptSize .583\n\t\t/SmallCapSize .7\n\t>>\n>>";
}

// Arguments: paragraphs, runs per paragraph.
void shapes(benchmark::internal::Benchmark* b) {
    // The three shapes run from a one-run single line to 200 paragraphs with 4 style runs each,
    // which is 800 style runs.
    b->Args({1, 1})->Args({20, 3})->Args({200, 4});
}

void BM_EngineDataParse(benchmark::State& state) {
    // The input is built outside the timed loop, so only parsing is measured.
    const std::string data = engineData(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()),
                                              data.size());
    // A new parser is built over the same bytes on each iteration, and its result is kept alive
    // with DoNotOptimize.
    for (auto _ : state) benchmark::DoNotOptimize(PsdEngineParser(bytes).parse());
    // Reports throughput in bytes of engine data per second; engineDataBytes records the input
    // size for each shape.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["engineDataBytes"] = static_cast<double>(data.size());
}
BENCHMARK(BM_EngineDataParse)->Apply(shapes);

void BM_TextContentDecode(benchmark::State& state) {
    const std::string data = engineData(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // The copy is made once before the loop and matches the optional byte buffer that decode
    // takes.
    const std::optional<PsBytes> bytes =
        PsBytes::copyOf({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    for (auto _ : state) {
        // Decodes with no second argument, sharp anti-aliasing, an empty string, no gridding and
        // horizontal orientation, so each iteration covers the whole content decode of the same
        // bytes.
        benchmark::DoNotOptimize(PsdTextEngine::decode(bytes, std::nullopt, PsdTextAntiAlias::sharp, u"",
                                                       PsdTextGridding::none,
                                                       PsdTextOrientation::horizontal));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_TextContentDecode)->Apply(shapes);

}  // namespace
}  // namespace tessaly

// The benchmark library's own main parses the flags; none of these benchmarks creates a Qt
// application.
BENCHMARK_MAIN();
