// Reading a job whose groups all name one picture, as a batch of variants of a poster does:
// 400 groups naming one 2000 x 2000 PNG, and 6 naming one 8000 x 8000 PNG. The picture is
// decoded once and shared, so the peak stays near one decoded copy (16 MB and 256 MB) rather
// than one per group. Reports the time to read the job and the peak resident size.
// Run: build-bench/bench/JobPicturesBench   (QT_QPA_PLATFORM defaults to offscreen)
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "editor/psd/LayerTreeBuilder.h"
#include "editor/services/JobFile.h"
#include "editor/session/EditorSession.h"
#include "psd/PsdCodec.h"
#include "support/BenchDocument.h"
#include "support/ProcessUsage.h"

namespace tessaly::bench {
namespace {

std::unique_ptr<EditorSession> benchSession() {
    BenchDocumentOptions options;
    options.width = 1000;
    options.height = 800;
    options.layerCount = 2;
    const BenchDocument document = makeBenchDocument(options);
    auto decoded = std::make_shared<const PsdDocument>(PsdCodec::decode(document.file));
    std::vector<LayerNode> roots = buildLayerTree(decoded);
    return std::make_unique<EditorSession>(std::move(decoded), document.file, QString(), std::move(roots));
}

std::int64_t firstPixelLayer(const std::vector<LayerNode>& nodes) {
    for (const LayerNode& node : nodes)
        if (node.kind == LayerKind::raster) return node.index;
    return -1;
}

QByteArray jobNaming(const QString& picture, std::int64_t layer, int groups) {
    QJsonArray list;
    for (int i = 0; i < groups; ++i) {
        const QJsonObject edit{{"layer", static_cast<double>(layer)}, {"image", picture}};
        list.append(QJsonObject{{"name", QStringLiteral("g%1").arg(i)}, {"edits", QJsonArray{edit}}});
    }
    return QJsonDocument(QJsonObject{{"groups", list}}).toJson();
}

void BM_ReadJobOfOneSharedPicture(benchmark::State& state) {
    const int groups = static_cast<int>(state.range(0));
    const int edge = static_cast<int>(state.range(1));
    QTemporaryDir dir;
    {
        // Noise, so the PNG is not trivially small.
        QImage picture(edge, edge, QImage::Format_RGB32);
        for (int y = 0; y < edge; ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < edge; ++x) row[x] = qRgb(x * 7 ^ y, y * 3, (x + y) & 255);
        }
        picture.save(dir.filePath("picture.png"));
    }
    const std::unique_ptr<EditorSession> session = benchSession();
    const QByteArray json = jobNaming(QStringLiteral("picture.png"), firstPixelLayer(session->roots()), groups);
    resetPeakResident();
    const std::int64_t before = currentResidentBytes();
    for (auto _ : state) {
        const std::vector<JobGroup> job = parseJob(json, QDir(dir.path()), *session);
        benchmark::DoNotOptimize(job.size());
    }
    state.counters["peakMB"] = static_cast<double>(peakResidentBytes()) / 1e6;
    state.counters["peakAboveStartMB"] = static_cast<double>(peakResidentBytes() - before) / 1e6;
    state.counters["decodedMB"] = 4.0 * edge * edge / 1e6;
    session->dispose();
}

BENCHMARK(BM_ReadJobOfOneSharedPicture)->Args({400, 2000})->Args({6, 8000})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tessaly::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
