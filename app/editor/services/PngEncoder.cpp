#include "editor/services/PngEncoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <QImage>
#include <QPromise>
#include <QThreadPool>

#include "editor/psd/BackgroundWorkers.h"
#include "editor/services/PngDeflate.h"
#include "editor/services/PngExport.h"
#include "editor/services/PngRowFilter.h"
#include "editor/services/StraightRgba.h"

namespace tessaly {

namespace {

using Byte = std::uint8_t;

// Filtered rows are deflated in slices of about this many bytes, one slice per task, so every
// core has work and the file does not depend on how many cores there are.
constexpr std::size_t kSliceBytes = std::size_t{2} << 20;
// A row longer than this is refused as too large (it would be 268 M pixels wide).
constexpr std::size_t kMaxSliceBytes = std::size_t{1} << 30;
constexpr Byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Colour type 6 is RGBA; then compression, filter method and interlace, all 0.
constexpr Byte kBitDepth = 8;
constexpr Byte kColorTypeRgba = 6;
// CMF (deflate, 32 KB window) and FLG (fastest compression, check bits).
constexpr Byte kZlibHeader[2] = {0x78, 0x01};

// One IDAT holds the whole stream; a chunk's length is a signed 32-bit value.
constexpr std::size_t kMaxChunkBytes = std::numeric_limits<std::int32_t>::max();
// Length, type and CRC around a chunk's data.
constexpr std::size_t kChunkFrameBytes = 12;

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

// Writes a whole chunk at `at`; returns its end.
Byte* writeChunk(Byte* at, const char (&type)[5], std::span<const Byte> data) {
    if (!data.empty()) std::memcpy(at + 8, data.data(), data.size());
    return frameChunk(at, type, data.size());
}

std::array<Byte, 13> headerData(std::uint32_t width, std::uint32_t height) {
    std::array<Byte, 13> data{};
    putUint32(data.data(), width);
    putUint32(data.data() + 4, height);
    data[8] = kBitDepth;
    data[9] = kColorTypeRgba;
    return data;
}

// A run of rows deflated on its own, ending on a byte (see deflateFilteredRows): slices joined in
// order are one valid stream.
struct DeflatedSlice {
    // Room for the worst case, of which `size` bytes are used; untouched pages cost no memory.
    std::unique_ptr<Byte[]> stream;
    std::size_t size = 0;
    std::uint32_t adler = 1;
    std::size_t inputBytes = 0;
};

DeflatedSlice deflateSlice(std::span<const Byte> filtered, bool last) {
    DeflatedSlice slice;
    slice.inputBytes = filtered.size();
    slice.adler = libdeflate_adler32(1, filtered.data(), filtered.size());
    slice.stream = std::make_unique_for_overwrite<Byte[]>(deflateFilteredRowsBound(filtered.size()));
    slice.size = deflateFilteredRows(filtered, last, slice.stream.get());
    return slice;
}

// Rows are converted and filtered this many bytes at a time, so each row is still in the
// cache when it is filtered and when it is the row above.
constexpr std::size_t kStripBytes = std::size_t{64} << 10;

// Converts, filters and deflates rows [first, first + count). `rowsAt(first, count, scratch)`
// gives tight straight RGBA rows and may use `scratch`; it is called from several threads.
template <class RowSource>
DeflatedSlice encodeSlice(std::size_t rowBytes, int first, int count, bool last, RowSource& rowsAt) {
    const int stripRows = static_cast<int>(std::max<std::size_t>(1, kStripBytes / rowBytes));
    // Strips alternate between two scratch buffers, so the last row of one stays readable as
    // the row above the next. The first row of the picture has zeros above it.
    std::array<std::vector<Byte>, 2> scratch;
    std::vector<Byte> zeros;
    const Byte* above = nullptr;
    if (first > 0) {
        above = rowsAt(first - 1, 1, scratch[1]);
    } else {
        zeros.assign(rowBytes, 0);
        above = zeros.data();
    }
    const std::size_t filteredBytes = (rowBytes + 1) * static_cast<std::size_t>(count);
    const auto filtered = std::make_unique_for_overwrite<Byte[]>(filteredBytes);
    Byte* out = filtered.get();
    for (int done = 0, strip = 0; done < count; done += stripRows, ++strip) {
        const int rows = std::min(stripRows, count - done);
        const Byte* row = rowsAt(first + done, rows, scratch[static_cast<std::size_t>(strip % 2)]);
        for (int r = 0; r < rows; ++r) {
            filterRgbaRow(row, above, rowBytes, out);
            above = row;
            row += rowBytes;
            out += rowBytes + 1;
        }
    }
    return deflateSlice({filtered.get(), filteredBytes}, last);
}

// Runs task(i) for i in [0, count) on up to all cores; the first failure in task order is rethrown.
template <class Task>
void runTasks(std::size_t count, Task&& task) {
    std::vector<std::exception_ptr> errors(count);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                task(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    {
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < std::min(cores, count); ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;  // fewer threads only make it slower
            }
        }
        work();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) std::rethrow_exception(error);
    }
}

