// Rendering the large bench document (4096 x 3072, 40 layers): painting with every picture
// decoded, at 1:1 and at 0.25; the same with a quarter of the layers in blend modes and some
// below full opacity, and with pixel masks, vector masks and clipped layers; PNG encoding of the result; the
// whole way from the file's bytes to a finished picture, as psd-tools' composite() does; and the blend rows
// alone, per mode. Run:
//   build-bench/bench/RenderBench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QGuiApplication>

#include "editor/psd/LayerTreeBuilder.h"
#include "editor/psd/PsdLoader.h"
#include "editor/render/BackdropCache.h"
#include "editor/render/BlendRow.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/render/RenderCanvas.h"
#include "editor/services/PngEncoder.h"
#include "editor/services/PngSessionExport.h"
#include "editor/session/EditorSession.h"
#include "support/BenchDocument.h"
#include "support/MaskedBenchDocument.h"
#include "support/ProcessUsage.h"

namespace tessaly::bench {
namespace {

const BenchDocument& largeDocument() {
    static const BenchDocument document = makeBenchDocument({});
    return document;
}

template <class T>
void waitFor(const QFuture<T>& future) {
    if (future.isFinished()) return;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec();
}

std::unique_ptr<EditorSession> sessionOf(std::shared_ptr<const PsdDocument> document) {
    std::vector<LayerNode> roots = buildLayerTree(document);
    return std::make_unique<EditorSession>(std::move(document), largeDocument().file, QString(),
                                           std::move(roots));
}

// Every fourth layer in one of the modes below, every third at opacity 180.
std::shared_ptr<const PsdDocument> withMixedModes(PsdDocument document) {
    const std::array<const char*, 5> modes = {"mul ", "scrn", "over", "sLit", "lum "};
    for (std::size_t i = 0; i < document.layers.size(); ++i) {
        if (i % 4 == 3) document.layers[i].blendMode = modes[(i / 4) % modes.size()];
        if (i % 3 == 2) document.layers[i].opacity = 180;
    }
    return std::make_shared<const PsdDocument>(std::move(document));
}

enum class Variant { plain, mixedModes, masksAndClipping };

std::shared_ptr<const PsdDocument> variantOf(const std::shared_ptr<const PsdDocument>& document,
                                             Variant variant) {
    switch (variant) {
        case Variant::plain:
            return document;
        case Variant::mixedModes:
            return withMixedModes(*document);
        case Variant::masksAndClipping:
            return std::make_shared<const PsdDocument>(withMasksAndClipping(*document));
    }
    return document;
}

// A session with every layer picture decoded, made once.
EditorSession& readySession(Variant variant) {
    static std::unique_ptr<EditorSession> sessions[3];
    std::unique_ptr<EditorSession>& session = sessions[static_cast<int>(variant)];
    if (!session) {
        PsdLoadResult loaded = decodePsd(largeDocument().file);
        session = sessionOf(variantOf(loaded.document, variant));
        CompositionRenderer renderer(*session);
        waitFor(renderer.prepareAll());
    }
    return *session;
}

void reportPixels(benchmark::State& state, double pixels) {
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Paints onto a new canvas each time, as renderComposition and the export do.
void paint(benchmark::State& state, Variant variant, double scale) {
    EditorSession& session = readySession(variant);
    const PsdDocument& document = session.document();
    const QSize size(static_cast<int>(document.width * scale), static_cast<int>(document.height * scale));
    CompositionRenderer renderer(session);
    for (auto _ : state) {
        RenderCanvas canvas(size);
        canvas.scale(scale, scale);
        renderer.paint(canvas);
        benchmark::DoNotOptimize(canvas.finish().constBits());
    }
    reportPixels(state, double(size.width()) * size.height());
}

void BM_PaintFullScale(benchmark::State& state) {
    paint(state, Variant::plain, 1.0);
}
void BM_PaintQuarterScale(benchmark::State& state) {
    paint(state, Variant::plain, 0.25);
}
void BM_PaintMixedModesFullScale(benchmark::State& state) {
    paint(state, Variant::mixedModes, 1.0);
}
void BM_PaintMasksAndClippingFullScale(benchmark::State& state) {
    paint(state, Variant::masksAndClipping, 1.0);
}
void BM_PaintMasksAndClippingQuarterScale(benchmark::State& state) {
    paint(state, Variant::masksAndClipping, 0.25);
}
BENCHMARK(BM_PaintFullScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintQuarterScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintMixedModesFullScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintMasksAndClippingFullScale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaintMasksAndClippingQuarterScale)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeRenderedPng(benchmark::State& state) {
    EditorSession& session = readySession(Variant::plain);
    CompositionRenderer renderer(session);
    RenderCanvas canvas(
        QSize(static_cast<int>(session.document().width), static_cast<int>(session.document().height)));
    renderer.paint(canvas);
    const QImage picture = canvas.finish();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const PsBytes png = encodePng(picture);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    reportPixels(state, double(picture.width()) * picture.height());
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_EncodeRenderedPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The export as the batch runs it, layers already decoded: paint, then encode on a worker.
void BM_RenderSessionPng(benchmark::State& state) {
    EditorSession& session = readySession(Variant::plain);
    for (auto _ : state) {
        QFuture<PsBytes> png = renderSessionPng(session, 1.0, PngBackground::white);
        waitFor(png);
        benchmark::DoNotOptimize(png.result().data());
    }
    reportPixels(state, double(session.document().width) * session.document().height);
}
BENCHMARK(BM_RenderSessionPng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The batch export's PNG of each of 20 groups of the poster (3508 x 2480, a photographic
// background and 4 pixel layers below 20 text layers), 6 text edits per group, the lowest text
// layer among them, as tessaly-bench-document's job: with the session's
// backdrop kept between groups (arg 1), and composed anew for each (arg 0). Layers decoded once.
void posterGroupPngs(benchmark::State& state, const BenchDocument& poster) {
    constexpr int kGroups = 20;
    constexpr int kEditsPerGroup = 6;
    PsdLoadResult loaded = decodePsd(poster.file);
    EditorSession session(loaded.document, poster.file, QString(), std::move(loaded.layers));
    std::vector<std::int64_t> texts;
    for (const LayerNode& node : session.roots())
        if (node.kind == LayerKind::text) texts.push_back(node.index);
    std::sort(texts.begin(), texts.end());
    std::vector<LayerEditMap> groups(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        const std::vector<int> edited =
            posterGroupTextLayers(g, kEditsPerGroup, static_cast<int>(texts.size()));
        for (std::size_t k = 0; k < edited.size(); ++k) {
            const std::int64_t layer = texts[static_cast<std::size_t>(edited[k])];
            groups[g].set(layer, session.createTextEdit(
                                     layer, QStringLiteral("Group %1 line %2").arg(g + 1).arg(k + 1)));
        }
    }
    waitFor(CompositionRenderer(session).prepareAll());
    const bool keep = state.range(0) != 0;
    const ProcessUsage start = processUsage();
    for (auto _ : state) {
        BackdropCache::of(session).clear();
        for (const LayerEditMap& edits : groups) {
            if (!keep) BackdropCache::of(session).clear();
            QFuture<PsBytes> png = renderSessionPng(session, 1.0, PngBackground::white, edits);
            waitFor(png);
            benchmark::DoNotOptimize(png.result().data());
        }
    }
    const ProcessUsage end = processUsage();
    const double runs = static_cast<double>(state.iterations()) * kGroups;
    state.counters["s_per_group"] = benchmark::Counter(
        kGroups, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Every thread's time: painting here, encoding on the workers.
    state.counters["user_s_per_group"] = (end.userSeconds - start.userSeconds) / runs;
    state.counters["sys_s_per_group"] = (end.systemSeconds - start.systemSeconds) / runs;
}
void BM_PosterGroupPngs(benchmark::State& state) {
    static const BenchDocument poster = makeBenchDocument(posterOptions());
    posterGroupPngs(state, poster);
}
BENCHMARK(BM_PosterGroupPngs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same with a drop shadow and a stroke on each of the 20 text layers.
void BM_StyledPosterGroupPngs(benchmark::State& state) {
    static const BenchDocument poster = makeBenchDocument(styledPosterOptions());
    posterGroupPngs(state, poster);
}
BENCHMARK(BM_StyledPosterGroupPngs)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// From the file's bytes to the composed picture: decode, layer pictures on the workers, paint.
// Reports the share of each step in seconds per run.
void BM_ComposeFromFile(benchmark::State& state) {
    double decodeSeconds = 0;
    double picturesSeconds = 0;
    double paintSeconds = 0;
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        PsdLoadResult loaded = decodePsd(largeDocument().file);
        std::unique_ptr<EditorSession> session = sessionOf(loaded.document);
        decodeSeconds += clock.nsecsElapsed() / 1e9;
        clock.start();
        CompositionRenderer renderer(*session);
        waitFor(renderer.prepareAll());
        picturesSeconds += clock.nsecsElapsed() / 1e9;
        clock.start();
        QFuture<QImage> picture = renderer.renderComposition();
        waitFor(picture);
        benchmark::DoNotOptimize(picture.result().constBits());
        paintSeconds += clock.nsecsElapsed() / 1e9;
    }
    reportPixels(state, 4096.0 * 3072.0);
    const auto perRun = benchmark::Counter::kAvgIterations;
    state.counters["decode_s"] = benchmark::Counter(decodeSeconds, perRun);
    state.counters["pictures_s"] = benchmark::Counter(picturesSeconds, perRun);
    state.counters["paint_s"] = benchmark::Counter(paintSeconds, perRun);
}
BENCHMARK(BM_ComposeFromFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One mode over a whole 4096 x 3072 picture: translucent photo-like source, opaque backdrop.
void BM_BlendRows(benchmark::State& state) {
    constexpr int kWidth = 4096;
    constexpr int kHeight = 3072;
    const auto mode = static_cast<BlendMode>(state.range(0));
    std::vector<QRgb> source(kWidth);
    std::vector<QRgb> backdrop(std::size_t{kWidth} * kHeight);
    for (int x = 0; x < kWidth; ++x) {
        const int a = 128 + x % 128;
        source[x] = qRgba(x * 7 % (a + 1), x * 13 % (a + 1), x * 3 % (a + 1), a);
    }
    for (std::size_t i = 0; i < backdrop.size(); ++i)
        backdrop[i] = qRgb(int(i * 5 % 256), int(i * 11 % 256), int(i / 4096 % 256));
    const BlendRowFunction blend = blendRowFunction(mode);
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            blend(backdrop.data() + std::size_t{y} * kWidth, source.data(), kWidth, 0.7f);
        benchmark::DoNotOptimize(backdrop.data());
    }
    reportPixels(state, double(kWidth) * kHeight);
}
BENCHMARK(BM_BlendRows)->DenseRange(0, 15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
    // Decodes report back through the event loop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
