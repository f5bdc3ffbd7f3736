#include "psd/PsdZlib.h"

#include <libdeflate.h>

#include <memory>
#include <new>
#include <string>

#include "primitives/PsExceptions.h"
#include "psd/PsdChannelCompression.h"

namespace tessaly {

namespace {

constexpr int kCompressionLevel = 6;

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// libdeflate objects are not safe to share between threads; each thread keeps its own.
libdeflate_decompressor* threadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor;
    if (!decompressor) {
        decompressor.reset(libdeflate_alloc_decompressor());
        if (!decompressor) throw std::bad_alloc();
    }
    return decompressor.get();
}

libdeflate_compressor* threadCompressor() {
    thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor;
    if (!compressor) {
        compressor.reset(libdeflate_alloc_compressor(kCompressionLevel));
        if (!compressor) throw std::bad_alloc();
    }
    return compressor.get();
}

}  // namespace

std::size_t psdZlibDecodeInto(std::span<const std::uint8_t> data, std::span<std::uint8_t> output) {
    std::uint8_t spare = 0;  // libdeflate wants a real buffer even for an empty output
    void* out = output.empty() ? &spare : output.data();
    std::size_t produced = 0;
    const libdeflate_result result = libdeflate_zlib_decompress(threadDecompressor(), data.data(),
                                                                data.size(), out, output.size(), &produced);
    switch (result) {
        case LIBDEFLATE_SUCCESS:
            return produced;
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            throw PsMalformedDataError("the zlib stream inflates to more than " +
                                       std::to_string(output.size()) + " bytes");
        default:
            throw PsMalformedDataError("the zlib stream is corrupt or truncated");
    }
}

PsBytes psdZlibDecode(std::span<const std::uint8_t> data, std::size_t maxOutputBytes) {
    PsByteBuffer output(maxOutputBytes);
    const std::size_t produced = psdZlibDecodeInto(data, output.span());
    return output.freeze(produced);
}

PsBytes psdZlibEncode(std::span<const std::uint8_t> data) {
    libdeflate_compressor* compressor = threadCompressor();
    PsByteBuffer output(libdeflate_zlib_compress_bound(compressor, data.size()));
    const std::size_t size =
        libdeflate_zlib_compress(compressor, data.data(), data.size(), output.data(), output.size());
    if (size == 0) throw PsWriteException("zlib compression did not fit its worst-case bound");
    // Compressed planes are often far smaller than the bound: do not keep the slack alive.
    if (2 * size < output.size()) return PsBytes::copyOf(output.span().first(size));
    return output.freeze(size);
}

}  // namespace tessaly
