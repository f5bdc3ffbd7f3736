#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include "psd/PsdDeflate.h"

namespace tessaly {

namespace {

constexpr int kCompressionLevel = 6;
// zlib counts input and output in uInt, 32 bits even where size_t is 64: larger spans go in slices.
constexpr std::size_t kSlice = std::numeric_limits<uInt>::max();

// Hands zlib the next slice of a span whenever it has used up the previous one.
struct Feed {
    std::uint8_t* next;
    std::size_t left;

    void refill(Bytef*& to, uInt& available) {
        if (available != 0 || left == 0) return;
        const std::size_t slice = std::min(left, kSlice);
        to = next;
        available = static_cast<uInt>(slice);
        next += slice;
        left -= slice;
    }
    bool exhausted(uInt available) const { return available == 0 && left == 0; }
};

class InflateStream {
public:
    InflateStream() {
        if (inflateInit(&m_stream) != Z_OK) throw std::bad_alloc();
    }
    ~InflateStream() { inflateEnd(&m_stream); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    z_stream* operator->() { return &m_stream; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream{};
};

class DeflateStream {
public:
    DeflateStream() {
        if (deflateInit(&m_stream, kCompressionLevel) != Z_OK) throw std::bad_alloc();
    }
    ~DeflateStream() { deflateEnd(&m_stream); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    z_stream* operator->() { return &m_stream; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream{};
};

}  // namespace

PsdInflateResult psdInflate(std::span<const std::uint8_t> data, std::span<std::uint8_t> output) {
    InflateStream stream;
    Feed in{const_cast<std::uint8_t*>(data.data()), data.size()};  // zlib never writes to its input
    Feed out{output.data(), output.size()};
    // Once the output is full, one spare byte tells a stream that wants more from one that only has
    // its end code and checksum left to read.
    std::uint8_t spare = 0;
    bool probing = false;
    for (;;) {
        in.refill(stream->next_in, stream->avail_in);
        out.refill(stream->next_out, stream->avail_out);
        if (out.exhausted(stream->avail_out) && !probing) {
            probing = true;
            stream->next_out = &spare;
            stream->avail_out = 1;
        }
        const int status = inflate(stream.get(), Z_NO_FLUSH);
        const std::size_t produced = output.size() - out.left - (probing ? 0 : stream->avail_out);
        if (probing && stream->avail_out == 0) return {PsdInflateStatus::outputTooSmall, 0};
        if (status == Z_STREAM_END) return {PsdInflateStatus::complete, produced};
        if (status == Z_MEM_ERROR) throw std::bad_alloc();
        // With room on both sides inflate always moves on; no progress means the input ran out.
        if (status != Z_OK) return {PsdInflateStatus::corrupt, 0};
    }
}

std::size_t psdDeflateBound(std::size_t size) {
    // compressBound's formula, in size_t: zlib's own takes and returns a 32-bit uLong on Windows.
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 13;
}

std::size_t psdDeflate(std::span<const std::uint8_t> data, std::span<std::uint8_t> output) {
    DeflateStream stream;
    Feed in{const_cast<std::uint8_t*>(data.data()), data.size()};  // zlib never writes to its input
    Feed out{output.data(), output.size()};
    for (;;) {
        in.refill(stream->next_in, stream->avail_in);
        out.refill(stream->next_out, stream->avail_out);
        const int flush = in.exhausted(stream->avail_in) ? Z_FINISH : Z_NO_FLUSH;
        const int status = deflate(stream.get(), flush);
        if (status == Z_STREAM_END) return output.size() - out.left - stream->avail_out;
        if (status == Z_BUF_ERROR && out.exhausted(stream->avail_out)) return 0;
        // Only a misused stream fails otherwise.
        if (status != Z_OK && status != Z_BUF_ERROR) throw std::logic_error("zlib deflate failed");
    }
}

}  // namespace tessaly
