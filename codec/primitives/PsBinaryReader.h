#pragma once

#include <cstdint>
#include <string>

#include "primitives/PsBytes.h"
#include "primitives/PsExceptions.h"

namespace tessaly {

// A big-endian cursor over immutable bytes. Every read checks the bytes that remain
// first, so a failed read leaves the position unchanged; faults carry absolute offsets.
class PsBinaryReader {
public:
    explicit PsBinaryReader(PsBytes bytes, std::int64_t baseOffset = 0);

    const PsBytes& bytes() const { return m_bytes; }
    std::int64_t baseOffset() const { return m_baseOffset; }
    std::int64_t position() const { return m_position; }
    std::int64_t length() const { return static_cast<std::int64_t>(m_bytes.size()); }
    std::int64_t remaining() const { return length() - m_position; }
    // The absolute offset of the next byte.
    std::int64_t absoluteOffset() const { return m_baseOffset + m_position; }

    std::uint8_t readUint8();
    std::uint16_t readUint16();
    std::int16_t readInt16();
    std::uint32_t readUint32();
    std::int32_t readInt32();
    // The 64 bits as a signed value: 2^63 and above come out negative.
    std::int64_t readUint64();
    std::int64_t readInt64();
    double readFloat32();
    double readFloat64();
    // n bytes, one Latin-1 character each.
    std::string readString(std::int64_t n);
    // A copy of the next n bytes.
    PsBytes readBytes(std::int64_t n);
    // The next n bytes, sharing storage.
    PsBytes readView(std::int64_t n);
    PsBinaryReader readReader(std::int64_t n);
    void skip(std::int64_t n);
    // A section length (8 bytes when large), checked against the bytes that remain.
    std::int64_t readLength(const std::string& label, bool large);

    // Throws a PsFormatException at the current position with this reader's bytes as source.
    [[noreturn]] void fail(const std::string& message) const;

private:
    void require(std::int64_t n) const;
    const std::uint8_t* take(std::int64_t n);

    PsBytes m_bytes;
    std::int64_t m_baseOffset;
    std::int64_t m_position = 0;
};

} // namespace tessaly
