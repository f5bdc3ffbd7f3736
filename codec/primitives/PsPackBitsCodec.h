#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBytes.h"

namespace tessaly {

// PackBits run-length rows as PSD compression code 1 stores them: a table of per-row
// compressed byte counts (16-bit, 32-bit in PSB), then the rows. Each row must fill exactly
// `width` bytes from its counted bytes; bytes counted beyond what fills the row are ignored, as
// Photoshop and other readers do. Runs never overflow their row.
class PsPackBitsCodec {
public:
    struct Prefix {
        PsBytes bytes;
        std::int64_t used = 0;
    };

    PsPackBitsCodec() = delete;

    static PsBytes decodeRow(const PsBytes& data, std::int64_t width);
    // Reads the count table and the rows; leaves the reader after the last row.
    static PsBytes decodeRowsReader(PsBinaryReader& reader, std::int64_t width, std::int64_t rows,
                                    bool large);
    // The decoded rows and the number of input bytes they used. baseOffset is the absolute
    // position of data, which fault offsets count from.
    static Prefix decodeRowsPrefix(const PsBytes& data, std::int64_t width, std::int64_t rows, bool large,
                                   std::int64_t baseOffset = 0);
    // Finds the faults decodeRowsPrefix would find, without writing the rows; returns the bytes used.
    static std::int64_t checkRows(const PsBytes& data, std::int64_t width, std::int64_t rows, bool large,
                                  std::int64_t baseOffset = 0);

    // Where each row's counted bytes lie in `data`, so rows can be decoded one at a time and in any
    // order. Throws when the table or the rows run past the data.
    struct Row {
        std::size_t start = 0;
        std::size_t count = 0;
    };
    static std::vector<Row> rowIndex(const PsBytes& data, std::int64_t width, std::int64_t rows, bool large);
    // Decodes one indexed row into `out`, whose size is the row's width.
    static void decodeIndexedRow(const PsBytes& data, Row row, std::span<std::uint8_t> out);

    // Requires the rows to use all of data.
    static PsBytes decodeRows(const PsBytes& data, std::int64_t width, std::int64_t rows, bool large,
                              std::int64_t baseOffset = 0);

    // Encodes one row at `position` of a preallocated output; returns the position after it.
    static std::size_t encodeRowInto(std::span<const std::uint8_t> row, std::span<std::uint8_t> output,
                                     std::size_t position);
    // The count table followed by the encoded rows.
    static PsBytes encodeRows(std::span<const std::uint8_t> data, std::int64_t width, std::int64_t rows,
                              bool large);
};

}  // namespace tessaly
