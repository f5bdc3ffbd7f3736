/*
 * Carries style runs and paragraphs from a text's old content to a replacement text, line by line.
 * linesOf splits at every '\r' and every '\n', so a "\r\n" counts as two breaks. For each line,
 * runsWithin clips the old runs to the old line. carriedStyleRuns then fits their lengths to the
 * new line, and append merges neighbours of equal style and derives each start from the run
 * before, which keeps the runs contiguous from 0. carriedParagraphs gives new line i the paragraph
 * that holds the start of old line i.
 */
#include "psd/text/PsdTextRuns.h"

#include <algorithm>

namespace tessaly {

namespace {

// A half-open [start, end) range in UTF-16 units.
struct Span {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

// Each line's span, its break not included; an empty text has one empty line.
std::vector<Span> linesOf(std::u16string_view text) {
    std::vector<Span> lines;
    std::int64_t start = 0;
    const auto size = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < size; ++i) {
        if (text[static_cast<std::size_t>(i)] == u'\r' || text[static_cast<std::size_t>(i)] == u'\n') {
            lines.push_back({start, i});
            start = i + 1;
        }
    }
    lines.push_back({start, size});
    return lines;
}

// The content's runs cut to [from, to), in order; none where no run reaches.
std::vector<PsdTextStyleRun> runsWithin(const PsdTextContent& content, std::int64_t from, std::int64_t to) {
    std::vector<PsdTextStyleRun> runs;
    for (const PsdTextStyleRun& run : content.styleRuns) {
        const std::int64_t start = std::max(run.start, from);
        // A negative length counts as zero, so such a run is dropped.
        const std::int64_t end = std::min(run.start + std::max<std::int64_t>(run.length, 0), to);
        if (start < end) runs.push_back({start, end - start, run.style});
    }
    // A stable sort keeps runs that start at the same offset in their given order.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    return runs;
}

// Appends a run, joining it to the one before when the style is the same.
void append(std::vector<PsdTextStyleRun>& runs, std::int64_t length, const PsdTextStyle& style) {
    // Lengths of zero or less add nothing, so a new line that is empty contributes no run of its
    // own.
    if (length <= 0) return;
    if (!runs.empty() && runs.back().style == style) {
        runs.back().length += length;
        return;
    }
    // Each start is the end of the run before, so no gap can arise.
    const std::int64_t start = runs.empty() ? 0 : runs.back().start + runs.back().length;
    runs.push_back({start, length, style});
}

}  // namespace

std::vector<PsdTextStyleRun> carriedStyleRuns(const PsdTextContent& content, std::u16string_view text) {
    const auto size = static_cast<std::int64_t>(text.size());
    // The first character's style, or failing that, the first run's style.
    const std::optional<PsdTextStyle> first =
        content.styleAt(0)
            ? content.styleAt(0)
            : (content.styleRuns.empty() ? std::nullopt : std::optional(content.styleRuns[0].style));
    if (!first) return {};
    const std::vector<Span> oldLines = linesOf(content.text);
    const std::vector<Span> newLines = linesOf(text);
    // A different line count gives one run of the first style over the whole text.
    if (oldLines.size() != newLines.size()) return {{0, size, *first}};

    std::vector<PsdTextStyleRun> runs;
    PsdTextStyle previous = *first;
    for (std::size_t i = 0; i < newLines.size(); ++i) {
        const Span& line = newLines[i];
        std::vector<PsdTextStyleRun> old = runsWithin(content, oldLines[i].start, oldLines[i].end);
        if (old.empty()) {
            // An empty line keeps the style its position had, or the one before it.
            if (const auto style = content.styleAt(oldLines[i].start)) previous = *style;
            old.push_back({0, 0, previous});
        }
        // Old lengths are taken until the new line's length is spent, and the remainder goes to
        // the last one taken. With old runs {1 small "¥", 4 large} and a new line of 7, this gives
        // 1 and 6; with a new line of 3, it gives 1 and 2.
        std::int64_t budget = line.end - line.start;
        std::vector<std::int64_t> lengths;
        for (const PsdTextStyleRun& run : old) {
            if (budget <= 0 && !lengths.empty()) break;
            lengths.push_back(std::min(run.length, budget));
            budget -= lengths.back();
        }
        lengths.back() += budget;
        for (std::size_t r = 0; r < lengths.size(); ++r) append(runs, lengths[r], old[r].style);
        // Remembered both for this line's break and for a following empty line.
        previous = old[lengths.size() - 1].style;
        // The line break takes the style of the line's end.
        if (i + 1 < newLines.size()) append(runs, 1, previous);
    }
    // Only an empty new text gets here with no runs; it gets one zero-length run.
    if (runs.empty()) runs.push_back({0, 0, *first});
    return runs;
}

std::vector<PsdTextParagraph> carriedParagraphs(const PsdTextContent& content, std::u16string_view text) {
    if (content.paragraphs.empty()) return {};
    const std::vector<Span> oldLines = linesOf(content.text);
    const std::vector<Span> newLines = linesOf(text);
    // Gives the first paragraph whose range holds the offset, or the last paragraph when none
    // does.
    const auto paragraphAt = [&](std::int64_t offset) {
        for (const PsdTextParagraph& paragraph : content.paragraphs) {
            if (paragraph.start <= offset && offset < paragraph.start + paragraph.length) return paragraph;
        }
        return content.paragraphs.back();
    };
    std::vector<PsdTextParagraph> paragraphs;
    for (std::size_t i = 0; i < newLines.size(); ++i) {
        // New lines beyond the old count look up the old last line's start.
        PsdTextParagraph paragraph = paragraphAt(oldLines[std::min(i, oldLines.size() - 1)].start);
        // For "ab\rc" the new paragraphs span {0, 3} and {3, 1}.
        paragraph.start = newLines[i].start;
        // The break, or for the last line the terminator, belongs to the paragraph.
        paragraph.length = newLines[i].end - newLines[i].start + (i + 1 < newLines.size() ? 1 : 0);
        paragraphs.push_back(paragraph);
    }
    return paragraphs;
}

}  // namespace tessaly
