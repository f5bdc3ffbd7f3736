#include "editor/services/PngEncoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include <QImage>

#include "editor/services/PngExport.h"
#include "editor/services/PngRowFilter.h"
#include "editor/services/StraightRgba.h"

namespace tessaly {

namespace {

using Byte = std::uint8_t;

// libdeflate level 2: on photo-like exports 2 % larger than level 6 in half its time; level 1
// is faster still but 6 % larger again.
constexpr int kCompressionLevel = 2;
// Pictures are converted to straight RGBA a strip at a time, just ahead of filtering.
constexpr std::size_t kStripBytes = std::size_t{1} << 20;
constexpr Byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Colour type 6 is RGBA; then compression, filter method and interlace, all 0.
constexpr Byte kBitDepth = 8;
constexpr Byte kColorTypeRgba = 6;

// The stream is compressed straight into the file, behind the signature, IHDR and IDAT's header.
constexpr std::size_t kHeaderChunkBytes = 12 + 13;
constexpr std::size_t kStreamOffset = sizeof kSignature + kHeaderChunkBytes + 8;
// IDAT's CRC, then IEND.
constexpr std::size_t kTrailerBytes = 4 + 12;
// One IDAT holds the whole stream; a chunk's length is a signed 32-bit value.
constexpr std::size_t kMaxChunkBytes = std::numeric_limits<std::int32_t>::max();

struct Buffer {
    std::unique_ptr<Byte[]> data;
    std::size_t size = 0;
};

Buffer allocate(std::size_t size) {
    return {std::make_unique_for_overwrite<Byte[]>(size), size};
}

QString emptyOutputMessage() {
    return QStringLiteral("PNG 编码返回空数据，可能是输出尺寸过大。");
}

void putUint32(Byte* at, std::uint32_t value) {
    at[0] = static_cast<Byte>(value >> 24);
    at[1] = static_cast<Byte>(value >> 16);
    at[2] = static_cast<Byte>(value >> 8);
    at[3] = static_cast<Byte>(value);
}

// Frames the `size` data bytes already at at[8..] as a chunk: length, type and the CRC-32 of
// type and data. Returns the end of the chunk.
Byte* frameChunk(Byte* at, const char (&type)[5], std::size_t size) {
    putUint32(at, static_cast<std::uint32_t>(size));
    std::memcpy(at + 4, type, 4);
    putUint32(at + 8 + size, libdeflate_crc32(0, at + 4, 4 + size));
    return at + 12 + size;
}

void writeHeader(Byte* file, std::uint32_t width, std::uint32_t height) {
    std::memcpy(file, kSignature, sizeof kSignature);
    Byte* ihdr = file + sizeof kSignature;
    putUint32(ihdr + 8, width);
    putUint32(ihdr + 12, height);
    const Byte rest[5] = {kBitDepth, kColorTypeRgba, 0, 0, 0};
    std::memcpy(ihdr + 16, rest, sizeof rest);
    frameChunk(ihdr, "IHDR", 13);
}

// The zlib stream's input: every row behind its filter type byte. `rowsAt(first, count)` gives
// tight straight RGBA rows, valid until its next call.
template <class RowSource>
Buffer filterImage(std::size_t rowBytes, int height, RowSource&& rowsAt) {
    if (rowBytes + 1 > std::numeric_limits<std::size_t>::max() / static_cast<std::size_t>(height)) {
        throw std::bad_alloc();
    }
    Buffer filtered = allocate((rowBytes + 1) * static_cast<std::size_t>(height));
    std::vector<Byte> previous(rowBytes, 0);  // the row above the first is all zeros
    const int stripRows = static_cast<int>(std::max<std::size_t>(1, kStripBytes / rowBytes));
    const Byte* above = previous.data();
    Byte* out = filtered.data.get();
    for (int first = 0; first < height; first += stripRows) {
        const int count = std::min(stripRows, height - first);
        const Byte* row = rowsAt(first, count);
        for (int r = 0; r < count; ++r) {
            filterRgbaRow(row, above, rowBytes, out);
            above = row;
            row += rowBytes;
            out += rowBytes + 1;
        }
        // The source may reuse its strip: keep the last row for the next strip's first.
        std::memcpy(previous.data(), above, rowBytes);
        above = previous.data();
    }
    return filtered;
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};

PsBytes encodeFiltered(std::uint32_t width, std::uint32_t height, const Buffer& filtered) {
    const std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(kCompressionLevel));
    if (!compressor) throw std::bad_alloc();
    // Room for the worst case; the pages past the stream's end are never touched, so they take
    // address space but no memory.
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), filtered.size);
    PsByteBuffer file(kStreamOffset + bound + kTrailerBytes);
    writeHeader(file.data(), width, height);
    const std::size_t streamSize = libdeflate_zlib_compress(
        compressor.get(), filtered.data.get(), filtered.size, file.data() + kStreamOffset, bound);
    if (streamSize == 0 || streamSize > kMaxChunkBytes) throw PngExportException(emptyOutputMessage());
    Byte* end = frameChunk(file.data() + kStreamOffset - 8, "IDAT", streamSize);
    end = frameChunk(end, "IEND", 0);
    return file.freeze(static_cast<std::size_t>(end - file.data()));
}

// Sizes that a PNG can carry, with exactly width x height x 4 bytes of pixels.
bool holdsItsPixels(const PsdRgbaImage& image) {
    constexpr std::int64_t kMaxEdge = std::numeric_limits<std::int32_t>::max();
    if (image.width < 0 || image.height < 0 || image.width > kMaxEdge || image.height > kMaxEdge)
        return false;
    if (image.width == 0 || image.height == 0) return image.pixels.empty();
    const auto width = static_cast<std::uint64_t>(image.width);
    const auto height = static_cast<std::uint64_t>(image.height);
    return height <= image.pixels.size() / 4 / width && width * height * 4 == image.pixels.size();
}

template <class RowSource>
PsBytes encodeRows(int width, int height, RowSource&& rowsAt) {
    try {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        return encodeFiltered(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                              filterImage(rowBytes, height, rowsAt));
    } catch (const std::bad_alloc&) {
        throw PngExportException(emptyOutputMessage(), std::current_exception());
    }
}

}  // namespace

PsBytes encodePng(const QImage& picture) {
    if (picture.isNull()) throw PngExportException(emptyOutputMessage());
    const int width = picture.width();
    std::vector<Byte> strip;
    return encodeRows(width, picture.height(), [&](int first, int count) {
        strip.resize(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(count));
        if (!readStraightRgbaRows(picture, first, count, strip.data())) throw std::bad_alloc();
        return static_cast<const Byte*>(strip.data());
    });
}

PsBytes encodePng(const PsdRgbaImage& image) {
    if (!holdsItsPixels(image)) throw std::invalid_argument("the RGBA pixels do not match the image's size");
    if (image.width == 0 || image.height == 0) throw PngExportException(emptyOutputMessage());
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    return encodeRows(static_cast<int>(image.width), static_cast<int>(image.height), [&](int first, int) {
        return image.pixels.data() + static_cast<std::size_t>(first) * rowBytes;
    });
}

}  // namespace tessaly
