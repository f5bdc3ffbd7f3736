// Engine data from hostile bytes: the parser, the byte scanners and the content decoder must
// neither crash nor produce runs outside the text.
#include <cstddef>
#include <cstdint>
#include <span>

#include "primitives/PsExceptions.h"
#include "psd/text/PsdEngineParser.h"
#include "psd/text/PsdTextEngine.h"

using namespace tessaly;

namespace {

// Traps unless the span is non-empty and lies inside [0, textLength). The check compares length
// with textLength - start only after start is known to be non-negative, so the test itself cannot
// overflow. Example: with textLength 5, start 3 and length 2 pass, while length 3 traps.
void checkWithin(std::int64_t start, std::int64_t length, std::int64_t textLength) {
    if (start < 0 || length <= 0 || length > textLength - start) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        // Only PsMalformedDataError is tolerated; any other exception escapes to libFuzzer as a
        // finding.
        PsdEngineParser(bytes).parse();
    } catch (const PsMalformedDataError&) {
    }
    if (const auto text = findEngineName(bytes, "Text")) {
        // A returned position must be inside the bytes, and the name must match when checked one
        // byte past it.
        if (*text >= size || !matchesEngineName(bytes, *text + 1, "Text")) __builtin_trap();
    }
    // Skipping a literal string from offset 0 may end at the end of the bytes but never beyond it.
    if (skipEngineLiteralString(bytes, 0) > size) __builtin_trap();

    // This call has no catch, so the content decoder must cope with any bytes without throwing.
    const PsdTextContent content =
        PsdTextEngine::decode(PsBytes::copyOf(bytes), std::nullopt, PsdTextAntiAlias::sharp, u"fallback\r",
                              PsdTextGridding::none, PsdTextOrientation::horizontal);
    const auto n = static_cast<std::int64_t>(content.text.size());
    // n counts UTF-16 units of the decoded text, and every style run and paragraph must be a
    // non-empty span within it.
    for (const PsdTextStyleRun& run : content.styleRuns) checkWithin(run.start, run.length, n);
    for (const PsdTextParagraph& paragraph : content.paragraphs)
        checkWithin(paragraph.start, paragraph.length, n);
    // Asking for the style at the first position must not crash, whatever runs came out of
    // decoding.
    content.styleAt(0);
    return 0;
}
