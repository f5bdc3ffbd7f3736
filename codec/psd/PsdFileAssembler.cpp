/*
 * Builds a file in one pass. Small fields collect in a PsBinaryWriter. An array of 64 KiB or more
 * first flushes the pending fields as one piece, then is kept as its own piece, so pieces stay in
 * write order. length() is always the total written so far, which makes it an absolute file
 * offset. openLength writes a zero placeholder at that offset and closeLength records the real
 * value as a patch. finish() copies the pieces into one buffer of exactly m_flushedLength bytes,
 * then writes each patch over its placeholder.
 */
#include "psd/PsdFileAssembler.h"

#include <cstring>
#include <limits>
#include <string>

#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

// Below this size an array is cheaper to copy into the fields than to keep as a piece.
constexpr std::size_t kSharedPieceThreshold = 64 * 1024;

// Writes the low `bytes` bytes of v, most significant first; for v = 0x0102 and bytes = 4 it
// stores 00 00 01 02.
void storeBigEndian(std::uint8_t* p, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

}  // namespace

void requireLengthFits(std::uint64_t length, bool large, std::string_view label) {
    // 64-bit fields are read back as signed values, so their top bit must stay clear.
    const std::uint64_t limit = large ? std::numeric_limits<std::int64_t>::max() : 0xFFFFFFFFu;
    if (length <= limit) return;
    throw PsWriteException(std::string(label) + " length " + std::to_string(length) + " does not fit its " +
                           (large ? "64" : "32") + "-bit field");
}

void PsdFileAssembler::writeBytes(const PsBytes& bytes) {
    if (bytes.size() < kSharedPieceThreshold) {
        m_fields.writeBytes(bytes.span());
        return;
    }
    // Pending fields must go out first so pieces keep write order and m_flushedLength stays their
    // exact total.
    flushFields();
    m_pieces.push_back(bytes);
    m_flushedLength += static_cast<std::int64_t>(bytes.size());
}

void PsdFileAssembler::writeLength(std::uint64_t length, bool large, std::string_view label) {
    requireLengthFits(length, large, label);
    m_fields.writeLength(length, large);
}

PsdFileAssembler::LengthField PsdFileAssembler::openLength(bool large) {
    const LengthField field{length(), large};
    m_fields.writeLength(0, large);
    return field;
}

void PsdFileAssembler::closeLength(LengthField field, std::string_view label) {
    // The value excludes the field itself: a 4-byte field opened at 100, with output now at 130,
    // gets 26.
    const std::int64_t contentStart = field.position + (field.large ? 8 : 4);
    const auto value = static_cast<std::uint64_t>(length() - contentStart);
    requireLengthFits(value, field.large, label);
    m_patches.push_back({field.position, value, field.large});
}

void PsdFileAssembler::flushFields() {
    if (m_fields.length() == 0) return;
    m_flushedLength += m_fields.length();
    m_pieces.push_back(m_fields.takeBytes());
}

PsBytes PsdFileAssembler::finish() {
    flushFields();
    PsByteBuffer file(static_cast<std::size_t>(m_flushedLength));
    std::uint8_t* out = file.data();
    for (const PsBytes& piece : m_pieces) {
        if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    // Patches are applied only after copying, because a placeholder may lie in a piece flushed
    // long before its length was known.
    for (const Patch& patch : m_patches)
        storeBigEndian(file.data() + patch.position, patch.value, patch.large ? 8 : 4);
    // Resetting lets the same assembler build another file.
    m_pieces.clear();
    m_patches.clear();
    m_flushedLength = 0;
    return file.freeze();
}

}  // namespace tessaly
