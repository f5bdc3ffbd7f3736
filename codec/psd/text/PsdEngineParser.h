#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psd/text/PsdEngineValue.h"

namespace tessaly {

// Reads the PostScript-like text engine data. Syntax faults raise PsMalformedDataError with
// messages such as "Empty EngineData token"; the parser keeps no partial result.
class PsdEngineParser {
public:
    static constexpr int kMaxDepth = 64;

    // The bytes must outlive the parser.
    explicit PsdEngineParser(std::span<const std::uint8_t> data, std::size_t position = 0);

    std::size_t position() const { return m_position; }

    // The first value of the data; whatever follows it is ignored.
    PsdEngineValue parse();
    // The literal string starting exactly at the position; leaves the position behind its ")".
    std::vector<std::uint8_t> readLiteralString();

private:
    PsdEngineValue readValue();
    PsdEngineValue readDictionary();
    PsdEngineValue readArray();
    PsdEngineValue readToken();
    std::string readName();
    void skipWhitespaceAndComments();
    void enter();
    bool at(char c) const { return m_position < m_data.size() && m_data[m_position] == c; }
    bool atEnd() const { return m_position >= m_data.size(); }

    std::span<const std::uint8_t> m_data;
    std::size_t m_position;
    int m_depth = 0;
};

bool isEngineWhitespace(std::uint8_t byte);
bool isEngineDelimiter(std::uint8_t byte);
// Whether the bytes at `position` spell `name` and are followed by a delimiter or the end.
bool matchesEngineName(std::span<const std::uint8_t> bytes, std::size_t position, std::string_view name);
// The position of the "/" of the first whole "/name" at or after `start` outside literal strings.
std::optional<std::size_t> findEngineName(std::span<const std::uint8_t> bytes, std::string_view name,
                                          std::size_t start = 0);
// The position behind the literal string at `position`, or the data length when it is malformed.
std::size_t skipEngineLiteralString(std::span<const std::uint8_t> bytes, std::size_t position);

// The text of a string value: UTF-16 behind a byte-order mark, else one character per byte.
std::optional<std::u16string> decodeEngineString(const PsdEngineValue& value);
std::u16string decodeEngineString(std::span<const std::uint8_t> bytes);
std::u16string withoutTerminalNull(std::u16string text);
// Drops one trailing U+0000, then one trailing "\r".
std::u16string withoutEngineTerminator(std::u16string text);

}  // namespace tessaly
