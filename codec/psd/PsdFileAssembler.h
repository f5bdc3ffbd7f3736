#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsBytes.h"

namespace tessaly {

// Refuses a section length that its field of 4 bytes (8 when large) cannot hold: a truncated
// length would silently corrupt everything after it. Throws PsWriteException
// label + " length " + n + " does not fit its 32-bit field" (or 64-bit).
void requireLengthFits(std::uint64_t length, bool large, std::string_view label);

// A file built in one pass: small fields go through a writer, large arrays (compressed planes,
// big resources) are only referenced, and finish() copies everything once into a buffer of the
// exact final size. Section lengths are filled in when their sections close, so no section is
// ever built separately and copied into its parent.
class PsdFileAssembler {
public:
    struct LengthField {
        std::int64_t position = 0;
        bool large = false;
    };

    std::int64_t length() const { return m_flushedLength + m_fields.length(); }

    void writeUint8(std::uint64_t v) { m_fields.writeUint8(v); }
    void writeUint16(std::uint64_t v) { m_fields.writeUint16(v); }
    void writeInt16(std::int64_t v) { m_fields.writeInt16(v); }
    void writeUint32(std::uint64_t v) { m_fields.writeUint32(v); }
    void writeInt32(std::int64_t v) { m_fields.writeInt32(v); }
    void writeString(std::string_view s) { m_fields.writeString(s); }
    void writeZeros(std::int64_t n) { m_fields.writeZeros(n); }
    // Large arrays are kept by reference until finish(); small ones are copied right away.
    void writeBytes(const PsBytes& bytes);
    // A length field holding `length`, checked as requireLengthFits does.
    void writeLength(std::uint64_t length, bool large, std::string_view label);

    // A placeholder for the length of what follows, until closeLength.
    LengthField openLength(bool large);
    // Sets the field to the bytes written since it was opened, checked as requireLengthFits does.
    void closeLength(LengthField field, std::string_view label);

    template <typename WriteContent>
    void writeLengthPrefixed(bool large, std::string_view label, WriteContent&& writeContent) {
        const LengthField field = openLength(large);
        writeContent();
        closeLength(field, label);
    }

    // The whole file; the assembler is empty afterwards.
    PsBytes finish();

private:
    struct Patch {
        std::int64_t position;
        std::uint64_t value;
        bool large;
    };

    void flushFields();

    PsBinaryWriter m_fields;
    std::vector<PsBytes> m_pieces;
    std::int64_t m_flushedLength = 0;
    std::vector<Patch> m_patches;
};

}  // namespace tessaly
