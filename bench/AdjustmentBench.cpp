// Adjustment layers applied to rows of a composite: levels in an RGB document (one table per
// channel) against levels in a CMYK document (the inks reached through the document's profile
// and back), on varied colours and on flat colour. Reports megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "editor/render/Adjustment.h"

namespace tessaly {
namespace {

constexpr int kWidth = 2048;
constexpr int kRows = 64;

void put16(std::vector<std::uint8_t>& out, int value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Levels with a gamma on the composite and a lift on the first channel.
PsdLayer levelsLayer() {
    std::vector<std::uint8_t> data;
    put16(data, 2);
    for (int record = 0; record < 29; ++record) {
        const int outBlack = record == 1 ? 20 : 0;
        const int gamma = record == 0 ? 130 : 100;
        for (int v : {0, 255, outBlack, 255, gamma}) put16(data, v);
    }
    PsdLayer layer;
    layer.taggedBlocks.push_back({"levl", "8BIM", PsBytes(std::move(data))});
    return layer;
}

std::vector<QRgb> rows(bool flat) {
    std::vector<QRgb> pixels(static_cast<std::size_t>(kWidth) * kRows);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 255);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = flat ? qRgb(200, 60, 40) : qRgb(level(random), level(random), level(random));
    }
    return pixels;
}

void applyLevels(benchmark::State& state, PsdColorMode mode, bool flat) {
    PsdDocument document;
    document.colorMode = mode;
    document.depth = 8;
    const AdjustmentSpace space = adjustmentSpace(document);
    if (mode == PsdColorMode::cmyk && !space.cmyk) {
        state.SkipWithError("no CMYK profile installed");
        return;
    }
    const std::optional<ColorMapping> mapping = adjustmentMapping(levelsLayer(), space);
    const std::vector<QRgb> source = rows(flat);
    std::vector<QRgb> pixels;
    for (auto _ : state) {
        pixels = source;
        for (int y = 0; y < kRows; ++y)
            (*mapping)(pixels.data() + static_cast<std::size_t>(y) * kWidth, kWidth);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(kWidth) * kRows * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(applyLevels, rgbVaried, PsdColorMode::rgb, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(applyLevels, cmykVaried, PsdColorMode::cmyk, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(applyLevels, cmykFlat, PsdColorMode::cmyk, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessaly

BENCHMARK_MAIN();
