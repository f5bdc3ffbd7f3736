/*
 * Parses EngineData, a text syntax of <<…>> dictionaries, […] arrays, parenthesised literal
 * strings, /names and bare tokens, into PsdEngineValue trees. PsdEngineParser holds a borrowed
 * byte span and a position, and descends recursively from readValue, which chooses by the first
 * byte after whitespace and % comments. Dictionaries and arrays count their nesting depth against
 * kMaxDepth. A bare token becomes a boolean, null, a 64-bit integer, a double or a word, tried in
 * that order. Free functions find a /name without parsing, stepping over literal strings so text
 * inside them never matches, and decode string bytes as UTF-16 when a byte-order mark is present,
 * or one unit per byte otherwise.
 */
#include "psd/text/PsdEngineParser.h"

#include <array>
#include <charconv>
#include <limits>

#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

// Bit flags, so one table entry answers every class question for a byte.
enum ByteClass : std::uint8_t { kWhitespace = 1, kDelimiter = 2, kStringSpecial = 4 };

constexpr std::array<std::uint8_t, 256> makeByteClasses() {
    std::array<std::uint8_t, 256> classes{};
    // The explicit length 6 keeps the leading NUL, which a view built from the bare literal would
    // stop at.
    for (char c : std::string_view("\0\t\n\f\r ", 6)) classes[static_cast<std::uint8_t>(c)] |= kWhitespace;
    // The delimiters are all the whitespace bytes plus %()/<>[]{}; the explicit length 16 includes
    // the NUL for the same reason.
    for (char c : std::string_view("\0\t\n\f\r %()/<>[]{}", 16)) {
        classes[static_cast<std::uint8_t>(c)] |= kDelimiter;
    }
    // There is no NUL here, so the literal's own length is correct.
    for (char c : std::string_view("()\\")) classes[static_cast<std::uint8_t>(c)] |= kStringSpecial;
    return classes;
}

constexpr std::array<std::uint8_t, 256> kByteClasses = makeByteClasses();

[[noreturn]] void fail(const char* message) {
    throw PsMalformedDataError(message);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isOctal(std::uint8_t c) {
    return c >= '0' && c <= '7';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string_view withoutSign(std::string_view t) {
    return !t.empty() && (t[0] == '+' || t[0] == '-') ? t.substr(1) : t;
}

std::size_t countDigits(std::string_view t, std::size_t from) {
    std::size_t i = from;
    while (i < t.size() && isDigit(t[i])) ++i;
    return i - from;
}

// Optional sign, then decimal digits or 0x and hexadecimal digits, within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view t) {
    const std::string_view body = withoutSign(t);
    // Reads t[0] without a check; the caller readToken never passes an empty token.
    const bool negative = t[0] == '-';
    std::int64_t value = 0;
    std::from_chars_result result{};
    // At least one digit must follow 0x: "0x" alone falls through to the decimal check and fails
    // it.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        for (char c : body.substr(2)) {
            if (!isHexDigit(c)) return std::nullopt;
        }
        std::uint64_t magnitude = 0;
        result = std::from_chars(body.data() + 2, body.data() + body.size(), magnitude, 16);
        constexpr auto limit = std::uint64_t{1} << 63;
        // A magnitude of 2^63 is allowed only with a minus sign, where it is the most negative
        // 64-bit value.
        if (result.ec != std::errc{} || magnitude > limit || (magnitude == limit && !negative)) {
            return std::nullopt;
        }
        // Negates in unsigned arithmetic, then converts: a magnitude of 5 with a minus sign gives
        // -5.
        return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }
    // Only plain digits pass here; "1.5" and "1e3" are left for the real-number check.
    if (body.empty() || countDigits(body, 0) != body.size()) return std::nullopt;
    // std::from_chars rejects a leading '+', so it is removed, while '-' stays because from_chars
    // accepts it for signed types.
    const std::string_view digits = t[0] == '+' ? body : t;
    result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An out-of-range decimal fails here and goes on to the real-number check:
    // "99999999999999999999" becomes a double.
    if (result.ec != std::errc{}) return std::nullopt;
    return value;
}

