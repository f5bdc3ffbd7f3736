/*
 * Checks the EngineData writer's number formatting, token and UTF-16 string output, escaping, and
 * re-encoding of text in an earlier string's byte order. A round trip through the parser confirms
 * that written strings read back intact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "psd/text/PsdEngineParser.h"
#include "psd/text/PsdEngineWriter.h"

namespace tessaly {
namespace {

using namespace std::string_literals;
using Bytes = std::vector<std::uint8_t>;

Bytes toVector(const PsBytes& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

struct NumberCase {
    double value;
    const char* text;
};

class PsdEngineNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(PsdEngineNumber, WritesTheShortestForm) {
    EXPECT_EQ(engineNumber(GetParam().value), GetParam().text);
}

// Whole values print without a decimal point, and negative zero prints as "0". Fractions use the
// shortest digits that round-trip. 1.5e-6 stays in plain form while 1e-7 and smaller use an
// exponent. 1e21 prints every digit, and NaN and the infinities print as "0".
INSTANTIATE_TEST_SUITE_P(
    Numbers, PsdEngineNumber,
    testing::Values(NumberCase{12.0, "12"}, NumberCase{-3.0, "-3"}, NumberCase{-0.0, "0"},
                    NumberCase{0.583, "0.583"}, NumberCase{1.33, "1.33"}, NumberCase{-0.5, "-0.5"},
                    NumberCase{128.0 / 255.0, "0.5019607843137255"}, NumberCase{1e-7, "1e-7"},
                    NumberCase{2.5e-8, "2.5e-8"}, NumberCase{-3e-300, "-3e-300"},
                    NumberCase{1.5e-6, "0.0000015"}, NumberCase{1e21, "1000000000000000000000"},
                    NumberCase{std::nan(""), "0"}, NumberCase{std::numeric_limits<double>::infinity(), "0"},
                    NumberCase{-std::numeric_limits<double>::infinity(), "0"}));

TEST(PsdEngineWriter, WritesTokensAndEscapedUnicodeStrings) {
    PsdEngineWriter writer;
    writer.ascii("/Text ");
    writer.unicodeString(u"a(");
    // The string is parenthesized and starts with FE FF, followed by big-endian units. A backslash
    // precedes only the 0x28 byte of '('.
    EXPECT_EQ(toVector(writer.takeBytes()),
              (Bytes{'/', 'T', 'e', 'x', 't', ' ', '(', 0xFE, 0xFF, 0x00, 0x61, 0x00, 0x5C, 0x28, ')'}));
}

TEST(PsdEngineWriter, UnicodeStringsReadBackToTheirText) {
    // U+5C29 and U+285C put backslash and parenthesis bytes into the UTF-16 form.
    const std::u16string text = u"line\r\u5C29\u285C)\\(\0\U0001F47D"s;
    PsdEngineWriter writer;
    writer.unicodeString(text);
    const PsBytes bytes = writer.takeBytes();
    PsdEngineParser parser(bytes.span());
    EXPECT_EQ(decodeEngineString(parser.readLiteralString()), text);
    // The reader must stop exactly at the end, so nothing is left over after the closing
    // parenthesis.
    EXPECT_EQ(parser.position(), bytes.size());
}

TEST(PsdEngineWriter, EscapesOnlyParenthesesAndBackslashes) {
    EXPECT_EQ(escapePostScript(Bytes{'(', 0x00, ')', 0x0A, '\\', 0x0D, 0xFF}),
              (Bytes{'\\', '(', 0x00, '\\', ')', 0x0A, '\\', '\\', 0x0D, 0xFF}));
}

TEST(PsdEngineWriter, EncodesReplacementTextInThePreviousByteOrder) {
    // A previous string starting with FF FE keeps little-endian output. Any other bytes, even a
    // lone FF too short to be a mark, give big-endian with FE FF. Either way a carriage-return
    // unit is appended.
    EXPECT_EQ(encodeEngineString(u"Hi", Bytes{0xFF, 0xFE, 0x41, 0x00}),
              (Bytes{0xFF, 0xFE, 0x48, 0x00, 0x69, 0x00, 0x0D, 0x00}));
    const Bytes bigEndian{0xFE, 0xFF, 0x00, 0x48, 0x00, 0x69, 0x00, 0x0D};
    EXPECT_EQ(encodeEngineString(u"Hi", Bytes{0xFE, 0xFF}), bigEndian);
    EXPECT_EQ(encodeEngineString(u"Hi", Bytes{'a', 'b'}), bigEndian) << "no byte-order mark";
    EXPECT_EQ(encodeEngineString(u"Hi", Bytes{0xFF}), bigEndian);
}

}  // namespace
}  // namespace tessaly
