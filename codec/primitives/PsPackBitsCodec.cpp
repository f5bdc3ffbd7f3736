#include "primitives/PsPackBitsCodec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

enum class RowFault { none, literal, repeat, length };

struct RowOutcome {
    RowFault fault;
    std::size_t consumed;
    std::size_t produced;
};

// The hot loop: bounds are checked once per run, runs are copied or filled in one call. Bytes
// after the row is full are ignored: real files count more bytes for a row than it needs.
// Without Write the runs are only walked, which finds the same faults for a fraction of the cost.
template <bool Write>
inline RowOutcome decodeRowInto(const std::uint8_t* in, std::size_t n, std::uint8_t* out, std::size_t width) {
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < n && o < width) {
        const unsigned header = in[i];
        if (header < 128) {
            const std::size_t count = header + 1;
            if (count > n - i - 1 || count > width - o) return {RowFault::literal, i, o};
            if constexpr (Write) std::memcpy(out + o, in + i + 1, count);
            i += 1 + count;
            o += count;
        } else if (header > 128) {
            const std::size_t count = 257 - header;
            if (i + 1 >= n || count > width - o) return {RowFault::repeat, i, o};
            if constexpr (Write) std::memset(out + o, in[i + 1], count);
            i += 2;
            o += count;
        } else {
            ++i;  // 128 is a no-op header
        }
    }
    return {o == width ? RowFault::none : RowFault::length, i, o};
}

// `offset` is the absolute position of the faulty run's header, or of the end of a short row.
[[noreturn]] void throwRowFault(const RowOutcome& outcome, std::size_t width, std::int64_t offset,
                                const PsBytes& source) {
    if (outcome.fault == RowFault::literal)
        throw PsFormatException("Invalid PackBits literal run", offset, source);
    if (outcome.fault == RowFault::repeat)
        throw PsFormatException("Invalid PackBits repeated run", offset, source);
    throw PsFormatException("PackBits row decoded to " + std::to_string(outcome.produced) +
                                " bytes; expected " + std::to_string(width),
                            offset, source);
}

// Length of the run of bytes equal to row[b], at most 128.
inline std::size_t runLength(const std::uint8_t* row, std::size_t b, std::size_t n) {
    const std::size_t end = std::min(n, b + 128);
    std::size_t e = b + 1;
    while (e < end && row[e] == row[b]) ++e;
    return e - b;
}

// Worst case of one row: every 128 bytes need one header byte.
constexpr std::size_t worstRowSize(std::size_t n) {
    return n + (n + 127) / 128;
}

bool fitsProduct(std::int64_t a, std::int64_t b) {
    return a == 0 || b <= kInt64Max / a;
}

// Reads the count table and hands each row's counted bytes to `row(r, start, count)`, leaving
// the reader after the last row. A table or a row that runs past the data fails as a short read.
template <typename Row>
void walkRows(PsBinaryReader& reader, std::int64_t width, std::int64_t rows, bool large, Row&& row) {
    if (width < 0 || rows < 0) reader.fail("PackBits row width and count cannot be negative");
    const std::int64_t entry = large ? 4 : 2;
    // An impossible table size still fails as a short read, before anything is allocated.
    PsBinaryReader table = reader.readReader(fitsProduct(entry, rows) ? rows * entry : kInt64Max);
    if (!fitsProduct(width, rows)) table.fail("PackBits rows exceed the addressable size");
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::int64_t count = large ? std::int64_t{table.readUint32()} : table.readUint16();
        const std::int64_t rowStart = reader.position();
        reader.skip(count);
        row(r, rowStart, count);
    }
}

// Decodes (or with Write false, walks) one row and throws its fault; `offset` is where the row's
// bytes begin in the file.
template <bool Write>
void decodeRowOrThrow(const PsBytes& source, std::size_t start, std::size_t count, std::uint8_t* out,
                      std::size_t width, std::int64_t offset) {
    const auto outcome = decodeRowInto<Write>(source.data() + start, count, out, width);
    if (outcome.fault != RowFault::none)
        throwRowFault(outcome, width, offset + static_cast<std::int64_t>(outcome.consumed), source);
}

}  // namespace

PsBytes PsPackBitsCodec::decodeRow(const PsBytes& data, std::int64_t width) {
    if (width < 0) throw PsFormatException("A PackBits row cannot have a negative decoded length", 0, data);
    PsByteBuffer out(static_cast<std::size_t>(width));
    decodeRowOrThrow<true>(data, 0, data.size(), out.data(), out.size(), 0);
    return out.freeze();
}

PsBytes PsPackBitsCodec::decodeRowsReader(PsBinaryReader& reader, std::int64_t width, std::int64_t rows,
                                          bool large) {
    std::optional<PsByteBuffer> plane;
    const auto rowWidth = static_cast<std::size_t>(width);
    walkRows(reader, width, rows, large, [&](std::int64_t r, std::int64_t start, std::int64_t count) {
        // Allocated once the table is known to be there.
        if (r == 0) plane.emplace(static_cast<std::size_t>(width * rows));
        decodeRowOrThrow<true>(
            reader.bytes(), static_cast<std::size_t>(start), static_cast<std::size_t>(count),
            plane->data() + static_cast<std::size_t>(r) * rowWidth, rowWidth, reader.baseOffset() + start);
    });
    return plane ? plane->freeze() : PsBytes();
}

