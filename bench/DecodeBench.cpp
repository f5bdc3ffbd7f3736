// Whole-document decoding on a large realistic document, against a bare PackBits loop over the
// same channel data. Run: build/bench/DecodeBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

#include "psd/PsdCodec.h"
#include "support/BenchDocument.h"

namespace tessaly::bench {
namespace {

const BenchDocument& document(PsdCompression compression) {
    static std::map<PsdCompression, BenchDocument> cache;
    auto it = cache.find(compression);
    if (it == cache.end()) {
        BenchDocumentOptions options;
        options.compression = compression;
        it = cache.emplace(compression, makeBenchDocument(options)).first;
    }
    return it->second;
}

void report(benchmark::State& state, const BenchDocument& doc) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["file_MB/s"] = benchmark::Counter(iterations * doc.file.size() / 1e6, benchmark::Counter::kIsRate);
    state.counters["Mpx/s"] = benchmark::Counter(iterations * doc.decodedPlaneBytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["file_MB"] = doc.file.size() / 1e6;
    state.counters["planes_MB"] = doc.decodedPlaneBytes / 1e6;
}

void decodeDocument(benchmark::State& state, PsdCompression compression) {
    const BenchDocument& doc = document(compression);
    for (auto _ : state) {
        PsdDocument decoded = PsdCodec::decode(doc.file);
        benchmark::DoNotOptimize(decoded.layers.data());
    }
    report(state, doc);
}
BENCHMARK_CAPTURE(decodeDocument, rle, PsdCompression::rle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decodeDocument, zipPrediction, PsdCompression::zipPrediction)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(decodeDocument, raw, PsdCompression::raw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: PackBits rows of every layer plane decoded by the simplest loop, on one thread,
// into a new buffer per plane that lives as long as the result, as any decoder must at least do.
void barePackBitsLoop(benchmark::State& state) {
    const BenchDocument& doc = document(PsdCompression::rle);
    for (auto _ : state) {
        std::vector<PsBytes> planes;
        for (const StoredPlane& plane : doc.planes) {
            PsByteBuffer out(static_cast<std::size_t>(plane.width * plane.height));
            const std::uint8_t* table = plane.stored.data();
            const std::uint8_t* in = table + 2 * plane.height;
            std::uint8_t* o = out.data();
            for (std::int64_t row = 0; row < plane.height; ++row) {
                const std::uint8_t* end = in + (table[2 * row] << 8 | table[2 * row + 1]);
                while (in < end) {
                    const int h = *in++;
                    if (h < 128) {
                        std::memcpy(o, in, h + 1);
                        in += h + 1;
                        o += h + 1;
                    } else if (h > 128) {
                        std::memset(o, *in++, 257 - h);
                        o += 257 - h;
                    }
                }
            }
            benchmark::DoNotOptimize(out.data());
            planes.push_back(out.freeze());
        }
    }
    report(state, doc);
}
BENCHMARK(barePackBitsLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace tessaly::bench

BENCHMARK_MAIN();
