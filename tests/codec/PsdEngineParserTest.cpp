/*
 * Exercises the EngineData parser and its helper functions through small wrappers that view a
 * string as bytes, parse it, and turn exceptions into comparable strings. Parameterized suites fix
 * how each bare token is classified, which message each syntax error raises, and how
 * literal-string escapes resolve. Plain tests cover duplicate keys, the nesting limit, trailing
 * content, byte-order-mark decoding, terminator removal and the raw-byte name scanner, which is
 * checked against the parser so both agree on where a literal string ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "primitives/PsExceptions.h"
#include "psd/text/PsdEngineParser.h"

namespace tessaly {
namespace {

using namespace std::string_literals;

// Views the string's bytes without copying, so the span is only valid while the source text is
// alive.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PsdEngineValue parse(std::string_view text) {
    return PsdEngineParser(bytesOf(text)).parse();
}

// Reader exceptions get a "reader error: " prefix so they stay distinct from malformed-data
// errors, whose message is returned bare; a successful parse yields "no error".
std::string parseError(std::string_view text) {
    try {
        parse(text);
    } catch (const PsFormatException& e) {
        return "reader error: " + std::string(e.what());
    } catch (const PsMalformedDataError& e) {
        return e.what();
    }
    return "no error";
}

std::string stringBytes(const PsdEngineValue& value) {
    const auto* string = value.get<PsdEngineString>();
    return string ? std::string(string->bytes.begin(), string->bytes.end()) : "<not a string>";
}

TEST(PsdEngineParser, ReadsEveryValueKind) {
    // The std::string literal suffix keeps the embedded zero bytes of the UTF-16 text, and the
    // leading newlines and tabs check that whitespace around containers is skipped.
    const std::string data =
        "\n\n<<\n\t/EngineDict\n\t<<\n\t\t/Editor << /Text (\xFE\xFF\0H\0i\0\r) >>\n"
        "\t\t/N null /T true /F false /I -3 /R 0.5 /W Helvetica /Name /Hrzn /Empty / /E [ ]\n"
        "\t>>\n>>"s;
    const PsdEngineValue root = parse(data);
    const auto* engine = root.get<PsdEngineDictionary>()->dictionary("EngineDict");
    ASSERT_NE(engine, nullptr);
    const auto* text = engine->dictionary("Editor")->find("Text");
    // The FE FF mark makes the bytes decode big-endian, and decoding keeps the trailing carriage
    // return.
    EXPECT_EQ(decodeEngineString(*text), u"Hi\r");
    EXPECT_TRUE(engine->find("N")->isNull());
    EXPECT_EQ(*engine->find("T")->get<bool>(), true);
    EXPECT_EQ(*engine->find("F")->get<bool>(), false);
    EXPECT_EQ(*engine->find("I")->get<std::int64_t>(), -3);
    EXPECT_EQ(*engine->find("R")->get<double>(), 0.5);
    EXPECT_EQ(engine->find("W")->get<PsdEngineWord>()->text, "Helvetica");
    EXPECT_EQ(engine->find("Name")->get<PsdEngineName>()->text, "Hrzn");
    EXPECT_EQ(engine->find("Empty")->get<PsdEngineName>()->text, "");
    EXPECT_TRUE(engine->array("E")->empty());
    EXPECT_EQ(engine->keyAt(0), "Editor");
}

using Storage = PsdEngineValue::Storage;

struct TokenCase {
    const char* token;
    Storage expected;
};

class PsdEngineParserToken : public testing::TestWithParam<TokenCase> {};

TEST_P(PsdEngineParserToken, ReadsAsTheRightKind) {
    const Storage actual = parse(GetParam().token).storage();
    const Storage& expected = GetParam().expected;
    ASSERT_EQ(actual.index(), expected.index()) << GetParam().token;
    // NaN never equals itself, so a NaN expectation is checked with isnan instead of equality.
    if (const auto* real = std::get_if<double>(&expected); real && std::isnan(*real)) {
        EXPECT_TRUE(std::isnan(std::get<double>(actual)));
    } else {
        EXPECT_EQ(actual, expected) << GetParam().token;
    }
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The minimum signed 64-bit value stays an integer, and one past the maximum falls back to a
// double. A hex literal wider than 64 bits, malformed numbers, "inf" and "True" stay words. An
// overflowing exponent gives infinity and an underflowing one gives zero. The vertical tab is not
// a delimiter, so it forms a word of its own.
INSTANTIATE_TEST_SUITE_P(
    Tokens, PsdEngineParserToken,
    testing::Values(TokenCase{"12", std::int64_t{12}}, TokenCase{"-3", std::int64_t{-3}},
                    TokenCase{"+7", std::int64_t{7}}, TokenCase{"0x1F", std::int64_t{31}},
                    TokenCase{"-0x10", std::int64_t{-16}},
                    TokenCase{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                    TokenCase{"9223372036854775808", 9223372036854775808.0}, TokenCase{".5", 0.5},
                    TokenCase{"5.", 5.0}, TokenCase{"-2.5E-2", -0.025}, TokenCase{"1e3", 1000.0},
                    TokenCase{"NaN", std::nan("")}, TokenCase{"-Infinity", -kInfinity},
                    TokenCase{"1e400", kInfinity}, TokenCase{"-1e-400", -0.0}, TokenCase{"0.0000e999", 0.0},
                    TokenCase{"inf", PsdEngineWord{"inf"}}, TokenCase{"0x", PsdEngineWord{"0x"}},
                    TokenCase{"0x1G", PsdEngineWord{"0x1G"}},
                    TokenCase{"0x10000000000000000", PsdEngineWord{"0x10000000000000000"}},
                    TokenCase{"1.2.3", PsdEngineWord{"1.2.3"}}, TokenCase{"e5", PsdEngineWord{"e5"}},
                    TokenCase{"1e", PsdEngineWord{"1e"}}, TokenCase{".", PsdEngineWord{"."}},
                    TokenCase{"-", PsdEngineWord{"-"}}, TokenCase{"True", PsdEngineWord{"True"}},
                    TokenCase{"null", std::monostate{}}, TokenCase{"\x0B", PsdEngineWord{"\x0B"}}));

TEST(PsdEngineParser, RepeatedKeyKeepsFirstPositionAndLastValue) {
    // "A" appears again after "B", so it keeps index 0 but takes the later value 3, leaving two
    // entries.
    const PsdEngineValue small = parse("<< /A 1 /B 2 /A 3 >>");
    const auto& dictionary = *small.get<PsdEngineDictionary>();
    ASSERT_EQ(dictionary.size(), 2u);
    EXPECT_EQ(dictionary.keyAt(0), "A");
    EXPECT_EQ(dictionary.valueAt(0), PsdEngineValue(std::int64_t{3}));
    EXPECT_EQ(dictionary.keyAt(1), "B");

    // Large dictionaries are searched through their sorted index.
    std::string text = "<<";
    // Keys go from K40 down to K1, the reverse of sorted order, and the two repeats then update K7
    // and K40 in place, so K40 stays first with value 4000.
    for (int i = 40; i > 0; --i) text += " /K" + std::to_string(i) + " " + std::to_string(i);
    text += " /K7 700 /K40 4000 >>";
    const PsdEngineValue large = parse(text);
    const auto& indexed = *large.get<PsdEngineDictionary>();
    ASSERT_EQ(indexed.size(), 40u);
    EXPECT_EQ(indexed.keyAt(0), "K40");
    EXPECT_EQ(indexed.valueAt(0), PsdEngineValue(std::int64_t{4000}));
    EXPECT_EQ(indexed.keyAt(39), "K1");
    EXPECT_EQ(*indexed.find("K7")->get<std::int64_t>(), 700);
    EXPECT_EQ(*indexed.find("K23")->get<std::int64_t>(), 23);
    EXPECT_EQ(indexed.find("K41"), nullptr);
}

struct ErrorCase {
    const char* input;
    const char* message;
};

class PsdEngineParserError : public testing::TestWithParam<ErrorCase> {};

TEST_P(PsdEngineParserError, FailsWithItsMessage) {
    EXPECT_EQ(parseError(GetParam().input), GetParam().message) << GetParam().input;
}

// None of these messages has the reader prefix, so each one comes from a malformed-data error. A
// stray "]" or "<abc>" reads as an empty token. "(a(b)" counts the inner parenthesis and never
// closes, and a backslash as the last byte leaves nothing to escape.
INSTANTIATE_TEST_SUITE_P(Syntax, PsdEngineParserError,
                         testing::Values(ErrorCase{"<< /A >>", "Empty EngineData token"},
                                         ErrorCase{"<< A 1 >>", "Expected EngineData dictionary key"},
                                         ErrorCase{"<< /A 1", "Expected EngineData dictionary key"},
                                         ErrorCase{"<< /A 1 >", "Expected EngineData dictionary key"},
                                         ErrorCase{"[ 1 2", "Unterminated EngineData array"},
                                         ErrorCase{"", "Missing EngineData value"},
                                         ErrorCase{"  % nothing but a comment", "Missing EngineData value"},
                                         ErrorCase{"<< /A", "Missing EngineData value"},
                                         ErrorCase{"]", "Empty EngineData token"},
                                         ErrorCase{"<abc>", "Empty EngineData token"},
                                         ErrorCase{"(abc", "Unterminated EngineData string"},
                                         ErrorCase{"(a(b)", "Unterminated EngineData string"},
                                         ErrorCase{"(abc\\", "Truncated EngineData escape"}));

std::string nested(int depth, std::string_view open, std::string_view close, std::string_view inner) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(PsdEngineParser, NestingIsLimitedTo64Containers) {
    // Sixty-four arrays pass, and so do 63 dictionaries around one more array, so both kinds of
    // container count toward the same limit of 64.
    EXPECT_EQ(parseError(nested(64, "[", "]", "")), "no error");
    EXPECT_EQ(parseError(nested(63, "<< /A ", ">>", "[ ]")), "no error");
    const char* message = "EngineData nesting exceeds the supported depth";
    EXPECT_EQ(parseError(nested(65, "[", "]", "")), message);
    // Even at 100000 levels the depth error is the one reported, and the unclosed case shows the
    // limit is hit before the missing brackets are noticed.
    EXPECT_EQ(parseError(nested(100000, "[", "]", "")), message);
    EXPECT_EQ(parseError(nested(100000, "<< /A ", ">>", "1")), message);
    EXPECT_EQ(parseError(nested(100000, "[ ", "", "")), message) << "unclosed as well";
}

TEST(PsdEngineParser, IgnoresCommentsAndWhatFollowsTheFirstValue) {
    // A comment runs from the percent sign to the next CR or LF. Once the first value is complete
    // the parser reads no further, so the stray brackets and parentheses after it raise no error.
    const PsdEngineValue value = parse("% a comment line\r<< % inline\n/A 1 >> ]] garbage ((");
    EXPECT_EQ(value.get<PsdEngineDictionary>()->size(), 1u);
    EXPECT_TRUE(parse("%c\n<<>>\x01\x02").get<PsdEngineDictionary>() != nullptr);
}

struct StringCase {
    std::string input;
    std::string bytes;
};

class PsdEngineParserString : public testing::TestWithParam<StringCase> {};

TEST_P(PsdEngineParserString, ProcessesEscapes) {
    EXPECT_EQ(stringBytes(parse(GetParam().input)), GetParam().bytes) << GetParam().input;
}

// Octal escapes take at most three digits, so "\0053" gives byte 5 then '3', and "\777" keeps only
// the low eight bits of 511, which is 0xFF. An unknown escape yields the character itself. A
// backslash before LF, CRLF or CR removes just that one break. Balanced parentheses, zero bytes
// and 0xFF pass through unchanged.
INSTANTIATE_TEST_SUITE_P(Escapes, PsdEngineParserString,
                         testing::Values(StringCase{"(a\\(b)", "a(b"}, StringCase{"(a(b)c)", "a(b)c"},
                                         StringCase{"(\\101)", "A"},
                                         StringCase{"(\\0053)",
                                                    "\x05"
                                                    "3"},
                                         StringCase{"(\\7)", "\x07"}, StringCase{"(\\777)", "\xFF"},
                                         StringCase{"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
                                         StringCase{"(\\\\\\)\\q)", "\\)q"}, StringCase{"(a\\\nb)", "ab"},
                                         StringCase{"(a\\\r\nb)", "ab"}, StringCase{"(a\\\rb)", "ab"},
                                         StringCase{"(a\\\n\nb)", "a\nb"},
                                         StringCase{"(\r\n\0\xFF)"s, "\r\n\0\xFF"s}, StringCase{"()", ""}));

TEST(PsdEngineParser, ReadsALiteralStringAtAnyPosition) {
    const std::string data = "xx(a(b)\\)c) rest";
    // Reading starts at offset 2, the opening parenthesis. The escaped parenthesis is data, so
    // reading ends just past the final one, at offset 11.
    PsdEngineParser parser(bytesOf(data), 2);
    EXPECT_EQ(parser.readLiteralString(), (std::vector<std::uint8_t>{'a', '(', 'b', ')', ')', 'c'}));
    EXPECT_EQ(parser.position(), 11u);
    PsdEngineParser misplaced(bytesOf(data), 0);
    EXPECT_THROW(misplaced.readLiteralString(), PsMalformedDataError);
}

TEST(PsdEngineText, DecodesByByteOrderMark) {
    using Bytes = std::vector<std::uint8_t>;
    // FE FF selects big-endian and the odd trailing byte is dropped, giving "A". The next case's
    // FF FE selects little-endian.
    EXPECT_EQ(decodeEngineString(Bytes{0xFE, 0xFF, 0x00, 0x41, 0x00}), u"A");
    EXPECT_EQ(decodeEngineString(Bytes{0xFF, 0xFE, 0x41, 0x00, 0x3D, 0xD8, 0x7D, 0xDC}), u"A\U0001F47D");
    EXPECT_EQ(decodeEngineString(Bytes{0xFE, 0xFF, 0xDC, 0x00}), std::u16string(1, char16_t{0xDC00}));
    // Without a full two-byte mark, each byte maps to the code unit of the same value, so FE
    // becomes U+00FE and E9 becomes U+00E9.
    EXPECT_EQ(decodeEngineString(Bytes{0xFE}), u"\u00FE");
    EXPECT_EQ(decodeEngineString(Bytes{0x61, 0xE9}), u"a\u00E9");
    EXPECT_EQ(decodeEngineString(Bytes{0xFE, 0xFF}), u"");
    EXPECT_EQ(decodeEngineString(PsdEngineValue(std::int64_t{1})), std::nullopt);
}

TEST(PsdEngineText, RemovesOneTerminator) {
    // A trailing "\r\0" pair is removed whole. Otherwise only the last carriage return or zero
    // unit goes, so "\r\r" keeps one carriage return and "\0\0" keeps one zero.
    EXPECT_EQ(withoutEngineTerminator(u"abc\r\0"s), u"abc");
    EXPECT_EQ(withoutEngineTerminator(u"abc\r\r"), u"abc\r");
    EXPECT_EQ(withoutEngineTerminator(u"abc\0\0"s), u"abc\0"s);
    EXPECT_EQ(withoutEngineTerminator(u""), u"");
    EXPECT_EQ(withoutTerminalNull(u"ab\r\0"s), u"ab\r");
}

TEST(PsdEngineScan, FindsWholeNamesOutsideStrings) {
    const std::string data = "/StyleRunArray 1 (/StyleRun \\) /StyleRun) /StyleRun<< >> /StyleRun";
    const auto bytes = bytesOf(data);
    // Matches inside the parenthesized string are skipped, even past its escaped parenthesis.
    // "/StyleRunArray" is no whole-name match for "StyleRun", so the first hit is the name
    // followed directly by "<<".
    EXPECT_EQ(findEngineName(bytes, "StyleRun"), data.find("/StyleRun<<"));
    EXPECT_EQ(findEngineName(bytes, "StyleRun", 45), data.rfind("/StyleRun")) << "a name at the very end";
    EXPECT_EQ(findEngineName(bytes, "StyleRunArray"), 0u);
    EXPECT_EQ(findEngineName(bytes, "Style"), std::nullopt);
    EXPECT_EQ(findEngineName(bytesOf("(unclosed /Text"), "Text"), std::nullopt);
    EXPECT_FALSE(matchesEngineName(bytes, data.size() + 1, ""));
    EXPECT_TRUE(matchesEngineName(bytes, data.size(), ""));
}

TEST(PsdEngineScan, SkipsLiteralStringsLikeTheParserReadsThem) {
    // The parser reads each sample once, and the scanner must stop at the same offset for nesting,
    // escaped parentheses and line breaks, octal escapes and the empty string.
    for (const std::string data : {"(a(b)c) x", "(a\\)b) x", "(a\\\r\n) x", "(\\0053) x", "() x"}) {
        PsdEngineParser parser(bytesOf(data));
        parser.readLiteralString();
        EXPECT_EQ(skipEngineLiteralString(bytesOf(data), 0), parser.position()) << data;
    }
    // With no closing parenthesis the scanner returns the input length: 7 here, and 4 for "ab(c".
    EXPECT_EQ(skipEngineLiteralString(bytesOf("(a(b) x"), 0), 7u);
    EXPECT_EQ(skipEngineLiteralString(bytesOf("ab(c"), 1), 4u);
    // The percent sign and the zero byte end a token, but the vertical tab does not.
    EXPECT_TRUE(isEngineDelimiter('%') && isEngineDelimiter(0) && !isEngineDelimiter(0x0B));
}

}  // namespace
}  // namespace tessaly
