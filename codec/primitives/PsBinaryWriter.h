#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/PsBytes.h"

namespace tessaly {

// A growable big-endian byte buffer: capacity starts at 256 and doubles.
class PsBinaryWriter {
public:
    PsBinaryWriter();

    std::int64_t length() const { return m_length; }
    std::int64_t capacity() const { return static_cast<std::int64_t>(m_buffer.size()); }

    void writeUint8(std::uint64_t v);
    void writeUint16(std::uint64_t v);
    void writeInt16(std::int64_t v) { writeUint16(static_cast<std::uint64_t>(v)); }
    void writeUint32(std::uint64_t v);
    void writeInt32(std::int64_t v) { writeUint32(static_cast<std::uint64_t>(v)); }
    void writeUint64(std::uint64_t v);
    void writeFloat32(double x);
    void writeFloat64(double x);
    // No range check: callers check the value against the field width.
    void writeLength(std::uint64_t v, bool large);
    // One byte per character (Latin-1 bytes as they are).
    void writeString(std::string_view s);
    // One byte per UTF-16 code unit: its low 8 bits.
    void writeString(std::u16string_view s);
    // Each UTF-16 code unit as 16 bits: UTF-16BE text.
    void writeUint16List(std::u16string_view s);
    void writeBytes(std::span<const std::uint8_t> bytes);
    void writeZeros(std::int64_t n);

    // Overwrites bytes already written, for length fields known only afterwards.
    void patchUint32(std::int64_t position, std::uint32_t v);
    void patchUint64(std::int64_t position, std::uint64_t v);

    // The written bytes; the writer is empty (capacity 0) afterwards.
    PsBytes takeBytes();

private:
    std::uint8_t* reserve(std::int64_t n);

    std::vector<std::uint8_t> m_buffer;
    std::int64_t m_length = 0;
};

} // namespace tessaly
