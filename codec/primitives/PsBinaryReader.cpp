/*
 * Implements the big-endian read cursor. Each read goes through take, which calls require to check
 * the remaining bytes before advancing m_position, so a failed read throws without moving.
 * Sub-readers made by readReader carry the absolute offset of their first byte, so faults raised
 * inside a section report offsets in the whole input.
 */
#include "primitives/PsBinaryReader.h"

#include <bit>
#include <cstring>

namespace tessaly {

PsBinaryReader::PsBinaryReader(PsBytes bytes, std::int64_t baseOffset)
    : m_bytes(std::move(bytes)), m_baseOffset(baseOffset) {}

void PsBinaryReader::fail(const std::string& message) const {
    throw PsFormatException(message, absoluteOffset(), m_bytes);
}

void PsBinaryReader::require(std::int64_t n) const {
    // A negative n is refused as well, so a negative count read from a file cannot move the cursor
    // backwards.
    if (n < 0 || n > remaining()) {
        fail("Unexpected end of file: need " + std::to_string(n) + " bytes, have " +
             std::to_string(remaining()));
    }
}

const std::uint8_t* PsBinaryReader::take(std::int64_t n) {
    require(n);
    const std::uint8_t* p = m_bytes.data() + m_position;
    m_position += n;
    return p;
}

std::uint8_t PsBinaryReader::readUint8() { return *take(1); }

std::uint16_t PsBinaryReader::readUint16() {
    const std::uint8_t* p = take(2);
    // The bytes are promoted to int before shifting: 0x12 then 0x34 give 0x1234.
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::int16_t PsBinaryReader::readInt16() { return static_cast<std::int16_t>(readUint16()); }

std::uint32_t PsBinaryReader::readUint32() {
    const std::uint8_t* p = take(4);
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::int32_t PsBinaryReader::readInt32() { return static_cast<std::int32_t>(readUint32()); }

std::int64_t PsBinaryReader::readUint64() {
    const std::uint8_t* p = take(8);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    // Values of 2^63 and above wrap to negative; readLength depends on this to detect them.
    return static_cast<std::int64_t>(v);
}

std::int64_t PsBinaryReader::readInt64() { return readUint64(); }

// The 32-bit pattern is reinterpreted as a float, then widened to double, which changes no value.
double PsBinaryReader::readFloat32() { return std::bit_cast<float>(readUint32()); }

double PsBinaryReader::readFloat64() {
    return std::bit_cast<double>(static_cast<std::uint64_t>(readUint64()));
}

std::string PsBinaryReader::readString(std::int64_t n) {
    const std::uint8_t* p = take(n);
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

PsBytes PsBinaryReader::readBytes(std::int64_t n) {
    const std::uint8_t* p = take(n);
    return PsBytes::copyOf({p, static_cast<std::size_t>(n)});
}

PsBytes PsBinaryReader::readView(std::int64_t n) {
    require(n);
    // Unlike readBytes, nothing is copied: the view keeps the shared storage alive for as long as
    // it lives.
    PsBytes view = m_bytes.slice(static_cast<std::size_t>(m_position), static_cast<std::size_t>(n));
    m_position += n;
    return view;
}

PsBinaryReader PsBinaryReader::readReader(std::int64_t n) {
    // The offset is taken before readView advances, so it is the absolute offset of the
    // sub-range's first byte.
    const std::int64_t start = absoluteOffset();
    return PsBinaryReader(readView(n), start);
}

void PsBinaryReader::skip(std::int64_t n) { take(n); }

std::int64_t PsBinaryReader::readLength(const std::string& label, bool large) {
    const std::int64_t value = large ? readUint64() : std::int64_t{readUint32()};
    // A 32-bit length is never negative; only a large one of 2^63 or more can be. A length equal
    // to the remaining bytes is accepted.
    if (value < 0) fail(label + " length does not fit a signed 64-bit integer");
    if (value > remaining()) {
        fail(label + " length " + std::to_string(value) + " exceeds the " +
             std::to_string(remaining()) + " remaining bytes");
    }
    return value;
}

} // namespace tessaly
