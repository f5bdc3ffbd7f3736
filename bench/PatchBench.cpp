// In-place text patching of a large document against copying its bytes, which is the least any
// writer of a new file must do. Run: build/bench/PatchBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "primitives/PsBinaryWriter.h"
#include "psd/PsdTaggedBlocks.h"
#include "psd/PsdTextPatcher.h"
#include "psd/text/PsdTextEngine.h"
#include "psd/text/PsdTypeTool.h"

namespace tessaly::bench {
namespace {

// Each channel plane is kWidth × kHeight = 4,194,304 bytes at 8 bits, so pixel data dominates the
// file: 12 layers × 4 channels plus 3 composite planes make 51 planes, about 214 MB.
constexpr std::int64_t kWidth = 2048;
constexpr std::int64_t kHeight = 2048;
constexpr int kLayerCount = 12;
// Index 6 of layers 0 to 11; patchTextLayer names the same index in its patch.
constexpr int kTextLayer = kLayerCount / 2;

// Builds a TySh payload whose "Txt " item holds the text with a trailing NUL and whose EngineData
// holds the encoded content.
PsBytes typeToolPayload(std::u16string text) {
    PsdTextContent content;
    content.text = std::move(text);
    PsdTextStyle style;
    style.fontName = u"MyriadPro-Regular";
    style.fontSize = 36;
    // The first style run covers 5 code units and the second covers the rest, so the text needs at
    // least 5 units. For the 34-unit "A new and somewhat longer headline" the runs are {0, 5} and
    // {5, 29}.
    content.styleRuns = {{0, 5, style}, {5, static_cast<std::int64_t>(content.text.size()) - 5, style}};
    PsdTypeTool tool;
    tool.textDescriptor.items = {{"Txt ", PsStringValue{content.text + u'\0'}},
                                 {"EngineData", PsRawValue{PsdTextEngine::encode(content)}}};
    return PsdTypeToolCodec::encode(tool);
}

// Every layer gets a 12-byte luni block and a 1500-byte lfx2 block; the text layer also gets a
// TySh block.
PsBytes layerBlocks(bool text) {
    std::vector<PsdTaggedBlock> blocks = {{"luni", "8BIM", PsBytes(std::vector<std::uint8_t>(12, 0))},
                                          {"lfx2", "8BIM", PsBytes(std::vector<std::uint8_t>(1500, 7))}};
    if (text) blocks.push_back({"TySh", "8BIM", typeToolPayload(u"Original headline text\rsecond line")});
    return writePsdTaggedBlocks(blocks, PsdVersion::psd);
}

// A raw 8-bit RGB document of full-canvas layers with transparency, one of them a text layer,
// and a document-level "Txt2" block as Photoshop writes one.
PsBytes makeDocument() {
    const std::int64_t plane = kWidth * kHeight;
    PsBinaryWriter info;
    info.writeInt16(kLayerCount);
    for (int i = 0; i < kLayerCount; ++i) {
        // Layer bounds in PSD order (top, left, bottom, right), covering the whole canvas.
        for (std::int64_t v : {std::int64_t{0}, std::int64_t{0}, kHeight, kWidth}) info.writeInt32(v);
        info.writeUint16(4);
        // Channel ids: -1 is transparency, and 0 to 2 are red, green and blue.
        for (int id : {-1, 0, 1, 2}) {
            info.writeInt16(id);
            // Each channel's length is a 2-byte compression tag plus one raw plane, matching what
            // is written below.
            info.writeUint32(2 + plane);
        }
        info.writeString(std::string_view("8BIMnorm"));
        // Opacity 255, followed by zero clipping, flags and filler bytes.
        info.writeUint32(0xFF000000);
        const PsBytes blocks = layerBlocks(i == kTextLayer);
        // The extra-data length counts the mask length field, the blending-ranges length field,
        // the 4-byte name and the tagged blocks.
        info.writeUint32(4 + 4 + 4 + blocks.size());
        info.writeUint32(0);
        info.writeUint32(0);
        // Pascal name "abc": a length byte plus 3 characters is already 4 bytes, so no padding
        // follows.
        info.writeString(std::string_view("\3abc", 4));
        info.writeBytes(blocks.span());
    }
    // Channel data in the same order as the records: compression 0 (raw), then a zero plane, 48
    // times.
    for (int i = 0; i < kLayerCount * 4; ++i) {
        info.writeUint16(0);
        info.writeZeros(plane);
    }
    const PsBytes layerInfo = info.takeBytes();
    const PsBytes documentBlocks = writePsdTaggedBlocks(
        {{"Patt", "8BIM", {}}, {"Txt2", "8BIM", PsBytes(std::vector<std::uint8_t>(30000, 9))}},
        PsdVersion::psd);

    PsBinaryWriter w;
    // Header: version 1, 3 channels, height, width, depth 8, colour mode 3 (RGB). The colour-mode
    // and resource sections below are empty.
    w.writeString(std::string_view("8BPS"));
    w.writeUint16(1);
    w.writeZeros(6);
    w.writeUint16(3);
    w.writeUint32(kHeight);
    w.writeUint32(kWidth);
    w.writeUint16(8);
    w.writeUint16(3);
    w.writeUint32(0);
    w.writeUint32(0);
    // Layer-and-mask length: the layer-info length field, the layer info, an empty global mask
    // field, and the document blocks.
    w.writeUint32(4 + layerInfo.size() + 4 + documentBlocks.size());
    w.writeUint32(layerInfo.size());
    w.writeBytes(layerInfo.span());
    w.writeUint32(0);
    w.writeBytes(documentBlocks.span());
    w.writeUint16(0);
    w.writeZeros(3 * plane);
    return w.takeBytes();
}

// Built on first use and shared. Both benchmarks call it before their loops so that building stays
// out of the timing.
const PsBytes& document() {
    static const PsBytes file = makeDocument();
    return file;
}

// Reads ru_maxrss as kilobytes, as Linux reports it. It is the process's peak, so it includes the
// document and any earlier benchmark.
double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void report(benchmark::State& state) {
    const double size = static_cast<double>(document().size());
    // kIsRate divides by elapsed time, giving megabytes of file per second.
    state.counters["file_MB/s"] =
        benchmark::Counter(state.iterations() * size / 1e6, benchmark::Counter::kIsRate);
    state.counters["file_MB"] = size / 1e6;
    state.counters["peak_RSS_MB"] = peakResidentMegabytes();
}

void patchTextLayer(benchmark::State& state) {
    const std::vector<PsdTextPatch> patches = {
        {kTextLayer, typeToolPayload(u"A new and somewhat longer headline")}};
    document();
    for (auto _ : state) {
        // Each iteration produces a whole new file from the shared, unchanged document.
        PsBytes patched = patchPsdTextLayers(document(), patches);
        benchmark::DoNotOptimize(patched.data());
    }
    report(state);
}
BENCHMARK(patchTextLayer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: a new buffer of the file's size and one copy into it.
void copyFile(benchmark::State& state) {
    document();
    for (auto _ : state) {
        // The floor: one allocation and one copy.
        PsByteBuffer copy(document().size());
        std::memcpy(copy.data(), document().data(), document().size());
        PsBytes bytes = copy.freeze();
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state);
}
BENCHMARK(copyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaly::bench
BENCHMARK_MAIN();
