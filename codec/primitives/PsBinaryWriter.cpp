/*
 * Implements the growable big-endian writer. Every write asks reserve for room, which grows
 * m_buffer and advances m_length, then stores its bytes at the returned pointer. m_buffer can be
 * longer than what was written; only the first m_length bytes count. Lengths known only later are
 * written first and then overwritten through the patch methods. takeBytes hands out the result and
 * empties the writer.
 */
#include "primitives/PsBinaryWriter.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <string>

#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {
constexpr std::int64_t kInitialCapacity = 256;

// Stores the low `bytes` bytes of v, most significant first: v = 0x0102 with bytes = 2 stores 01
// 02. Higher bits are dropped.
void storeBigEndian(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}
} // namespace

PsBinaryWriter::PsBinaryWriter() : m_buffer(kInitialCapacity) {}

std::uint8_t* PsBinaryWriter::reserve(std::int64_t n) {
    if (n < 0) throw PsWriteException("Cannot write a negative byte count of " + std::to_string(n));
    const std::int64_t needed = m_length + n;
    if (needed > capacity()) {
        // Starting from at least 256 covers a writer emptied by takeBytes (capacity 0), where
        // doubling zero would never end. Example: length 250 plus 10 needs 260, so a capacity of
        // 256 grows to 512. The resize can move the buffer, so pointers returned by earlier calls
        // must not be used after a later write.
        std::int64_t newCapacity = std::max(capacity(), kInitialCapacity);
        while (newCapacity < needed) newCapacity *= 2;
        m_buffer.resize(static_cast<std::size_t>(newCapacity));
    }
    std::uint8_t* p = m_buffer.data() + m_length;
    m_length = needed;
    return p;
}

// Each write takes a 64-bit value and keeps only its low bytes, so a value wider than the field is
// truncated, not refused.
void PsBinaryWriter::writeUint8(std::uint64_t v) { *reserve(1) = static_cast<std::uint8_t>(v); }
void PsBinaryWriter::writeUint16(std::uint64_t v) { storeBigEndian(reserve(2), v, 2); }
void PsBinaryWriter::writeUint32(std::uint64_t v) { storeBigEndian(reserve(4), v, 4); }
void PsBinaryWriter::writeUint64(std::uint64_t v) { storeBigEndian(reserve(8), v, 8); }

void PsBinaryWriter::writeFloat32(double x) {
    writeUint32(std::bit_cast<std::uint32_t>(static_cast<float>(x)));
}

void PsBinaryWriter::writeFloat64(double x) { writeUint64(std::bit_cast<std::uint64_t>(x)); }

void PsBinaryWriter::writeLength(std::uint64_t v, bool large) {
    if (large) {
        writeUint64(v);
    } else {
        writeUint32(v);
    }
}

void PsBinaryWriter::writeString(std::string_view s) {
    if (!s.empty()) std::memcpy(reserve(static_cast<std::int64_t>(s.size())), s.data(), s.size());
}

void PsBinaryWriter::writeString(std::u16string_view s) {
    std::uint8_t* p = reserve(static_cast<std::int64_t>(s.size()));
    for (char16_t c : s) *p++ = static_cast<std::uint8_t>(c);
}

void PsBinaryWriter::writeUint16List(std::u16string_view s) {
    std::uint8_t* p = reserve(2 * static_cast<std::int64_t>(s.size()));
    for (char16_t c : s) {
        *p++ = static_cast<std::uint8_t>(c >> 8);
        *p++ = static_cast<std::uint8_t>(c);
    }
}

void PsBinaryWriter::writeBytes(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) {
        std::memcpy(reserve(static_cast<std::int64_t>(bytes.size())), bytes.data(), bytes.size());
    }
}

// A negative n makes reserve throw before memset runs.
void PsBinaryWriter::writeZeros(std::int64_t n) {
    std::uint8_t* p = reserve(n);
    std::memset(p, 0, static_cast<std::size_t>(n));
}

// Checked only by assert. The position must lie within bytes already written, such as a length()
// value recorded before the placeholder was written.
void PsBinaryWriter::patchUint32(std::int64_t position, std::uint32_t v) {
    assert(position >= 0 && position + 4 <= m_length);
    storeBigEndian(m_buffer.data() + position, v, 4);
}

void PsBinaryWriter::patchUint64(std::int64_t position, std::uint64_t v) {
    assert(position >= 0 && position + 8 <= m_length);
    storeBigEndian(m_buffer.data() + position, v, 8);
}

PsBytes PsBinaryWriter::takeBytes() {
    const auto length = static_cast<std::size_t>(m_length);
    PsBytes result;
    // When at least half the buffer is used, it is handed over without a copy. Otherwise only the
    // used bytes are copied, so the spare capacity is freed. Example: 300 bytes in a 512-byte
    // buffer are kept as a slice, while 200 are copied.
    if (length == m_buffer.size() || 2 * length >= m_buffer.size()) {
        result = PsBytes(std::move(m_buffer)).slice(0, length);
    } else {
        result = PsBytes::copyOf({m_buffer.data(), length});
    }
    // The buffer is reset explicitly so the writer is left empty with capacity 0 after either
    // branch.
    m_buffer = {};
    m_length = 0;
    return result;
}

} // namespace tessaly
