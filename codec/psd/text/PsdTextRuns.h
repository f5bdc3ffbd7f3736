#pragma once

#include <string_view>
#include <vector>

#include "psd/text/PsdTextContent.h"

namespace tessaly {

// The style runs a new text takes from the content it replaces. The same text keeps the runs as
// they are; a text with as many lines (split at "\r" or "\n") keeps each line's runs in order,
// the last run of a line taking up what its new line adds or the earlier ones giving up what it
// loses (so a small "¥" before a large price stays small, a red line stays red); any other text
// takes the style of the first character throughout. Runs follow each other without gaps and
// cover the new text; empty without any style.
std::vector<PsdTextStyleRun> carriedStyleRuns(const PsdTextContent& content, std::u16string_view text);

// One paragraph per line of the new text: line i takes the paragraph of the old text's line i,
// the lines beyond take the last one. Empty without paragraphs.
std::vector<PsdTextParagraph> carriedParagraphs(const PsdTextContent& content, std::u16string_view text);

}  // namespace tessaly
