// Throughput of the hottest decoding loops: channel planes (MB/s of decoded output) and
// layer pixel conversion (megapixels/s), on generated planes of a large document's size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "primitives/PsPackBitsCodec.h"
#include "psd/PsdChannelCompression.h"
#include "psd/PsdPixels.h"

namespace tessaly {
namespace {

constexpr std::int64_t kWidth = 4096;
constexpr std::int64_t kHeight = 3072;
constexpr std::int64_t kLimit = 1'073'741'824;

// Photo-like content: a gradient with sensor noise of a few levels, and flat areas (a solid
// background on the left third of the upper half, transparent-looking stripes below).
std::vector<std::uint8_t> photoPlane(std::int64_t rowBytes, std::int64_t height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(rowBytes * height));
    for (std::int64_t y = 0; y < height; ++y) {
        std::uint8_t* row = plane.data() + y * rowBytes;
        const bool stripe = y >= height / 2 && (y / 64) % 4 == 0;
        for (std::int64_t x = 0; x < rowBytes; ++x) {
            const bool flat = stripe || (y < height / 2 && x < rowBytes / 3);
            row[x] = flat ? 0xF0 : static_cast<std::uint8_t>((x + y) / 24 + rng() % 6);
        }
    }
    return plane;
}

const std::vector<std::uint8_t>& photo8() {
    static const auto plane = photoPlane(kWidth, kHeight, 1);
    return plane;
}

void reportBytes(benchmark::State& state, std::size_t decodedBytes, std::size_t storedBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decodedBytes));
    state.counters["stored/decoded"] = static_cast<double>(storedBytes) / static_cast<double>(decodedBytes);
}

void BM_PackBitsChannel(benchmark::State& state) {
    const PsBytes stored = PsPackBitsCodec::encodeRows(photo8(), kWidth, kHeight, false);
    for (auto _ : state) {
        PsBytes plane = decodePsdChannel(PsdCompression::rle, 8, kHeight, kLimit, stored, false, kWidth);
        benchmark::DoNotOptimize(plane.data());
    }
    reportBytes(state, photo8().size(), stored.size());
}

// The reference: PackBits with no checks at all, into a buffer that is already mapped.
void bareDecode(const std::uint8_t* stored, std::int64_t rows, std::uint8_t* out) {
    const std::uint8_t* in = stored + 2 * rows;
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::uint8_t* end = in + (stored[2 * r] << 8 | stored[2 * r + 1]);
        while (in < end) {
            const unsigned header = *in++;
            if (header < 128) {
                std::memcpy(out, in, header + 1);
                in += header + 1;
                out += header + 1;
            } else if (header > 128) {
                std::memset(out, *in++, 257 - header);
                out += 257 - header;
            }
        }
    }
}

void BM_PackBitsBareLoop(benchmark::State& state) {
    const PsBytes stored = PsPackBitsCodec::encodeRows(photo8(), kWidth, kHeight, false);
    std::vector<std::uint8_t> out(photo8().size());
    for (auto _ : state) {
        bareDecode(stored.data(), kHeight, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != photo8()) state.SkipWithError("bare loop decoded wrong bytes");
    reportBytes(state, out.size(), stored.size());
}

void zipChannel(benchmark::State& state, PsdCompression compression, int depth) {
    const std::int64_t width = kWidth * 8 / depth;
    const PsBytes plane = PsBytes(photoPlane(kWidth, kHeight, 2));
    const PsBytes stored = encodePsdChannel(compression, plane, depth, kHeight, false, width);
    for (auto _ : state) {
        PsBytes decoded = decodePsdChannel(compression, depth, kHeight, kLimit, stored, false, width);
        benchmark::DoNotOptimize(decoded.data());
    }
    reportBytes(state, plane.size(), stored.size());
}

void BM_ZipChannel(benchmark::State& state) {
    zipChannel(state, PsdCompression::zip, 8);
}
void BM_ZipPrediction8(benchmark::State& state) {
    zipChannel(state, PsdCompression::zipPrediction, 8);
}
void BM_ZipPrediction16(benchmark::State& state) {
    zipChannel(state, PsdCompression::zipPrediction, 16);
}

// Arguments: width and height. Outputs above glibc's largest mmap threshold (32 MB) are fresh
// pages on every call, so the large size includes the cost of first touching the memory.
void BM_DecodeLayerRgba8(benchmark::State& state) {
    const std::int64_t width = state.range(0);
    const std::int64_t height = state.range(1);
    PsdDocument document;
    PsdLayer layer;
    layer.rectangle = {0, 0, static_cast<std::int32_t>(height), static_cast<std::int32_t>(width)};
    for (std::int16_t id : {-1, 0, 1, 2}) {
        layer.channels.push_back({id, PsBytes(photoPlane(width, height, 3 + id)), PsdCompression::rle});
    }
    for (auto _ : state) {
        PsdRgbaImage image = PsdPixels::decodeLayer(document, layer);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    const double megapixels = static_cast<double>(width * height) / 1e6;
    state.counters["Mpx/s"] =
        benchmark::Counter(megapixels * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PackBitsChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackBitsBareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipPrediction8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipPrediction16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLayerRgba8)->Args({kWidth, kHeight})->Args({2048, 1536})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
