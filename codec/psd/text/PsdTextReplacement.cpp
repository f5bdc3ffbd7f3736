/*
 * Implements PsdTextEngine::replaceText by splicing bytes instead of re-encoding the engine data,
 * so every byte outside the edited spots is kept. It finds the first "/Text" that is followed by a
 * literal string and measures the old text. It encodes and escapes the new text in reference to
 * the old string's bytes and puts it between the same parentheses. Then it rewrites the
 * RunLengthArray of "StyleRun" and of "ParagraphRun" so that each covers the new length plus one
 * for the terminator. withPsdLineBreaks, which both this code and PsdTypeTool use, is defined here
 * too.
 */
#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "psd/text/PsdEngineParser.h"
#include "psd/text/PsdEngineWriter.h"
#include "psd/text/PsdTextEngine.h"

namespace tessaly {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kTextName = "Text";
constexpr std::string_view kRunLengthArrayName = "RunLengthArray";

// The literal string after the first "/Text": its content lies between `open` and `close`,
// the positions of its parentheses.
struct TextString {
    // Position of the opening '('.
    std::size_t open = 0;
    // Position of the closing ')'.
    std::size_t close = 0;
    // The string's content as the parser reads it.
    Bytes bytes;
};

std::size_t skipWhitespace(std::span<const std::uint8_t> bytes, std::size_t position) {
    while (position < bytes.size() && isEngineWhitespace(bytes[position])) ++position;
    return position;
}

// A "/Text" followed by something other than a string is passed over; the search goes on.
std::optional<TextString> findTextString(std::span<const std::uint8_t> bytes) {
    std::size_t from = 0;
    while (const std::optional<std::size_t> name = findEngineName(bytes, kTextName, from)) {
        // findEngineName gives the position of the slash, so this steps past the slash and the
        // name to the next token.
        const std::size_t at = skipWhitespace(bytes, *name + 1 + kTextName.size());
        // Nothing follows the name: the data ends, and there is no string to replace.
        if (at >= bytes.size()) return std::nullopt;
        if (bytes[at] == '(') {
            // The parser starts on the '(' and stops one past the matching ')', hence close is
            // position() - 1. A malformed string raises from this read and is not caught here.
            PsdEngineParser parser(bytes, at);
            Bytes content = parser.readLiteralString();
            return TextString{at, parser.position() - 1, std::move(content)};
        }
        // The search resumes just past this token.
        from = at + 1;
    }
    return std::nullopt;
}

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// Every "-?[0-9]+" in the text, in order; values beyond 64 bits saturate.
std::vector<std::int64_t> integersIn(std::span<const std::uint8_t> text) {
    // Saturation check: if magnitude * 10 + digit would exceed kMax, kMax is kept. So
    // 9223372036854775808 reads as kMax, and with a minus sign as -kMax.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    std::vector<std::int64_t> values;
    std::size_t i = 0;
    while (i < text.size()) {
        // A '-' counts only directly before a digit, so "1-2" reads as 1 and -2, while a lone '-'
        // is skipped.
        const bool negative = text[i] == '-' && i + 1 < text.size() && isDigit(text[i + 1]);
        if (!negative && !isDigit(text[i])) {
            ++i;
            continue;
        }
        if (negative) ++i;
        std::int64_t magnitude = 0;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            const int digit = text[i] - '0';
            magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
        }
        values.push_back(negative ? -magnitude : magnitude);
    }
    return values;
}

// The old lengths cut to the new text and its terminator; what is left over goes to the last run.
std::vector<std::int64_t> fittedRunLengths(const std::vector<std::int64_t>& old, std::int64_t newLength) {
    std::vector<std::int64_t> lengths;
    std::int64_t budget = newLength + 1;
    for (std::int64_t length : old) {
        if (budget < 1) break;
        lengths.push_back(std::clamp<std::int64_t>(length, 0, budget));
        budget -= lengths.back();
    }
    lengths.back() += budget;
    return lengths;
}

// Rewrites "/RunLengthArray [ ... ]" of the named run so that it covers the new text; anything
// not found leaves the bytes as they are.
Bytes replaceRunLengths(Bytes bytes, std::string_view runName, std::int64_t newLength,
                        std::int64_t oldLength) {
    // An unchanged length leaves the array byte for byte.
    if (newLength == oldLength) return bytes;
    // The array searched for is the first RunLengthArray after the first occurrence of the run's
    // name.
    const std::optional<std::size_t> run = findEngineName(bytes, runName);
    if (!run) return bytes;
    const std::optional<std::size_t> array =
        findEngineName(bytes, kRunLengthArrayName, *run + 1 + runName.size());
    if (!array) return bytes;
    const std::size_t open = skipWhitespace(bytes, *array + 1 + kRunLengthArrayName.size());
    if (open >= bytes.size() || bytes[open] != '[') return bytes;
    const auto contentStart = bytes.begin() + static_cast<std::ptrdiff_t>(open + 1);
    // The content runs to the first ']' after the '['.
    const auto close = std::find(contentStart, bytes.end(), ']');
    if (close == bytes.end()) return bytes;
    const std::vector<std::int64_t> old = integersIn({contentStart, close});
    if (old.empty()) return bytes;

    // The new content is space-separated, with a space on each side, written as decimal integers.
    std::string lengths = " ";
    for (std::int64_t length : fittedRunLengths(old, newLength)) lengths += std::to_string(length) + ' ';
    Bytes out;
    out.reserve(bytes.size() + lengths.size());
    // Everything up to and including the '[' is kept, then the new lengths, then everything from
    // the ']' onward.
    out.insert(out.end(), bytes.begin(), contentStart);
    out.insert(out.end(), lengths.begin(), lengths.end());
    out.insert(out.end(), close, bytes.end());
    return out;
}

}  // namespace

// "a\r\nb\nc" becomes "a\rb\rc". A lone "\r" is kept as it is.
std::u16string withPsdLineBreaks(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
        // For a "\r\n" pair, the '\r' is copied here and the '\n' is skipped by the step below.
        out += text[i] == u'\n' ? u'\r' : text[i];
        if (crlf) ++i;
    }
    return out;
}

PsBytes PsdTextEngine::replaceText(const PsBytes& engineData, std::u16string_view text) {
    const std::span<const std::uint8_t> bytes = engineData.span();
    const std::optional<TextString> found = findTextString(bytes);
    if (!found) return engineData;

    const std::u16string newText = withPsdLineBreaks(text);
    // The old length is counted in UTF-16 units without the terminator, the same units as
    // newText.size() below.
    const std::size_t oldLength = withoutEngineTerminator(decodeEngineString(found->bytes)).size();
    // The new text is encoded with the old string's bytes passed alongside it, then escaped for
    // use inside the literal's parentheses.
    const Bytes escaped = escapePostScript(encodeEngineString(newText, found->bytes));
    Bytes out;
    out.reserve(bytes.size() + escaped.size());
    // Keeps everything through the '(' and, after the new content, everything from the ')' on.
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(found->open + 1));
    out.insert(out.end(), escaped.begin(), escaped.end());
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(found->close), bytes.end());

    const auto newLength = static_cast<std::int64_t>(newText.size());
    const auto previous = static_cast<std::int64_t>(oldLength);
    // Each search starts from the start of the spliced data; both runs are measured against the
    // same old length.
    out = replaceRunLengths(std::move(out), "StyleRun", newLength, previous);
    out = replaceRunLengths(std::move(out), "ParagraphRun", newLength, previous);
    return PsBytes(std::move(out));
}

}  // namespace tessaly