std::int64_t PsPackBitsCodec::checkRows(const PsBytes& data, std::int64_t width, std::int64_t rows,
                                        bool large, std::int64_t baseOffset) {
    PsBinaryReader reader(data, baseOffset);
    walkRows(reader, width, rows, large, [&](std::int64_t, std::int64_t start, std::int64_t count) {
        decodeRowOrThrow<false>(data, static_cast<std::size_t>(start), static_cast<std::size_t>(count),
                                nullptr, static_cast<std::size_t>(width), baseOffset + start);
    });
    return reader.position();
}

std::vector<PsPackBitsCodec::Row> PsPackBitsCodec::rowIndex(const PsBytes& data, std::int64_t width,
                                                            std::int64_t rows, bool large) {
    PsBinaryReader reader(data);
    std::vector<Row> index;
    walkRows(reader, width, rows, large, [&](std::int64_t r, std::int64_t start, std::int64_t count) {
        if (r == 0) index.reserve(static_cast<std::size_t>(rows));
        index.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(count)});
    });
    return index;
}

void PsPackBitsCodec::decodeIndexedRow(const PsBytes& data, Row row, std::span<std::uint8_t> out) {
    decodeRowOrThrow<true>(data, row.start, row.count, out.data(), out.size(),
                           static_cast<std::int64_t>(row.start));
}

PsPackBitsCodec::Prefix PsPackBitsCodec::decodeRowsPrefix(const PsBytes& data, std::int64_t width,
                                                          std::int64_t rows, bool large,
                                                          std::int64_t baseOffset) {
    PsBinaryReader reader(data, baseOffset);
    PsBytes bytes = decodeRowsReader(reader, width, rows, large);
    return {std::move(bytes), reader.position()};
}

PsBytes PsPackBitsCodec::decodeRows(const PsBytes& data, std::int64_t width, std::int64_t rows, bool large,
                                    std::int64_t baseOffset) {
    Prefix prefix = decodeRowsPrefix(data, width, rows, large, baseOffset);
    if (prefix.used != static_cast<std::int64_t>(data.size())) {
        throw PsFormatException("Unexpected bytes after PackBits rows", baseOffset + prefix.used, data);
    }
    return std::move(prefix.bytes);
}

std::size_t PsPackBitsCodec::encodeRowInto(std::span<const std::uint8_t> row, std::span<std::uint8_t> output,
                                           std::size_t position) {
    const std::size_t n = row.size();
    if (position > output.size() || output.size() - position < worstRowSize(n)) {
        throw PsWriteException("PackBits output has no room for a row of " + std::to_string(n) + " bytes");
    }
    const std::uint8_t* in = row.data();
    std::uint8_t* out = output.data() + position;
    std::size_t b = 0;
    while (b < n) {
        const std::size_t r = runLength(in, b, n);
        if (r >= 3) {
            *out++ = static_cast<std::uint8_t>(257 - r);
            *out++ = in[b];
            b += r;
            continue;
        }
        // Runs of one or two bytes are cheaper inside a literal than as repeat runs.
        std::size_t e = b + r;
        while (e < n && e - b < 128) {
            const std::size_t j = runLength(in, e, n);
            if (j >= 3) break;
            e += std::min(j, 128 - (e - b));
        }
        *out++ = static_cast<std::uint8_t>(e - b - 1);
        std::memcpy(out, in + b, e - b);
        out += e - b;
        b = e;
    }
    return static_cast<std::size_t>(out - output.data());
}

PsBytes PsPackBitsCodec::encodeRows(std::span<const std::uint8_t> data, std::int64_t width, std::int64_t rows,
                                    bool large) {
    if (width < 0 || rows < 0) throw PsWriteException("PackBits row width and count cannot be negative");
    const auto length = static_cast<std::int64_t>(data.size());
    if (!fitsProduct(width, rows) || width * rows != length) {
        const std::string expected = fitsProduct(width, rows) ? std::to_string(width * rows) : "more";
        throw PsWriteException("PackBits row input has " + std::to_string(length) + " bytes; expected " +
                               expected);
    }
    const std::size_t entry = large ? 4 : 2;
    const auto rowWidth = static_cast<std::size_t>(width);
    const auto rowCount = static_cast<std::size_t>(rows);
    // width x rows fits (it is the input length), so only an enormous count of empty rows can overflow.
    const std::size_t perRow = worstRowSize(rowWidth) + 1;
    if (rowCount > std::numeric_limits<std::size_t>::max() / (perRow + entry)) {
        throw PsWriteException("PackBits output exceeds the addressable size");
    }
    PsByteBuffer output(rowCount * (entry + perRow));
    std::uint8_t* table = output.data();
    std::size_t position = rowCount * entry;
    for (std::size_t r = 0; r < rowCount; ++r) {
        const std::size_t start = position;
        position = encodeRowInto(data.subspan(r * rowWidth, rowWidth), output.span(), position);
        const std::size_t count = position - start;
        if (large) {
            for (int k = 0; k < 4; ++k) table[4 * r + k] = static_cast<std::uint8_t>(count >> (24 - 8 * k));
        } else {
            if (count > 65535) {
                throw PsWriteException("A PackBits row exceeds the unsigned 16-bit length capacity");
            }
            table[2 * r] = static_cast<std::uint8_t>(count >> 8);
            table[2 * r + 1] = static_cast<std::uint8_t>(count);
        }
    }
    if (2 * position < output.size()) return PsBytes::copyOf(output.span().first(position));
    return output.freeze(position);
}

}  // namespace tessaly
