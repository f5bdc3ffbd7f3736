// Decoding and encoding of action descriptors shaped like those of text layers and layer
// effects: many small nested descriptors, long texts and a large raw engine-data block.

#include <benchmark/benchmark.h>

#include "primitives/PsDescriptorCodec.h"

using namespace tessaly;

namespace {

// Field keys are four-character ids padded with spaces; only red varies.
PsDescriptor colour(double red) {
    return {
        u"", "RGBC", {{"Rd  ", PsDoubleValue{red}}, {"Grn ", PsDoubleValue{0}}, {"Bl  ", PsDoubleValue{0}}}};
}

// Each style differs by i. For example, i = 300 gives size 312 pt, tracking 300 and red 44.
PsDescriptor style(int i) {
    return {u"",
            "TxtS",
            {{"fontPostScriptName", PsStringValue{u"SourceHanSansSC-Regular"}},
             {"FntN", PsStringValue{u"Source Han Sans SC"}},
             {"Sz  ", PsUnitFloatValue{"#Pnt", 12.0 + i}},
             {"Trck", PsIntegerValue{i}},
             {"autoLeading", PsBooleanValue{true}},
             {"Clr ", PsObjectValue{colour(i % 256)}},
             {"Ornt", PsEnumeratedValue{"Ornt", "Hrzn"}}}};
}

// Adds one Txtt range per style to a fixed 5,000-character text and a 200,000-byte raw block. The
// fixed part dominates at 10 styles; the nested descriptors dominate at 1000.
PsDescriptor textLayer(int styles) {
    std::vector<PsDescriptorValue> ranges;
    for (int i = 0; i < styles; ++i) {
        ranges.push_back(
            PsObjectValue{{u"", "Txtt", {{"From", PsIntegerValue{i}}, {"TxtS", PsObjectValue{style(i)}}}}});
    }
    std::vector<std::uint8_t> engineData(200'000, 'x');
    return {u"",
            "TxLr",
            {{"Txt ", PsStringValue{std::u16string(5'000, u'\u4E2D')}},
             {"textGridding", PsEnumeratedValue{"textGridding", "None"}},
             {"Ornt", PsEnumeratedValue{"Ornt", "Hrzn"}},
             {"TextIndex", PsIntegerValue{0}},
             {"Txtt", PsListValue{std::move(ranges)}},
             {"EngineData", PsRawValue{PsBytes(std::move(engineData))}}}};
}

void decode(benchmark::State& state) {
    // Encoded once outside the loop, so only decodePrefix is timed.
    const PsBytes bytes = PsDescriptorCodec::encode(textLayer(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(PsDescriptorCodec::decodePrefix(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void encode(benchmark::State& state) {
    const PsDescriptor descriptor = textLayer(static_cast<int>(state.range(0)));
    // The size is measured once, so the rate needs no extra encoding inside the loop.
    const std::int64_t size = static_cast<std::int64_t>(PsDescriptorCodec::encode(descriptor).size());
    for (auto _ : state) benchmark::DoNotOptimize(PsDescriptorCodec::encode(descriptor));
    state.SetBytesProcessed(state.iterations() * size);
}

}  // namespace

// Runs with 10 and 1000 style ranges.
BENCHMARK(decode)->Arg(10)->Arg(1000);
BENCHMARK(encode)->Arg(10)->Arg(1000);
BENCHMARK_MAIN();