// Optional sign, digits with optional fraction and exponent (".5" and "5." included), NaN, Infinity.
bool isRealLiteral(std::string_view t) {
    const std::string_view body = withoutSign(t);
    if (body == "NaN" || body == "Infinity") return true;
    std::size_t i = countDigits(body, 0);
    std::size_t mantissaDigits = i;
    if (i < body.size() && body[i] == '.') {
        const std::size_t fraction = countDigits(body, i + 1);
        mantissaDigits += fraction;
        i += 1 + fraction;
    }
    // The mantissa needs at least one digit, so "." or "e5" alone is not a real number.
    if (mantissaDigits == 0) return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        const std::size_t exponent = countDigits(body, i);
        // An exponent marker with no digits, as in "1e", makes the token a word.
        if (exponent == 0) return false;
        i += exponent;
    }
    // Trailing characters, as in "1.5x", also make the token a word.
    return i == body.size();
}

// Whether a real literal that does not fit a double is too large (rather than too small).
bool overflows(std::string_view body) {
    // scale is the decimal position of the first significant digit. For "0.001e400", skipping
    // zeros gives -2, and -2 + 400 > 0, so it overflows; "123e-5" gives 3 - 5 < 0, so it
    // underflows.
    std::int64_t scale = 0;
    std::size_t i = 0;
    while (i < body.size() && body[i] == '0') ++i;
    const std::size_t integerDigits = countDigits(body, i);
    if (integerDigits > 0) {
        scale = static_cast<std::int64_t>(integerDigits);
    } else if (i < body.size() && body[i] == '.') {
        std::size_t j = i + 1;
        while (j < body.size() && body[j] == '0') ++j;
        scale = -static_cast<std::int64_t>(j - i - 1);
    }
    const std::size_t e = body.find_first_of("eE");
    // Without an exponent, a literal that fails to fit can only be too large if it has integer
    // digits.
    if (e == std::string_view::npos) return scale > 0;
    std::int64_t exponent = 0;
    std::string_view digits = body.substr(e + 1);
    const bool negative = !digits.empty() && digits[0] == '-';
    digits = withoutSign(digits);
    // Exponents beyond this bound decide the outcome on their own.
    if (std::from_chars(digits.data(), digits.data() + digits.size(), exponent).ec != std::errc{}) {
        exponent = std::numeric_limits<std::int32_t>::max();
    }
    // Clamping keeps scale plus exponent well within 64 bits.
    exponent = std::min<std::int64_t>(exponent, std::numeric_limits<std::int32_t>::max());
    return scale + (negative ? -exponent : exponent) > 0;
}

double parseReal(std::string_view t) {
    // Removes '+' for the same reason as in parseInteger.
    const std::string_view text = t[0] == '+' ? t.substr(1) : t;
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc{}) return value;
    const bool negative = t[0] == '-';
    // from_chars reports out of range both for huge and for tiny values; overflows decides between
    // infinity and zero, and the sign is applied afterwards.
    const double magnitude = overflows(withoutSign(t)) ? std::numeric_limits<double>::infinity() : 0.0;
    return negative ? -magnitude : magnitude;
}

// The order decides ambiguous tokens: "1" becomes an integer rather than a real, and "true" a
// boolean rather than a word.
PsdEngineValue tokenValue(std::string_view t) {
    if (t == "true") return PsdEngineValue(true);
    if (t == "false") return PsdEngineValue(false);
    if (t == "null") return PsdEngineValue();
    if (const auto integer = parseInteger(t)) return PsdEngineValue(*integer);
    if (isRealLiteral(t)) return PsdEngineValue(parseReal(t));
    return PsdEngineValue(PsdEngineWord{std::string(t)});
}

// One escape after a backslash at `position`; returns the position after it.
std::size_t readEscape(std::span<const std::uint8_t> data, std::size_t position,
                       std::vector<std::uint8_t>* out) {
    if (position >= data.size()) fail("Truncated EngineData escape");
    const std::uint8_t c = data[position++];
    int value = c;
    switch (c) {
        // A backslash before a line break is a continuation and adds no byte; \r\n is consumed as
        // one break.
        case '\n':
            return position;
        case '\r':
            if (position < data.size() && data[position] == '\n') ++position;
            return position;
        case 'n':
            value = '\n';
            break;
        case 'r':
            value = '\r';
            break;
        case 't':
            value = '\t';
            break;
        case 'b':
            value = '\b';
            break;
        case 'f':
            value = '\f';
            break;
        default:
            // Any other non-octal byte stands for itself: "\(" yields "(". Octal takes up to three
            // digits: "\101" gives 65, and a value above 255 is cut to its low byte.
            if (!isOctal(c)) break;
            value = c - '0';
            for (int k = 0; k < 2 && position < data.size() && isOctal(data[position]); ++k) {
                value = value * 8 + (data[position++] - '0');
            }
            break;
    }
    if (out) out->push_back(static_cast<std::uint8_t>(value));
    return position;
}