// A few blocks of file memory kept once their file is let go. A batch makes one file of about
// the same size per group; pages already present are written at memory speed, while fresh ones
// cost a fault each, which in a virtual machine costs as much as deflating them.
class FileMemoryPool : public std::enable_shared_from_this<FileMemoryPool> {
public:
    // Blocks keep the pool alive, so one let go after the program's statics still returns safely.
    static std::shared_ptr<FileMemoryPool> instance() {
        static const auto pool = std::make_shared<FileMemoryPool>();
        return pool;
    }

    // A block of at least `capacity` bytes, handed back to the pool when the last owner lets go.
    std::shared_ptr<Byte[]> take(std::size_t capacity) {
        std::unique_ptr<Byte[]> bytes;
        {
            const std::lock_guard lock(m_mutex);
            const auto fits = std::find_if(m_free.begin(), m_free.end(), [capacity](const Block& block) {
                return block.capacity >= capacity;
            });
            if (fits != m_free.end()) {
                bytes = std::move(fits->bytes);
                capacity = fits->capacity;
                m_free.erase(fits);
            }
        }
        if (!bytes) bytes = std::make_unique_for_overwrite<Byte[]>(capacity);
        return std::shared_ptr<Byte[]>(bytes.release(), [pool = shared_from_this(), capacity](Byte* block) {
            pool->giveBack(block, capacity);
        });
    }

private:
    // A file being written, the next one made and one being assembled; larger files are rare
    // enough that their memory goes back to the system.
    static constexpr std::size_t kKept = 3;
    static constexpr std::size_t kLargestKept = std::size_t{256} << 20;

    struct Block {
        std::unique_ptr<Byte[]> bytes;
        std::size_t capacity = 0;
    };

    void giveBack(Byte* block, std::size_t capacity) {
        std::unique_ptr<Byte[]> bytes(block);
        const std::lock_guard lock(m_mutex);
        if (m_free.size() < kKept && capacity <= kLargestKept) m_free.push_back({std::move(bytes), capacity});
    }

    std::mutex m_mutex;
    std::vector<Block> m_free;
};

// Memory for a file whose final size is known only at the end: room for the worst case, of
// which only the pages written are ever touched.
class FileMemory {
public:
    explicit FileMemory(std::size_t capacity) : m_bytes(FileMemoryPool::instance()->take(capacity)) {}

    Byte* data() { return m_bytes.get(); }

    // The first `size` bytes, which keep the memory; nothing is written afterwards.
    PsBytes freeze(std::size_t size) {
        std::shared_ptr<const Byte> owner(m_bytes, m_bytes.get());
        m_bytes.reset();
        return PsBytes::adopt(std::move(owner), size);
    }

private:
    std::shared_ptr<Byte[]> m_bytes;
};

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

// How a picture's rows are cut into slices: by row count alone, so the bytes do not depend on
// the cores or on how the rows arrive.
struct SliceLayout {
    std::size_t rowBytes = 0;
    int rowsPerSlice = 1;
    std::size_t count = 0;

