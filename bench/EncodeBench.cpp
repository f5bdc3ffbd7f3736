// Whole-document encoding of a large realistic document, per channel compression, against the
// bare channel compression of the same planes (the floor any encoder must pay).
// Run: build/bench/EncodeBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <map>

#include <sys/resource.h>

#include "psd/PsdChannelCompression.h"
#include "psd/PsdCodec.h"
#include "support/BenchDocument.h"

namespace tessaly::bench {
namespace {

// The decoded document is kept with the generator's decoded plane size, so the report can give
// Mpx/s without measuring the planes again.
struct Decoded {
    PsdDocument document;
    std::int64_t planeBytes = 0;
};

// Generates and decodes once per compression, before any timed loop, so neither cost is in the
// figures; std::map keeps references to its entries valid across later insertions.
const Decoded& decoded(PsdCompression compression) {
    static std::map<PsdCompression, Decoded> cache;
    auto it = cache.find(compression);
    if (it == cache.end()) {
        BenchDocumentOptions options;
        options.compression = compression;
        const BenchDocument bench = makeBenchDocument(options);
        it = cache.emplace(compression, Decoded{PsdCodec::decode(bench.file), bench.decodedPlaneBytes}).first;
    }
    return it->second;
}

// Treats ru_maxrss as kilobytes, the unit Linux reports, so dividing by 1024 gives megabytes.
double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// kIsRate counters are divided by elapsed time: for example, 10 iterations of a 50 MB file over 2
// s give 250 file_MB/s.
void report(benchmark::State& state, const Decoded& doc, std::size_t fileBytes) {
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["file_MB/s"] =
        benchmark::Counter(iterations * fileBytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["Mpx/s"] =
        benchmark::Counter(iterations * doc.planeBytes / 1e6, benchmark::Counter::kIsRate);
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters["planes_MB"] = doc.planeBytes / 1e6;
    // Process-wide high-water mark, so it includes the cached source documents.
    state.counters["peak_RSS_MB"] = peakResidentMegabytes();
}

void encodeDocument(benchmark::State& state, PsdCompression compression) {
    const Decoded& doc = decoded(compression);
    // Each iteration encodes the same document, so the size from the last one stands for all.
    std::size_t fileBytes = 0;
    for (auto _ : state) {
        PsBytes file = PsdCodec::encode(doc.document);
        fileBytes = file.size();
        benchmark::DoNotOptimize(file.data());
    }
    report(state, doc, fileBytes);
}
BENCHMARK_CAPTURE(encodeDocument, rle, PsdCompression::rle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(encodeDocument, zipPrediction, PsdCompression::zipPrediction)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(encodeDocument, raw, PsdCompression::raw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: every layer plane and the merged image compressed one after another, nothing written.
void compressPlanesOnly(benchmark::State& state, PsdCompression compression) {
    const Decoded& doc = decoded(compression);
    const PsdDocument& d = doc.document;
    std::size_t storedBytes = 0;
    for (auto _ : state) {
        // Reset on each pass so the count is one pass's total rather than a sum over iterations.
        storedBytes = 0;
        for (const PsdLayer& layer : d.layers) {
            for (const PsdChannel& channel : layer.channels) {
                const PsdRectangle rect = layer.channelRectangle(channel.id);
                storedBytes += encodePsdChannel(compression, channel.data, d.depth, rect.height(),
                                                d.isLarge(), rect.width())
                                   .size();
            }
        }
        // The merged image is compressed once, at the document's full width and height.
        storedBytes +=
            encodePsdMergedImage(d.mergedChannels, compression, d.depth, d.height, d.isLarge(), d.width)
                .size();
    }
    // The summed compressed sizes take the place of the file size, so file_MB here counts channel
    // data only, with no headers or sections.
    report(state, doc, storedBytes);
}
// Only rle and zipPrediction are measured here, while encodeDocument also has a raw case.
BENCHMARK_CAPTURE(compressPlanesOnly, rle, PsdCompression::rle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(compressPlanesOnly, zipPrediction, PsdCompression::zipPrediction)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tessaly::bench

BENCHMARK_MAIN();