// Reads the literal string at `position` into `out` (or only steps over it when `out` is null);
// returns the position behind its closing parenthesis.
std::size_t scanLiteralString(std::span<const std::uint8_t> data, std::size_t position,
                              std::vector<std::uint8_t>* out) {
    if (position >= data.size() || data[position] != '(') fail("Expected EngineData string");
    ++position;
    // open counts unescaped parentheses, so balanced inner pairs are kept as content: "(a(b)c)"
    // yields a(b)c.
    std::size_t open = 1;
    while (true) {
        const std::size_t runStart = position;
        while (position < data.size() && !(kByteClasses[data[position]] & kStringSpecial)) ++position;
        if (out) out->insert(out->end(), data.begin() + runStart, data.begin() + position);
        if (position >= data.size()) fail("Unterminated EngineData string");
        const std::uint8_t c = data[position++];
        if (c == '\\') {
            position = readEscape(data, position, out);
            continue;
        }
        if (c == '(') {
            ++open;
        } else if (--open == 0) {
            // The outer closing parenthesis ends the string and is not stored; inner ones fall
            // through to the push below.
            return position;
        }
        if (out) out->push_back(c);
    }
}

}  // namespace

bool isEngineWhitespace(std::uint8_t byte) {
    return kByteClasses[byte] & kWhitespace;
}
bool isEngineDelimiter(std::uint8_t byte) {
    return kByteClasses[byte] & kDelimiter;
}

PsdEngineParser::PsdEngineParser(std::span<const std::uint8_t> data, std::size_t position)
    : m_data(data), m_position(position) {}

PsdEngineValue PsdEngineParser::parse() {
    // Also consumes whitespace and comments after the value, so the position ends at the next
    // content or at the end.
    PsdEngineValue value = readValue();
    skipWhitespaceAndComments();
    return value;
}

std::vector<std::uint8_t> PsdEngineParser::readLiteralString() {
    std::vector<std::uint8_t> bytes;
    m_position = scanLiteralString(m_data, m_position, &bytes);
    return bytes;
}

void PsdEngineParser::skipWhitespaceAndComments() {
    while (m_position < m_data.size()) {
        const std::uint8_t c = m_data[m_position];
        if (isEngineWhitespace(c)) {
            ++m_position;
        } else if (c == '%') {
            while (m_position < m_data.size() && m_data[m_position] != '\n' && m_data[m_position] != '\r') {
                ++m_position;
            }
        } else {
            return;
        }
    }
}

void PsdEngineParser::enter() {
    // Bounds recursion on deeply nested input; readDictionary and readArray decrement m_depth when
    // they close.
    if (++m_depth > kMaxDepth) fail("EngineData nesting exceeds the supported depth");
}

PsdEngineValue PsdEngineParser::readValue() {
    skipWhitespaceAndComments();
    if (atEnd()) fail("Missing EngineData value");
    switch (m_data[m_position]) {
        case '<':
            if (m_position + 1 < m_data.size() && m_data[m_position + 1] == '<') return readDictionary();
            // A single '<' falls through to readToken. '<' is a delimiter, so that token is empty
            // and raises "Empty EngineData token".
            break;
        case '[':
            return readArray();
        case '(':
            return PsdEngineValue(PsdEngineString{readLiteralString()});
        case '/':
            return PsdEngineValue(PsdEngineName{readName()});
        default:
            break;
    }
    return readToken();
}

PsdEngineValue PsdEngineParser::readDictionary() {
    enter();
    m_position += 2;
    PsdEngineDictionary dictionary;
    while (true) {
        skipWhitespaceAndComments();
        if (at('>') && m_position + 1 < m_data.size() && m_data[m_position + 1] == '>') break;
        if (!at('/')) fail("Expected EngineData dictionary key");
        std::string key = readName();
        // The key is read before its value is parsed, and entries are appended in file order.
        dictionary.append(std::move(key), readValue());
    }
    m_position += 2;
    --m_depth;
    dictionary.finish();
    return PsdEngineValue(std::move(dictionary));
}