    SliceLayout(int width, int height) : rowBytes(static_cast<std::size_t>(width) * 4) {
        if (rowBytes + 1 > kMaxSliceBytes) throw std::bad_alloc();
        rowsPerSlice = static_cast<int>(std::max<std::size_t>(1, kSliceBytes / (rowBytes + 1)));
        count = static_cast<std::size_t>((std::int64_t{height} + rowsPerSlice - 1) / rowsPerSlice);
    }
    int first(std::size_t slice) const { return static_cast<int>(slice) * rowsPerSlice; }
    int rows(std::size_t slice, int height) const { return std::min(rowsPerSlice, height - first(slice)); }
};

// The file put together while its slices are deflated, in whatever order they finish: each is
// copied in and checksummed as soon as every slice before it is in, while its bytes are still
// in the cache, and its own memory goes back at once. The file is signature, header, one IDAT
// with the whole zlib stream, and the end; chunks that must come before the image data (a
// colour profile) would go after the header.
class PngAssembly {
public:
    PngAssembly(std::uint32_t width, std::uint32_t height, const SliceLayout& layout)
        : m_waiting(layout.count), m_file(capacity(layout, height)) {
        Byte* at = m_file.data();
        std::memcpy(at, kSignature, sizeof kSignature);
        at = writeChunk(at + sizeof kSignature, "IHDR", headerData(width, height));
        std::memcpy(at + 4, "IDAT", 4);
        std::memcpy(at + 8, kZlibHeader, sizeof kZlibHeader);
        m_idat = static_cast<std::size_t>(at - m_file.data());
        m_end = m_idat + 8 + sizeof kZlibHeader;
        m_crc = libdeflate_crc32(0, at + 4, 4 + sizeof kZlibHeader);
    }

    // Called from any thread, once per slice.
    void add(std::size_t index, DeflatedSlice slice) {
        const std::lock_guard lock(m_mutex);
        m_waiting[index] = std::move(slice);
        for (; m_placed < m_waiting.size() && m_waiting[m_placed].stream; ++m_placed) {
            DeflatedSlice placed = std::move(m_waiting[m_placed]);
            Byte* at = m_file.data() + m_end;
            std::memcpy(at, placed.stream.get(), placed.size);
            m_crc = libdeflate_crc32(m_crc, at, placed.size);
            m_end += placed.size;
            m_adler = static_cast<std::uint32_t>(
                adler32_combine(m_adler, placed.adler, static_cast<z_off_t>(placed.inputBytes)));
        }
    }

    // The file, once every slice is in.
    PsBytes finish() {
        const std::lock_guard lock(m_mutex);
        if (m_placed != m_waiting.size()) throw std::logic_error("a PNG slice is missing");
        const std::size_t streamSize = m_end - (m_idat + 8);
        if (streamSize + 4 > kMaxChunkBytes) throw PngExportException(emptyOutputMessage());
        Byte* at = m_file.data() + m_end;
        putUint32(at, m_adler);
        m_crc = libdeflate_crc32(m_crc, at, 4);
        putUint32(m_file.data() + m_idat, static_cast<std::uint32_t>(streamSize + 4));
        putUint32(at + 4, m_crc);
        Byte* end = writeChunk(at + 8, "IEND", {});
        return m_file.freeze(static_cast<std::size_t>(end - m_file.data()));
    }

private:
    // Signature and header.
    static constexpr std::size_t kHead = sizeof kSignature + kChunkFrameBytes + 13;

    static std::size_t capacity(const SliceLayout& layout, std::uint32_t height) {
        std::size_t streamBytes = sizeof kZlibHeader + 4;
        for (std::size_t i = 0; i < layout.count; ++i) {
            const auto rows = static_cast<std::size_t>(layout.rows(i, static_cast<int>(height)));
            streamBytes += deflateFilteredRowsBound((layout.rowBytes + 1) * rows);
        }
        return kHead + kChunkFrameBytes + streamBytes + kChunkFrameBytes;
    }

    std::mutex m_mutex;
    // Slices done before one above them; placed and emptied in order.
    std::vector<DeflatedSlice> m_waiting;
    std::size_t m_placed = 0;
    FileMemory m_file;
    // Where the IDAT chunk starts, and where the next slice goes.
    std::size_t m_idat = 0;
    std::size_t m_end = 0;
    // Of the IDAT type and data so far, and of the rows so far.
    std::uint32_t m_crc = 0;
    std::uint32_t m_adler = 1;
};

