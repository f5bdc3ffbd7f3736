/*
 * Applies and undoes the row-by-row prediction filter of PSD plane data. undoPsdPrediction
 * reverses it in place after inflation, and applyPsdPredictionInto and applyPsdPrediction write a
 * filtered copy before compression. Each walks the plane one row at a time and picks a helper by
 * depth: bytes, 16-bit samples, or 32-bit samples split into byte planes. Each apply helper is the
 * exact inverse of its undo helper. The undo side leaves a buffer of the wrong size untouched,
 * while the apply side filters every whole row it finds and copies the remaining bytes unchanged.
 */
#include "psd/PsdPrediction.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "primitives/PsExceptions.h"

namespace tessaly {

namespace {

// Both directions share this message but throw it as different exception types: a format error
// when reading, a write error when writing.
constexpr const char* kOneBitMessage = "ZIP prediction is not valid for 1-bit data";

// Only these depths have a filter; any other depth except 1 passes through unchanged.
bool isPredictedDepth(int depth) {
    return depth == 8 || depth == 16 || depth == 32;
}

// A running sum modulo 256 turns differences back into values: the row {10, 5, 250} becomes {10,
// 15, 9}, since 15 + 250 = 265 wraps to 9.
void undoBytes(std::uint8_t* row, std::size_t length) {
    std::uint8_t sum = row[0];
    for (std::size_t x = 1; x < length; ++x) {
        sum = static_cast<std::uint8_t>(sum + row[x]);
        row[x] = sum;
    }
}

// Works like undoBytes, but on big-endian 16-bit samples modulo 65536; the first sample is left as
// it is.
void undoSamples16(std::uint8_t* row, std::size_t samples) {
    unsigned sum = unsigned{row[0]} << 8 | row[1];
    for (std::size_t k = 1; k < samples; ++k) {
        std::uint8_t* p = row + 2 * k;
        sum = (sum + (unsigned{p[0]} << 8 | p[1])) & 0xFFFF;
        p[0] = static_cast<std::uint8_t>(sum >> 8);
        p[1] = static_cast<std::uint8_t>(sum);
    }
}

// The row holds the byte-differenced planes of all first bytes, then all second bytes, and so on.
void undoFloatRow(std::uint8_t* row, std::uint8_t* scratch, std::size_t width) {
    // The row is copied first because the transpose below writes back into the row while it still
    // reads the summed bytes.
    std::memcpy(scratch, row, 4 * width);
    // The sum runs across the whole 4 * width run, crossing byte-plane boundaries, just as
    // applyFloatRow took its differences.
    undoBytes(scratch, 4 * width);
    for (std::size_t k = 0; k < width; ++k) {
        // Plane j starts at scratch offset width * j. With width 2 the scratch order is s0b0,
        // s1b0, s0b1, s1b1, …, so row[4] (sample 1, byte 0) takes scratch[1].
        for (std::size_t j = 0; j < 4; ++j) row[4 * k + j] = scratch[width * j + k];
    }
}

// Keeps the first byte and replaces every later byte with its difference from the original left
// neighbour, wrapping: {10, 15, 9} becomes {10, 5, 250}.
void applyBytes(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    out[0] = in[0];
    for (std::size_t x = 1; x < length; ++x) out[x] = static_cast<std::uint8_t>(in[x] - in[x - 1]);
}

void applySamples16(const std::uint8_t* in, std::uint8_t* out, std::size_t samples) {
    out[0] = in[0];
    out[1] = in[1];
    for (std::size_t k = 1; k < samples; ++k) {
        const unsigned current = unsigned{in[2 * k]} << 8 | in[2 * k + 1];
        const unsigned previous = unsigned{in[2 * k - 2]} << 8 | in[2 * k - 1];
        // The mask keeps the delta within 16 bits when the sample decreases: 0x0001 after 0x0002
        // stores 0xFFFF.
        const unsigned delta = (current - previous) & 0xFFFF;
        out[2 * k] = static_cast<std::uint8_t>(delta >> 8);
        out[2 * k + 1] = static_cast<std::uint8_t>(delta);
    }
}

void applyFloatRow(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
    for (std::size_t k = 0; k < width; ++k) {
        // Splits the row into its four byte planes first, so that each plane's bytes sit next to
        // each other.
        for (std::size_t j = 0; j < 4; ++j) out[width * j + k] = in[4 * k + j];
    }
    // Runs from the last byte down, so each step still subtracts a neighbour that has not yet been
    // differenced; out[0] stays as it is.
    for (std::size_t i = 4 * width - 1; i > 0; --i) out[i] = static_cast<std::uint8_t>(out[i] - out[i - 1]);
}

}  // namespace

void undoPsdPrediction(std::span<std::uint8_t> data, std::int64_t width, std::int64_t height, int depth) {
    // A 1-bit plane is an error; every other unfiltered depth, and a non-positive size, returns
    // with the data untouched.
    if (depth == 1) throw PsFormatException(kOneBitMessage);
    if (!isPredictedDepth(depth) || width <= 0 || height <= 0) return;
    // A width larger than the buffer cannot fill even one row. This check also keeps the row
    // length computed next within four times the buffer size.
    if (static_cast<std::uint64_t>(width) > data.size()) return;
    const std::size_t rowLength = static_cast<std::size_t>(width) * static_cast<std::size_t>(depth / 8);
    // Exactly height whole rows are required. For example, width 3 at 16 bits gives a row length
    // of 6, so a 36-byte buffer passes only when the height is 6.
    if (data.size() % rowLength != 0 || data.size() / rowLength != static_cast<std::uint64_t>(height)) return;

    const auto samples = static_cast<std::size_t>(width);
    std::unique_ptr<std::uint8_t[]> scratch;
    // Only the 32-bit path needs a scratch row; it is allocated once and reused for every row.
    if (depth == 32) scratch = std::make_unique_for_overwrite<std::uint8_t[]>(rowLength);
    // This loop ends exactly at the end of the buffer because the size was checked to be a
    // multiple of rowLength.
    for (std::uint8_t* row = data.data(); row != data.data() + data.size(); row += rowLength) {
        if (depth == 8) {
            undoBytes(row, rowLength);
        } else if (depth == 16) {
            undoSamples16(row, samples);
        } else {
            undoFloatRow(row, scratch.get(), samples);
        }
    }
}

// Unlike the undo side, a size mismatch throws here, and a plane that is not exactly width x
// height is still filtered as far as whole rows go.
void applyPsdPredictionInto(std::span<const std::uint8_t> plane, std::span<std::uint8_t> out,
                            std::int64_t width, std::int64_t height, int depth) {
    if (depth == 1) throw PsWriteException(kOneBitMessage);
    if (out.size() != plane.size()) throw PsWriteException("Prediction output must match the plane size");
    std::size_t rows = 0;
    std::size_t rowLength = 0;
    if (isPredictedDepth(depth) && width > 0 && height > 0 &&
        static_cast<std::uint64_t>(width) <= plane.size()) {
        rowLength = static_cast<std::size_t>(width) * static_cast<std::size_t>(depth / 8);
        // Takes the smaller of the height and the number of whole rows present. For example, width
        // 4 at 8 bits, height 3 and a 14-byte plane give 3 rows, and the last 2 bytes are copied
        // as they are.
        rows = std::min(static_cast<std::size_t>(height), plane.size() / rowLength);
    }
    // Only the 16- and 32-bit helpers use the sample count; the 8-bit path works on rowLength
    // bytes.
    const auto samples = static_cast<std::size_t>(width);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* in = plane.data() + r * rowLength;
        std::uint8_t* o = out.data() + r * rowLength;
        if (depth == 8) {
            applyBytes(in, o, rowLength);
        } else if (depth == 16) {
            applySamples16(in, o, samples);
        } else {
            applyFloatRow(in, o, samples);
        }
    }
    // Bytes outside whole rows, and planes of depths without a filter, are copied as they are.
    const std::size_t done = rows * rowLength;
    // When no filter applies, rows is 0, so done is 0 and the whole plane is copied.
    if (plane.size() > done) std::memcpy(out.data() + done, plane.data() + done, plane.size() - done);
}

PsBytes applyPsdPrediction(std::span<const std::uint8_t> plane, std::int64_t width, std::int64_t height,
                           int depth) {
    // Checks for 1-bit data before allocating the output buffer.
    if (depth == 1) throw PsWriteException(kOneBitMessage);
    PsByteBuffer out(plane.size());
    applyPsdPredictionInto(plane, out.span(), width, height, depth);
    return out.freeze();
}

}  // namespace tessaly
