// Whole-document decoding on a large realistic document, against a bare PackBits loop over the
// same channel data; the file case decodes from the mapped file as tessaly-cli does. Besides
// time: system seconds and the peak resident memory the decode adds, per iteration.
// Run: build/bench/DecodeBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "primitives/PsMappedFile.h"
#include "psd/PsdCodec.h"
#include "support/BenchDocument.h"
#include "support/ProcessUsage.h"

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

// Measures what each iteration costs beyond time; the peak counts from the resident size at
// the iteration's start, so the benchmark document itself is not in it.
class UsageMeter {
public:
    UsageMeter() : m_start(processUsage()) {}

    void beginIteration(benchmark::State& state) {
        state.PauseTiming();
        resetPeakResident();
        m_resident = currentResidentBytes();
        state.ResumeTiming();
    }
    void endIteration() { m_peak = std::max(m_peak, peakResidentBytes() - m_resident); }

    void report(benchmark::State& state) const {
        const auto iterations = static_cast<double>(state.iterations());
        state.counters["sys_s"] = (processUsage().systemSeconds - m_start.systemSeconds) / iterations;
        state.counters["peak_MB"] = static_cast<double>(m_peak) / 1e6;
    }

private:
    ProcessUsage m_start;
    std::int64_t m_resident = 0;
    std::int64_t m_peak = 0;
};

void report(benchmark::State& state, const BenchDocument& doc) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["file_MB/s"] =
        benchmark::Counter(iterations * doc.file.size() / 1e6, benchmark::Counter::kIsRate);
    state.counters["Mpx/s"] =
        benchmark::Counter(iterations * doc.decodedPlaneBytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["file_MB"] = doc.file.size() / 1e6;
    state.counters["planes_MB"] = doc.decodedPlaneBytes / 1e6;
}

void decodeDocument(benchmark::State& state, PsdCompression compression) {
    const BenchDocument& doc = document(compression);
    UsageMeter meter;
    for (auto _ : state) {
        meter.beginIteration(state);
        PsdDocument decoded = PsdCodec::decode(doc.file);
        benchmark::DoNotOptimize(decoded.layers.data());
        meter.endIteration();
    }
    meter.report(state);
    report(state, doc);
}
BENCHMARK_CAPTURE(decodeDocument, rle, PsdCompression::rle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decodeDocument, zipPrediction, PsdCompression::zipPrediction)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(decodeDocument, raw, PsdCompression::raw)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the file, as tessaly-cli reads it: the page cache holds it after the first iteration.
void decodeMappedFile(benchmark::State& state) {
    const BenchDocument& doc = document(PsdCompression::rle);
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "tessaly-decode-bench.psd";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(doc.file.data()), static_cast<std::streamsize>(doc.file.size()));
    UsageMeter meter;
    for (auto _ : state) {
        meter.beginIteration(state);
        PsdDocument decoded = PsdCodec::decode(mapPsFile(path));
        benchmark::DoNotOptimize(decoded.layers.data());
        meter.endIteration();
    }
    meter.report(state);
    report(state, doc);
    std::filesystem::remove(path);
}
BENCHMARK(decodeMappedFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: PackBits rows of every layer plane decoded by the simplest loop, on one thread,
// into a new buffer per plane that lives as long as the result, as any decoder must at least do.
void barePackBitsLoop(benchmark::State& state) {
    const BenchDocument& doc = document(PsdCompression::rle);
    UsageMeter meter;
    for (auto _ : state) {
        meter.beginIteration(state);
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
        meter.endIteration();
    }
    meter.report(state);
    report(state, doc);
}
BENCHMARK(barePackBitsLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaly::bench

BENCHMARK_MAIN();
