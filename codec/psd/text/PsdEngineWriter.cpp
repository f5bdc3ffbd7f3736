/*
 * Produces engine data text. PsdEngineWriter streams raw ASCII and parenthesised UTF-16BE strings
 * into a binary buffer. The free functions escape string bytes, encode replacement text in the
 * byte order of an existing string, and format reals the way engine data writes numbers.
 */
#include "psd/text/PsdEngineWriter.h"

#include <array>
#include <charconv>
#include <cmath>

namespace tessaly {

namespace {

bool needsEscape(std::uint8_t c) {
    return c == '(' || c == ')' || c == '\\';
}

void appendEscaped(PsBinaryWriter& out, std::uint8_t c) {
    if (needsEscape(c)) out.writeUint8('\\');
    out.writeUint8(c);
}

// "2.5e-08" as engine data writes it: "2.5e-8".
std::string withShortExponent(std::string_view text) {
    // The input is scientific to_chars output, which always contains an "e".
    const std::size_t e = text.find('e');
    std::string result(text.substr(0, e + 1));
    std::size_t i = e + 1;
    // A minus sign is kept and a plus dropped; then leading exponent zeros are skipped while at
    // least one digit remains, so "2.5e-08" becomes "2.5e-8".
    if (text[i] == '-') result += text[i++];
    if (text[i] == '+') ++i;
    while (i + 1 < text.size() && text[i] == '0') ++i;
    result += text.substr(i);
    return result;
}

}  // namespace

void PsdEngineWriter::ascii(std::string_view text) {
    m_out.writeString(text);
}

void PsdEngineWriter::unicodeString(std::u16string_view text) {
    m_out.writeUint8('(');
    // The byte-order mark bytes are never parentheses or backslashes, so they go out without
    // escaping.
    m_out.writeUint8(0xFE);
    m_out.writeUint8(0xFF);
    for (char16_t unit : text) {
        // Each code unit is split high byte first and each byte escaped on its own: "(" (U+0028)
        // becomes 00 5C 28.
        appendEscaped(m_out, static_cast<std::uint8_t>(unit >> 8));
        appendEscaped(m_out, static_cast<std::uint8_t>(unit & 0xFF));
    }
    m_out.writeUint8(')');
}

std::vector<std::uint8_t> escapePostScript(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (std::uint8_t c : bytes) {
        if (needsEscape(c)) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::vector<std::uint8_t> encodeEngineString(std::u16string_view text,
                                             std::span<const std::uint8_t> previous) {
    // Any previous string that is empty, shorter than two bytes or starts otherwise is treated as
    // big-endian.
    const bool littleEndian = previous.size() >= 2 && previous[0] == 0xFF && previous[1] == 0xFE;
    std::vector<std::uint8_t> out;
    // Two bytes per code unit, plus two for the mark and two for the trailing "\r".
    out.reserve(2 * text.size() + 4);
    out.push_back(littleEndian ? 0xFF : 0xFE);
    out.push_back(littleEndian ? 0xFE : 0xFF);
    auto append = [&](char16_t unit) {
        const auto high = static_cast<std::uint8_t>(unit >> 8);
        const auto low = static_cast<std::uint8_t>(unit & 0xFF);
        out.push_back(littleEndian ? low : high);
        out.push_back(littleEndian ? high : low);
    };
    for (char16_t unit : text) append(unit);
    append(u'\r');
    return out;
}

std::string engineNumber(double x) {
    if (!std::isfinite(x)) return "0";
    std::array<char, 400> buffer{};
    const auto write = [&](auto... format) {
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, format...);
        return std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    };
    // Integral values below 2^63 in magnitude print through int64 with no decimal point, so 3.0
    // gives "3" and -0.0 gives "0"; larger ones use fixed form, whose at most 309 digits fit the
    // 400-byte buffer.
    if (x == std::round(x)) {
        if (std::fabs(x) < 9223372036854775808.0) return std::to_string(static_cast<std::int64_t>(x));
        return std::string(write(std::chars_format::fixed));
    }
    // Below 1e-6 in magnitude the fixed form would carry long runs of zeros, so scientific form is
    // used instead: 2.5e-8 gives "2.5e-8", while 0.1 stays "0.1".
    if (std::fabs(x) < 1e-6) return withShortExponent(write(std::chars_format::scientific));
    return std::string(write(std::chars_format::fixed));
}

}  // namespace tessaly
