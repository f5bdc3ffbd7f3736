// Laying out one long edit text at a box width, as the PNG export of a paragraph layer does:
// a run without break opportunities ("xxx…", a URL, base64), spaced words and Chinese, from
// 20 k to 1 M characters. Each must grow linearly with the length. Reports time per character
// and the peak resident size of the run.
// Run: build-bench/bench/LongTextBench   (QT_QPA_PLATFORM defaults to offscreen)
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "editor/render/EditTextStyle.h"
#include "editor/render/TextLayout.h"
#include "support/ProcessUsage.h"

namespace tessaly::bench {
namespace {

QString longText(int kind, int length) {
    static const QString kPieces[] = {QStringLiteral("x"), QStringLiteral("word "), QStringLiteral("汉字")};
    const QString& piece = kPieces[kind];
    return piece.repeated(length / piece.size()).left(length);
}

EditTextStyle benchStyle() {
    EditTextStyle style;
    style.fontSize = 24;
    style.fontFamily = QStringLiteral("Arial");
    style.fallbackFamilies = editTextFallbackFamilies();
    return style;
}

void BM_LayoutLongText(benchmark::State& state) {
    const QString text = longText(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const EditTextStyle style = benchStyle();
    resetPeakResident();
    for (auto _ : state) {
        const LaidOutText laid = layoutEditText(TextAlign::left, style, text, 400);
        benchmark::DoNotOptimize(laid.size());
    }
    state.SetItemsProcessed(state.iterations() * text.size());
    state.counters["peakMB"] = static_cast<double>(peakResidentBytes()) / 1e6;
}

// range(0): 0 one unbroken run, 1 spaced words, 2 Chinese.
BENCHMARK(BM_LayoutLongText)
    ->ArgsProduct({{0, 1, 2}, {20'000, 80'000, 320'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