// An exhausted memory is the encoder's own failure; anything else passes.
template <class Step>
auto mappingMemoryFailure(Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        throw PngExportException(emptyOutputMessage(), std::current_exception());
    }
}

template <class RowSource>
PsBytes encodeRows(int width, int height, RowSource&& rowsAt) {
    return mappingMemoryFailure([&] {
        const SliceLayout layout(width, height);
        PngAssembly file(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), layout);
        runTasks(layout.count, [&](std::size_t i) {
            file.add(i, encodeSlice(layout.rowBytes, layout.first(i), layout.rows(i, height),
                                    i + 1 == layout.count, rowsAt));
        });
        return file.finish();
    });
}

// Straight RGBA rows of a picture in any format, converted into the caller's strip.
auto pictureRows(const QImage& picture) {
    return [&picture](int first, int count, std::vector<Byte>& strip) {
        strip.resize(static_cast<std::size_t>(picture.width()) * 4 * static_cast<std::size_t>(count));
        if (!readStraightRgbaRows(picture, first, count, strip.data())) throw std::bad_alloc();
        return static_cast<const Byte*>(strip.data());
    };
}

}  // namespace

PsBytes encodePng(const QImage& picture) {
    if (picture.isNull()) throw PngExportException(emptyOutputMessage());
    return encodeRows(picture.width(), picture.height(), pictureRows(picture));
}

PsBytes encodePng(const PsdRgbaImage& image) {
    if (!holdsItsPixels(image)) throw std::invalid_argument("the RGBA pixels do not match the image's size");
    if (image.width == 0 || image.height == 0) throw PngExportException(emptyOutputMessage());
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    return encodeRows(static_cast<int>(image.width), static_cast<int>(image.height),
                      [&](int first, int, std::vector<Byte>&) {
                          return image.pixels.data() + static_cast<std::size_t>(first) * rowBytes;
                      });
}

struct PngRowStream::State {
    // Shares the painter's pixels (which it writes through a pointer, never detaching them) and
    // keeps them for the slices still deflating after the painter has gone.
    QImage picture;
    std::optional<SliceLayout> layout;
    std::optional<PngAssembly> file;
    std::vector<std::exception_ptr> errors;
    std::size_t launched = 0;
    std::atomic<std::size_t> done{0};
    QPromise<PsBytes> promise;

    void deflate(std::size_t slice) {
        try {
            auto rows = pictureRows(picture);
            file->add(slice,
                      encodeSlice(layout->rowBytes, layout->first(slice),
                                  layout->rows(slice, picture.height()), slice + 1 == layout->count, rows));
        } catch (...) {
            errors[slice] = std::current_exception();
        }
        if (++done == layout->count) finish();
    }

    void finish() {
        try {
            mappingMemoryFailure([&] {
                for (const std::exception_ptr& error : errors)
                    if (error) std::rethrow_exception(error);
                promise.addResult(file->finish());
                return 0;
            });
        } catch (...) {
            promise.setException(std::current_exception());
        }
        promise.finish();
    }
};

PngRowStream::PngRowStream(const QImage& picture) : m_state(std::make_shared<State>()) {
    State& state = *m_state;
    state.promise.start();
    if (picture.isNull()) throw PngExportException(emptyOutputMessage());
    mappingMemoryFailure([&] {
        state.layout.emplace(picture.width(), picture.height());
        state.file.emplace(static_cast<std::uint32_t>(picture.width()),
                           static_cast<std::uint32_t>(picture.height()), *state.layout);
        state.errors.resize(state.layout->count);
        return 0;
    });
    state.picture = picture;
}

void PngRowStream::rowsPainted(int row) {
    State& state = *m_state;
    const int height = state.picture.height();
    while (state.launched < state.layout->count) {
        const std::size_t slice = state.launched;
        if (state.layout->first(slice) + state.layout->rows(slice, height) > row) break;
        ++state.launched;
        backgroundWorkers()->start([state = m_state, slice] { state->deflate(slice); });
    }
}

QFuture<PsBytes> PngRowStream::finished() const {
    return m_state->promise.future();
}

}  // namespace tessaly