PsdEngineValue PsdEngineParser::readArray() {
    enter();
    ++m_position;
    PsdEngineValue::Array elements;
    while (true) {
        skipWhitespaceAndComments();
        if (atEnd()) fail("Unterminated EngineData array");
        if (at(']')) break;
        elements.push_back(readValue());
    }
    ++m_position;
    --m_depth;
    return PsdEngineValue(std::move(elements));
}

std::string PsdEngineParser::readName() {
    // Steps past the '/'; the name may be empty, as for "/ ".
    const std::size_t start = ++m_position;
    while (m_position < m_data.size() && !isEngineDelimiter(m_data[m_position])) ++m_position;
    return std::string(reinterpret_cast<const char*>(m_data.data()) + start, m_position - start);
}

PsdEngineValue PsdEngineParser::readToken() {
    const std::size_t start = m_position;
    while (m_position < m_data.size() && !isEngineDelimiter(m_data[m_position])) ++m_position;
    if (m_position == start) fail("Empty EngineData token");
    return tokenValue({reinterpret_cast<const char*>(m_data.data()) + start, m_position - start});
}

bool matchesEngineName(std::span<const std::uint8_t> bytes, std::size_t position, std::string_view name) {
    // Compares remaining space rather than adding to position, so a large position cannot
    // overflow.
    if (position > bytes.size() || bytes.size() - position < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (bytes[position + i] != static_cast<std::uint8_t>(name[i])) return false;
    }
    const std::size_t end = position + name.size();
    // The name must end at a delimiter or at the end of the data: searching for Text does not
    // match "/TextData".
    return end == bytes.size() || isEngineDelimiter(bytes[end]);
}

std::optional<std::size_t> findEngineName(std::span<const std::uint8_t> bytes, std::string_view name,
                                          std::size_t start) {
    std::size_t position = start;
    while (position < bytes.size()) {
        const std::uint8_t c = bytes[position];
        if (c == '(') {
            // Literal strings are stepped over, so "(/Text)" inside string content never matches.
            position = skipEngineLiteralString(bytes, position);
            continue;
        }
        if (c == '/' && matchesEngineName(bytes, position + 1, name)) return position;
        ++position;
    }
    return std::nullopt;
}

std::size_t skipEngineLiteralString(std::span<const std::uint8_t> bytes, std::size_t position) {
    try {
        return scanLiteralString(bytes, position, nullptr);
    } catch (const PsMalformedDataError&) {
        // An unterminated or malformed string jumps to the end, so findEngineName finds nothing
        // after it.
        return bytes.size();
    }
}

std::u16string decodeEngineString(std::span<const std::uint8_t> bytes) {
    std::u16string text;
    const bool bigEndian = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    const bool littleEndian = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (!bigEndian && !littleEndian) {
        // Without a byte-order mark, each byte becomes one code unit of the same value.
        text.resize(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) text[i] = bytes[i];
        return text;
    }
    // The mark is excluded and an odd trailing byte is dropped: 5 bytes give 1 unit.
    const std::size_t units = (bytes.size() - 2) / 2;
    text.resize(units);
    const std::size_t high = bigEndian ? 0 : 1;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint8_t* pair = bytes.data() + 2 + 2 * i;
        // high is the index of the more significant byte in each pair, 0 for big-endian and 1 for
        // little-endian.
        text[i] = static_cast<char16_t>(pair[high] << 8 | pair[1 - high]);
    }
    return text;
}

std::optional<std::u16string> decodeEngineString(const PsdEngineValue& value) {
    const auto* string = value.get<PsdEngineString>();
    // Returns no value for anything that is not a literal string.
    if (!string) return std::nullopt;
    return decodeEngineString(string->bytes);
}

std::u16string withoutTerminalNull(std::u16string text) {
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

std::u16string withoutEngineTerminator(std::u16string text) {
    text = withoutTerminalNull(std::move(text));
    // The NUL goes first, then one carriage return: u"Hi\r\0" becomes u"Hi".
    if (!text.empty() && text.back() == u'\r') text.pop_back();
    return text;
}

}  // namespace tessaly
