#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsBytes.h"

namespace tessaly {

// Builds engine data text from plain tokens, strings and numbers.
class PsdEngineWriter {
public:
    // Appends ASCII text as it is.
    void ascii(std::string_view text);
    // Appends "(", the escaped bytes FE FF and the text as UTF-16BE, then ")".
    void unicodeString(std::u16string_view text);
    PsBytes takeBytes() { return m_out.takeBytes(); }

private:
    PsBinaryWriter m_out;
};

// A backslash before each "(", ")" and "\"; every other byte unchanged.
std::vector<std::uint8_t> escapePostScript(std::span<const std::uint8_t> bytes);
// The unescaped string bytes of `text` plus "\r", in the byte order of the string it replaces
// (little-endian only when that one starts with FF FE).
std::vector<std::uint8_t> encodeEngineString(std::u16string_view text,
                                             std::span<const std::uint8_t> previous);
// Integral values in plain decimal, others in their shortest round-trip form; NaN and infinities as 0.
std::string engineNumber(double x);

}  // namespace tessaly
