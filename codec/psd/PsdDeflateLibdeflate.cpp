/*
 * Implements the zlib-stream calls over libdeflate, using one decompressor and one level-6
 * compressor per thread, each created on first use. psdInflate maps libdeflate's results onto the
 * three statuses and reports zero bytes produced on any failure. psdDeflateBound and psdDeflate
 * share the same compressor, so the bound fits the compressor that writes the stream.
 */
#include <libdeflate.h>

#include <memory>
#include <new>

#include "psd/PsdDeflate.h"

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
    // Freed by the deleter when the thread ends; an empty pointer means not yet allocated.
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor;
    if (!decompressor) {
        decompressor.reset(libdeflate_alloc_decompressor());
        // Allocation failure becomes std::bad_alloc, as the header promises.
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

PsdInflateResult psdInflate(std::span<const std::uint8_t> data, std::span<std::uint8_t> output) {
    std::uint8_t spare = 0;  // libdeflate wants a real buffer even for an empty output
    void* out = output.empty() ? &spare : output.data();
    std::size_t produced = 0;
    switch (libdeflate_zlib_decompress(threadDecompressor(), data.data(), data.size(), out, output.size(),
                                       &produced)) {
        case LIBDEFLATE_SUCCESS:
            return {PsdInflateStatus::complete, produced};
        case LIBDEFLATE_INSUFFICIENT_SPACE:
            // The output is left partly written, but no produced count is reported.
            return {PsdInflateStatus::outputTooSmall, 0};
        default:
            return {PsdInflateStatus::corrupt, 0};
    }
}

std::size_t psdDeflateBound(std::size_t size) {
    return libdeflate_zlib_compress_bound(threadCompressor(), size);
}

std::size_t psdDeflate(std::span<const std::uint8_t> data, std::span<std::uint8_t> output) {
    // libdeflate returns 0 when the stream does not fit, which is psdDeflate's "did not fit"
    // result.
    return libdeflate_zlib_compress(threadCompressor(), data.data(), data.size(), output.data(),
                                    output.size());
}

}  // namespace tessaly
