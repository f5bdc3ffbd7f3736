#pragma once

#include <cstdint>
#include <string_view>

#include "primitives/PsBinaryWriter.h"

namespace tessaly {

// Writes a length field of 4 bytes (8 when large), refusing a value the field cannot hold:
// a truncated length would silently corrupt everything after it.
void writeCheckedLength(PsBinaryWriter& writer, std::uint64_t length, bool large, std::string_view label);

// Writes a length-prefixed section in place: a placeholder length, the content written by
// `writeContent(writer)`, then the real length, so the content is never copied.
template <typename WriteContent>
void writeLengthPrefixed(PsBinaryWriter& writer, bool large, std::string_view label,
                         WriteContent&& writeContent);

// Refuses a length the field cannot hold, as writeCheckedLength does.
void requireLengthFits(std::uint64_t length, bool large, std::string_view label);

template <typename WriteContent>
void writeLengthPrefixed(PsBinaryWriter& writer, bool large, std::string_view label,
                         WriteContent&& writeContent) {
    const std::int64_t field = writer.length();
    writer.writeLength(0, large);
    writeContent(writer);
    const auto length = static_cast<std::uint64_t>(writer.length() - field - (large ? 8 : 4));
    requireLengthFits(length, large, label);
    if (large) {
        writer.patchUint64(field, length);
    } else {
        writer.patchUint32(field, static_cast<std::uint32_t>(length));
    }
}

}  // namespace tessaly
